// private to src/durable
// LockWait: the busy handler of one connection. Exclusive locking keeps a
// file locked by another connection for that connection's whole request; a
// request that meets such a lock waits for it, in short sleeps, at most
// kLockWaitBudget in all, however many of its statements meet the lock
// (opening, then committing), and then its statement fails with SQLITE_BUSY.
#pragma once

#include <chrono>

struct sqlite3;

namespace vesk_crypto::durable {

inline constexpr std::chrono::milliseconds kLockWaitBudget{5'000};

class LockWait {
 public:
  explicit LockWait(std::chrono::milliseconds budget = kLockWaitBudget) : budget_(budget) {}
  LockWait(const LockWait&) = delete;
  LockWait& operator=(const LockWait&) = delete;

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
