// file_io: the host's calls into the operating system for its per-device
// files, one small function each. Paths are the display texts the host builds
// (device_files.h); nothing here decides what a failure means to a request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/bytes.h"

namespace vesk_crypto::host {

// Creates a new file from `path_template` (ending in "XXXXXX", which is
// replaced in place) with mode 0600 as narrowed by the file-creation mask.
// Returns its descriptor, or -1.
int create_unique_file(std::string& path_template);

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

// Removes a name; a failure is ignored (used only to clean up).
void remove_name(const std::string& path);

// Closes a descriptor; a failure is ignored.
void close_file(int fd);

// The size of the file at `path`, following symbolic links; nullopt when it
// cannot be reached.
std::optional<std::uint64_t> file_size(const std::string& path);

// Reads the file into `out`, stopping once it holds more than `limit` bytes, so a file
// that grew past its bound still shows as oversized to the caller; false when
// it cannot be opened or read (a directory included).
bool read_file(const std::string& path, std::size_t limit, Bytes& out);

}  // namespace vesk_crypto::host
