// file_io: the host's calls into the operating system for its per-device
// files, one small function each. Paths are the display texts the host builds
// (device_files.h); nothing here decides what a failure means to a request.
// Every file read by name is opened without blocking and must be a regular
// file, so that a FIFO or a device at a file's name cannot stall the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/bytes.h"

namespace vesk_crypto::host {

// Opens an unnamed regular file (mode 0600 as narrowed by the file-creation
// mask) in `directory`, to be given a name once it is whole, so that nothing
// is left when the program dies while writing it. -1 where the system or the
// file system offers no such file (then use create_unique_file).
int open_unnamed_file(const std::string& directory);

// Gives the unnamed file `fd` the name `path`, failing when something
// already has that name.
bool link_unnamed_file(int fd, const std::string& path);

// Creates a new file from `path_template` (ending in "XXXXXX", which is
// replaced in place) with mode 0600 as narrowed by the file-creation mask.
// Returns its descriptor, or -1.
int create_unique_file(std::string& path_template);

// Removes the temporaries that create_unique_file made from the template
// `path` + ".XXXXXX" and that a killed program left behind.
void remove_stale_temporaries(const std::string& path);

// Flushes the file's data and metadata to the storage device: F_FULLFSYNC on
// macOS (plain fsync there stops at the drive's cache), fsync elsewhere.
// Interrupted calls are retried.
bool full_sync(int fd);

// Flushes a directory's entries (names made or removed in it).
bool sync_directory(const std::string& directory);

// Gives `existing` the further name `new_name`, failing when something
// already has that name: a hard link, or where the file system has none, a
// rename that refuses to replace.
bool link_without_replacing(const std::string& existing, const std::string& new_name);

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
