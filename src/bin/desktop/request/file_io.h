// file_io: the host's calls into the operating system for its per-device
// files, one small function each. Paths are the display texts the host builds
// (device_files.h); nothing here decides what a failure means to a request.
// Every file read by name is opened without blocking and must be a regular
// file, so that a FIFO or a device at a file's name cannot stall the program.
// New files are made through base/new_files.h and made lasting through
// base/file_sync.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/bytes.h"

namespace vesk_crypto::host {

// True when there is any directory entry at `path`, a dangling link included.
bool name_exists(const std::string& path);

// Removes a name; a failure is ignored (used only to clean up).
void remove_name(const std::string& path);

// Closes a descriptor; a failure is ignored.
void close_file(int fd);

// Reading a whole regular file whose size is bounded.
enum class ReadOutcome {
  Read,         // `out` holds the file
  Unreachable,  // missing, or not a regular file (a directory, a FIFO, ...)
  TooLarge,     // larger than the limit; nothing was read
  Failed,       // it could not be opened or read
};
// Follows symbolic links. The size is checked before anything is read, and
// reading stops past the limit, so a file that grows meanwhile still shows
// as too large.
ReadOutcome read_regular_file(const std::string& path, std::size_t limit, Bytes& out);

}  // namespace vesk_crypto::host
