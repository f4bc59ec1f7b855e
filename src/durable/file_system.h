// private to src/durable
// The file-system calls of the device database, one small function each.
// A path holding a NUL byte names nothing.
#pragma once

#include <string>

namespace vesk_crypto::durable {

// What a path names, asked with or without following a symbolic link.
enum class PathKind {
  Nothing,  // no entry (or the metadata cannot be read)
  Regular,  // a regular file
  Other,    // a directory, FIFO, socket, device, or (not followed) a link
};

// stat: follows symbolic links.
PathKind path_kind(const std::string& path);
// lstat: a symbolic link, dangling or not, is Other.
PathKind entry_kind(const std::string& path);

// Creates an empty file at `path`, which must not exist (not even as a
// dangling link: nothing is ever made through a link), with mode exactly 0600
// whatever the file-creation mask. SQLite gives its journal the mode of the
// database file. False when anything is in the way or the call fails.
bool create_private_file(const std::string& path);

// True when `path` names a regular file of 0 bytes (links not followed).
bool is_empty_regular_file(const std::string& path);

// Removes the file at `path`; a missing file is no failure and other
// failures are ignored (used only to undo a create that failed).
void remove_file(const std::string& path);

}  // namespace vesk_crypto::durable
