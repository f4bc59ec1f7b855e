/*
 * Spends one waiting budget across the file lock and SQLite's busy callbacks. lock_file and
 * wait_once each add the time they actually waited to waited_, so whatever one spends the other no
 * longer has. lock_file blocks in the kernel until a deadline. wait_once sleeps a growing step
 * taken from kSleeps by SQLite's attempt count. Once waited_ reaches budget_, lock_file only tries
 * once and the busy handler returns 0, so the statement fails with SQLITE_BUSY.
 */
#include "durable/lock_wait.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <thread>

namespace vesk_crypto::durable {

namespace {

// Short sleeps first, so that a lock released soon is taken soon.
constexpr std::array<std::chrono::milliseconds, 12> kSleeps{
    std::chrono::milliseconds{1},  std::chrono::milliseconds{2},  std::chrono::milliseconds{5},
    std::chrono::milliseconds{10}, std::chrono::milliseconds{15}, std::chrono::milliseconds{20},
    std::chrono::milliseconds{25}, std::chrono::milliseconds{25}, std::chrono::milliseconds{25},
    std::chrono::milliseconds{50}, std::chrono::milliseconds{50}, std::chrono::milliseconds{100}};

}  // namespace

FileLock LockWait::lock_file(int fd) {
  const auto started = std::chrono::steady_clock::now();
  // Clamped to zero instead of subtracted once the budget is spent, since budget_ - waited_ would
  // otherwise be negative.
  const auto left = waited_ >= budget_ ? std::chrono::steady_clock::duration::zero() : budget_ - waited_;
  const FileLock outcome = left > std::chrono::steady_clock::duration::zero()
                               ? lock_file_until(fd, started + left)
                               : try_lock_file(fd);
  waited_ += std::chrono::steady_clock::now() - started;
  return outcome;
}

void LockWait::install(sqlite3* connection) { sqlite3_busy_handler(connection, &LockWait::on_busy, this); }

int LockWait::on_busy(void* self, int attempts) { return static_cast<LockWait*>(self)->wait_once(attempts) ? 1 : 0; }

bool LockWait::wait_once(int attempts) {
  if (waited_ >= budget_) return false;
  // A negative count is read as zero, and counts past the table reuse its last step. For example,
  // attempts 3 sleeps kSleeps[3], 10 ms, and attempts 40 sleeps 100 ms.
  const std::size_t index = std::min<std::size_t>(static_cast<std::size_t>(std::max(attempts, 0)), kSleeps.size() - 1);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(budget_ - waited_);
  // Never longer than what is left, and never zero. With 0.4 ms left the cast truncates to 0 ms,
  // which is raised to 1 ms so the sleep still moves waited_ toward the budget.
  const std::chrono::milliseconds sleep = std::max(std::min(kSleeps[index], left), std::chrono::milliseconds{1});
  const auto started = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(sleep);
  waited_ += std::chrono::steady_clock::now() - started;
  return true;
}

}  // namespace vesk_crypto::durable
