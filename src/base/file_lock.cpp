#include "base/file_lock.h"

#include <sys/file.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <mutex>

namespace vesk_crypto {

namespace {

void interrupt_only(int) {}

// Without SA_RESTART, the signal makes a blocked flock return EINTR.
void install_interrupting_alarm() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction action {};
    action.sa_handler = interrupt_only;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    (void)::sigaction(SIGALRM, &action, nullptr);
  });
}

timeval to_timeval(std::chrono::microseconds span) {
  timeval value{};
  value.tv_sec = static_cast<time_t>(span.count() / 1'000'000);
  value.tv_usec = static_cast<suseconds_t>(span.count() % 1'000'000);
  return value;
}

// First at the deadline, then every millisecond, so that a signal that came
// just before the flock call began is followed by another one.
void arm_alarm(std::chrono::microseconds until_deadline) {
  itimerval timer{};
  timer.it_value = to_timeval(std::max(until_deadline, std::chrono::microseconds{1}));
  timer.it_interval = to_timeval(std::chrono::microseconds{1'000});
  (void)::setitimer(ITIMER_REAL, &timer, nullptr);
}

void disarm_alarm() {
  itimerval off{};
  (void)::setitimer(ITIMER_REAL, &off, nullptr);
}

}  // namespace

FileLock try_lock_file(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return FileLock::Held;
    if (errno == EWOULDBLOCK) return FileLock::Busy;
    if (errno != EINTR) return FileLock::Failed;
  }
}

FileLock lock_file_until(int fd, std::chrono::steady_clock::time_point deadline) {
  const FileLock at_once = try_lock_file(fd);
  if (at_once != FileLock::Busy) return at_once;
  install_interrupting_alarm();
  arm_alarm(std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now()));
  FileLock outcome = FileLock::Busy;
  for (;;) {
    if (::flock(fd, LOCK_EX) == 0) {
      outcome = FileLock::Held;
      break;
    }
    if (errno != EINTR) {
      outcome = FileLock::Failed;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
  }
  disarm_alarm();
  return outcome;
}

}  // namespace vesk_crypto
