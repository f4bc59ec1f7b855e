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

// Opens the regular file at `path` for its file lock (without blocking on a
// special file), following a symbolic link or not: for reading and writing,
// so that the lock is exclusive, or, where the file or its file system
// cannot be written, for reading only (a shared lock, which still waits for
// every writer and holds each off). -1 when no regular file is there or it
// cannot be opened.
int open_regular_file(const std::string& path, bool follow_links);

// True when the open file has more than one name (hard links).
bool has_further_names(int fd);

// A file only this program's user can change: a regular file owned by the
// effective user, writable by neither group nor others, with one link.
bool is_private_file(int fd);

// True when nothing is at `path` (links not followed), or a regular file
// owned by the effective user that neither group nor others can write, with
// one link: a second name of another file (a hard link) is not ours to use.
bool is_absent_or_ours(const std::string& path);

// Removes the file at `path`; a missing file is no failure and other
// failures are ignored (used only to undo a create that failed).
void remove_file(const std::string& path);

// Closes a descriptor; a failure is ignored.
void close_descriptor(int fd);

}  // namespace vesk_crypto::durable
