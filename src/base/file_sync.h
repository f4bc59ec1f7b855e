// file_sync: making what was written to a file, and the names in a
// directory, lasting on the storage device. One small function each;
// interrupted calls are retried.
#pragma once

#include <string>

namespace vesk_crypto {

// Flushes the file's data and metadata to the storage device: F_FULLFSYNC on
// macOS (plain fsync there stops at the drive's cache), fsync elsewhere.
bool full_sync(int fd);

// Flushes a directory's entries (names made or removed in it).
bool sync_directory(const std::string& directory);

}  // namespace vesk_crypto
