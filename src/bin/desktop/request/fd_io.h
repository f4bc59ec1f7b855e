// fd_io: the host's calls into the operating system's I/O on descriptors,
// one small function each: reading from and writing to a file descriptor with
// interrupted calls retried.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/bytes.h"

namespace vesk_crypto::host {

// Reads up to `size` bytes. Returns the count (0 at end of input) or -1 when
// the read failed. A read interrupted by a signal is retried.
long read_some(int fd, std::uint8_t* data, std::size_t size);

// Writes all of `bytes`, retrying interrupted and partial writes. False when
// a write failed (a closed pipe included).
bool write_all(int fd, ByteView bytes);

}  // namespace vesk_crypto::host
