#include "base/file_lock.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <optional>
#include <thread>

#include "base/interrupted.h"

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define VESK_CAN_TELL_VALGRIND 1
#endif

namespace vesk_crypto {

namespace {

using Clock = std::chrono::steady_clock;

#if defined(__linux__)

// SQLite locks the bytes from 0x40000000 to 0x400001ff of a database file
// and keeps the rest of their page free of data. The byte after them is
// never locked by SQLite.
constexpr off_t kLockByte = 0x40000000 + 512;

struct flock lock_request(int fd) {
  struct flock request {};
  const int access = ::fcntl(fd, F_GETFL);
  request.l_type = access >= 0 && (access & O_ACCMODE) == O_RDONLY ? F_RDLCK : F_WRLCK;
  request.l_whence = SEEK_SET;
  request.l_start = kLockByte;
  request.l_len = 1;
  return request;
}

// One lock call that does not wait.
int lock_at_once(int fd) {
  struct flock request = lock_request(fd);
  return ::fcntl(fd, F_OFD_SETLK, &request);
}

bool held_by_another(int error) { return error == EAGAIN || error == EACCES; }

#else

int lock_at_once(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB); }

bool held_by_another(int error) { return error == EWOULDBLOCK; }

#endif

// Tries again in sleeps of 1 ms growing to 10 ms.
FileLock retry_until(int fd, Clock::time_point deadline) {
  auto pause = std::chrono::milliseconds{1};
  for (;;) {
    const FileLock now = try_lock_file(fd);
    if (now != FileLock::Busy) return now;
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return FileLock::Busy;
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, left));
    pause = std::min(pause * 2, std::chrono::milliseconds{10});
  }
}

#if defined(__linux__)

// A blocking lock call on a thread of its own, shared with the caller that
// waits for its end.
struct BlockingWait {
  explicit BlockingWait(int descriptor) : fd(descriptor), request(lock_request(descriptor)) {}
  const int fd;
  struct flock request;
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  int result = -1;
  int error = 0;
};

void report_end(BlockingWait& wait, int result, int error) {
  {
    std::lock_guard lock(wait.mutex);
    wait.done = true;
    wait.result = result;
    wait.error = error;
  }
  wait.ended.notify_one();
}

// The blocking call is a cancellation point: the caller cancels this thread
// at its deadline. Nothing after it is one, so a thread that got the lock
// always reports it.
//
// Cancellation unwinds the thread's stack behind AddressSanitizer's back
// (the sanitizer is told of C++ throws and of longjmp, not of the C
// library's forced unwinding), so guard bytes it poisoned around the locals
// of an instrumented frame on that stack would stay poisoned, and its own
// teardown of the thread would trip over them. This function is therefore
// never instrumented and makes the call itself (not through
// retry_interrupted, whose frames would be instrumented where they are not
// inlined): when the thread is cancelled, the only frames on its stack are
// the C library's, the sanitizer's own and this one, none with guard bytes.
__attribute__((no_sanitize("address"))) void* block_for_lock(void* argument) {
  auto& wait = *static_cast<BlockingWait*>(argument);
  int result = 0;
  do {
    result = ::fcntl(wait.fd, F_OFD_SETLKW, &wait.request);
  } while (result != 0 && errno == EINTR);
  report_end(wait, result, errno);
  return nullptr;
}

// Starts the waiting thread with every signal blocked, so that none of the
// process's signals is ever handled on it; the caller's own mask is put back.
bool start_waiting_thread(pthread_t& thread, BlockingWait& wait) {
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  if (::pthread_sigmask(SIG_SETMASK, &all, &previous) != 0) return false;
  const bool started = ::pthread_create(&thread, nullptr, block_for_lock, &wait) == 0;
  (void)::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return started;
}

// valgrind (3.19 at least) takes F_OFD_SETLKW for a call that never blocks:
// while one thread is in it, no other thread of the process runs, so neither
// the deadline nor the cancellation could end the wait. Under valgrind the
// lock is tried again in short sleeps instead.
bool under_valgrind() {
#if defined(VESK_CAN_TELL_VALGRIND)
  return RUNNING_ON_VALGRIND != 0;
#else
  return false;
#endif
}

// None when no thread could be started.
std::optional<FileLock> wait_on_own_thread(int fd, Clock::time_point deadline) {
  BlockingWait wait(fd);
  pthread_t thread{};
  if (!start_waiting_thread(thread, wait)) return std::nullopt;
  bool ended = false;
  {
    std::unique_lock lock(wait.mutex);
    ended = wait.ended.wait_until(lock, deadline, [&] { return wait.done; });
  }
  if (!ended) (void)::pthread_cancel(thread);
  (void)::pthread_join(thread, nullptr);
  if (!wait.done) {
    // Cancelled. The lock may have been granted just before: asking again
    // answers Held for a lock this descriptor already has.
    return try_lock_file(fd);
  }
  if (wait.result == 0) return FileLock::Held;
  return held_by_another(wait.error) ? FileLock::Busy : FileLock::Failed;
}

#endif

}  // namespace

FileLock try_lock_file(int fd) {
  if (retry_interrupted([fd] { return lock_at_once(fd); }) == 0) return FileLock::Held;
  return held_by_another(errno) ? FileLock::Busy : FileLock::Failed;
}

FileLock lock_file_until(int fd, Clock::time_point deadline) {
  const FileLock at_once = try_lock_file(fd);
  if (at_once != FileLock::Busy || Clock::now() >= deadline) return at_once;
#if defined(__linux__)
  if (!under_valgrind()) {
    if (const std::optional<FileLock> waited = wait_on_own_thread(fd, deadline)) return *waited;
  }
#endif
  return retry_until(fd, deadline);
}

}  // namespace vesk_crypto
