// private to src/durable
// LockWait: the lock waits of one request, kLockWaitBudget in all. A request
// first waits for its turn at the database file (the file lock, which
// another program of ours holds for the whole of its request): a wait in
// the kernel, granted as soon as the other request ends. It is also the
// busy handler of the request's connection, for SQLite locks that other
// programs hold: it waits for them in short sleeps, from what is left of the
// same budget, however many of its statements meet a lock (opening, then
// committing), and then the statement fails with SQLITE_BUSY.
#pragma once

#include <chrono>

#include "base/file_lock.h"

struct sqlite3;

namespace vesk_crypto::durable {

inline constexpr std::chrono::milliseconds kLockWaitBudget{5'000};

class LockWait {
 public:
  explicit LockWait(std::chrono::milliseconds budget = kLockWaitBudget) : budget_(budget) {}
  LockWait(const LockWait&) = delete;
  LockWait& operator=(const LockWait&) = delete;

  // Waits for the file lock of the open file `fd` from what is left of the
  // budget, and counts the time waited.
  FileLock lock_file(int fd);

  // Makes this the connection's busy handler. It must outlive the connection.
  void install(sqlite3* connection);

  // The time spent waiting so far.
  std::chrono::steady_clock::duration waited() const { return waited_; }

 private:
  static int on_busy(void* self, int attempts);
  bool wait_once(int attempts);

  std::chrono::milliseconds budget_;
  std::chrono::steady_clock::duration waited_{};
};

}  // namespace vesk_crypto::durable
