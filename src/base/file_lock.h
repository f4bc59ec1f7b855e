// File locks: the way two programs on one root take turns at a file, and the
// way a running write marks its temporary file as in use.
//
// On Linux the lock is an open-file-description lock (F_OFD_SETLK) on one
// byte past the bytes SQLite locks in a database file. It belongs to the open
// file description, so it is released when the last descriptor of that
// description is closed or the program dies; closing another descriptor of
// the same file (as SQLite does) keeps it; it neither blocks nor is blocked
// by SQLite's own byte-range locks on the file; and network file systems
// that carry byte-range locks (NFS) carry it too. A descriptor open for
// writing takes it exclusively; one open for reading only takes it shared,
// which still waits for, and holds off, every exclusive holder. Elsewhere it
// is the whole file's flock (independent of SQLite's locks on macOS and
// Linux; a system whose flock and fcntl locks share one table would need the
// byte-range form).
#pragma once

#include <chrono>

namespace vesk_crypto {

enum class FileLock {
  Held,    // this descriptor holds the lock
  Busy,    // another descriptor held it until the deadline (or now, when not waiting)
  Failed,  // the call failed for another reason
};

// Takes the lock only when it is free at once.
FileLock try_lock_file(int fd);

// Waits for the lock until `deadline`, on any thread. On Linux the wait is a
// blocking lock call on a short-lived thread of its own, which the kernel
// wakes as soon as the holder lets go and which is cancelled at the deadline:
// no signal, timer or handler of the process is touched, and no other
// thread is interrupted. Elsewhere, under valgrind, or when no thread can
// be started, the lock is tried again in short sleeps.
FileLock lock_file_until(int fd, std::chrono::steady_clock::time_point deadline);

}  // namespace vesk_crypto
