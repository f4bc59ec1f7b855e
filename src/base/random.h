// Fresh randomness: every call seeds its own ChaCha20 generator with 32 bytes
// of OS entropy and discards it afterwards; no generator outlives its call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/result.h"
#include "base/secret.h"

namespace vesk_crypto {

// random_key: 32 random bytes, or CryptoError::Invalid if the generator fails.
// Exits the process with status 101 if the OS entropy source fails.
Result<Key32> random_key();

// Fills `out` from a new generator (same seeding and failure rules).
Status random_fill(std::uint8_t* out, std::size_t size);

}  // namespace vesk_crypto
