// Exclusive advisory locks on open files (flock), the way two programs on
// one root take turns at a file. A flock belongs to the open file
// description, so it is released when its descriptor is closed or the
// program dies, and it is independent of the byte-range (fcntl) locks SQLite
// takes on a database file (on Linux; on a system whose flock and fcntl
// locks share one table, as on some BSDs, the turn would move to a byte
// range SQLite never locks). A blocked lock request waits in the kernel and
// is granted as soon as the holder lets go, instead of being retried in sleeps.
#pragma once

#include <chrono>

namespace vesk_crypto {

enum class FileLock {
  Held,      // this descriptor holds the lock
  Busy,      // another descriptor held it until the deadline (or now, when not waiting)
  Failed,    // the call failed for another reason
};

// Takes the lock only when it is free at once.
FileLock try_lock_file(int fd);

// Waits for the lock until `deadline`. The wait is a blocking flock that a
// repeating SIGALRM timer interrupts (the program's handler for SIGALRM does
// nothing; it is installed on first use and left in place).
FileLock lock_file_until(int fd, std::chrono::steady_clock::time_point deadline);

}  // namespace vesk_crypto
