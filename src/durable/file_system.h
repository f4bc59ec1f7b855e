// The file-system calls of the device database, one small function each.
#pragma once

#include <string>

namespace vesk_crypto::durable {

// True when the metadata of whatever `path` names can be read (stat, which
// follows symbolic links). A path holding a NUL byte names nothing.
bool path_metadata_readable(const std::string& path);

// True when there is any directory entry at `path`, a dangling symbolic link
// included (lstat).
bool path_entry_exists(const std::string& path);

// Removes the file at `path`; a missing file is no failure and other
// failures are ignored (used only to undo a create that failed).
void remove_file(const std::string& path);

}  // namespace vesk_crypto::durable
