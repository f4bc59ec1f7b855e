// private to src/base
// The operating system's entropy source, the only place that asks it for bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk_crypto {

// Fills `out` with `size` bytes (at most 256) from the OS entropy source in one
// request. If the OS cannot supply them the process cannot go on safely: a
// diagnostic goes to standard error and the process exits with status 101.
void os_entropy_or_exit(std::uint8_t* out, std::size_t size);

}  // namespace vesk_crypto
