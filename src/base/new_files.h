// new_files: making a new file appear under its name only once it is ready
// (whole, or locked), so that nothing half-made is ever seen at the name and
// a program killed meanwhile leaves nothing behind, or at most a temporary
// name (where no unnamed file can be used), which remove_stale_temporaries
// removes: the callers do so at every request that opens or writes the file.
//
// A temporary name is the file's name followed by ".vesk-tmp." and six
// letters or digits. Only such names are ever removed as stale, and only
// when they are regular files of this program's user that no running write
// holds: a user's own copies beside a file ("<file>.backup", "<file>.copy01")
// are never touched. Every descriptor made here is closed on exec.
#pragma once

#include <string>

namespace vesk_crypto {

// The directory that holds `path`, as text to open; "." for a bare name.
std::string directory_of(const std::string& path);

// True when `path` (a symbolic link followed or not) still names the file
// open at `fd`.
bool names_open_file(const std::string& path, int fd, bool follow_links);

// Opens an unnamed regular file for reading and writing (mode 0600 as
// narrowed by the file-creation mask) in `directory`, to be given a name
// once it is ready. -1 where the system or the file system offers no such
// file (then use create_locked_temporary).
int open_unnamed_file(const std::string& directory);

// Gives the unnamed file `fd` the name `path`. Fails with errno EEXIST when
// something already has that name; any other failure (no /proc, where the
// link goes through it) leaves the caller to fall back on a temporary name.
bool link_unnamed_file(int fd, const std::string& path);

// Creates a new file under a fresh temporary name of `path` (set in
// `temporary`), open for reading and writing with mode 0600 as narrowed by
// the file-creation mask, and takes its file lock, which marks it as in use
// until the descriptor is closed. Returns the descriptor, or -1.
int create_locked_temporary(const std::string& path, std::string& temporary);

// Removes the temporary names of `path` whose maker is gone (killed between
// making and removing them): regular files of this user, not locked by a
// running write. A temporary name of the file open at `held`, whose lock the
// caller holds, is one too: a write that still used it would hold the lock.
// Nothing else beside `path` is touched. Each candidate is looked at through
// a descriptor of its own, whose closing drops the process-owned (fcntl)
// locks the process holds on that file: call it while nothing of this
// process holds such locks on `path` (before SQLite opens it).
void remove_stale_temporaries(const std::string& path, int held = -1);

// Gives `existing` the further name `new_name`, failing when something
// already has that name: a hard link, or where the file system has none, a
// rename that refuses to replace.
bool link_without_replacing(const std::string& existing, const std::string& new_name);

// Makes an empty file at `path` (mode exactly 0600), open for reading and
// writing, that carries this descriptor's file lock from the moment it has
// the name: it is made unnamed (or, where that cannot be linked, under a
// temporary name), locked, and then linked. Nothing is made through a link.
// Returns the descriptor; -1 with `exists` set when something already has
// the name, -1 alone on any other failure.
int create_locked_private_file(const std::string& path, bool& exists);

}  // namespace vesk_crypto
