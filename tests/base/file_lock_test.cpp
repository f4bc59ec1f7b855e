// File locks and new files: a lock wait ends when the holder lets go or at
// its deadline, on any thread, and leaves the rest of the process alone; a
// descriptor open for reading only shares the lock with its kind alone; a
// temporary that a running write holds is never taken for a stale one, and
// nothing but this program's temporaries is; a file made locked is locked
// from the moment it has its name.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "base/file_lock.h"
#include "base/new_files.h"

namespace vesk_crypto {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

class FileLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vesk-lock-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  int open_file(const fs::path& path) { return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); }

  fs::path dir_;
};

TEST_F(FileLockTest, AWaitEndsWhenTheHolderLetsGoOrAtItsDeadline) {
  const fs::path path = dir_ / "file";
  const int holder = open_file(path);
  const int waiter = open_file(path);
  ASSERT_EQ(try_lock_file(holder), FileLock::Held);
  EXPECT_EQ(try_lock_file(waiter), FileLock::Busy);

  auto started = Clock::now();
  EXPECT_EQ(lock_file_until(waiter, started + 200ms), FileLock::Busy);
  EXPECT_GE(Clock::now() - started, 200ms);

  // Released while the waiter waits: it is granted at once, long before its deadline.
  auto release = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(100ms);
    ::close(holder);
  });
  started = Clock::now();
  EXPECT_EQ(lock_file_until(waiter, started + 10s), FileLock::Held);
  EXPECT_LT(Clock::now() - started, 5s);
  release.get();
  ::close(waiter);
}

// The process's signals and timers are the caller's: a wait on a worker
// thread keeps its deadline, interrupts no other thread's blocking call, and
// leaves an alarm set before it pending and SIGALRM's disposition as it was.
TEST_F(FileLockTest, AWaitOnAWorkerThreadKeepsItsDeadlineAndLeavesTheProcessAlone) {
  const fs::path path = dir_ / "file";
  const int holder = open_file(path);
  const int waiter = open_file(path);
  ASSERT_EQ(try_lock_file(holder), FileLock::Held);
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGALRM, nullptr, &before), 0);
  ::alarm(1000);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);

  std::promise<void> waited_promise;
  std::future<void> waited_future = waited_promise.get_future();
  FileLock outcome = FileLock::Failed;
  Clock::duration waited{};
  std::thread worker([&] {
    const auto started = Clock::now();
    outcome = lock_file_until(waiter, started + 200ms);
    waited = Clock::now() - started;
    waited_promise.set_value();
    (void)::write(pipe_fds[1], "x", 1);
  });
  // Should the wait miss its deadline by far, the holder lets go so that
  // the test still ends.
  std::thread rescue([&] {
    if (waited_future.wait_for(3s) == std::future_status::timeout) ::close(holder);
  });
  char byte = 0;
  const ssize_t got = ::read(pipe_fds[0], &byte, 1);
  const int read_error = errno;
  worker.join();
  rescue.join();

  EXPECT_EQ(got, 1) << "the main thread's read ended early: " << std::strerror(read_error);
  EXPECT_EQ(outcome, FileLock::Busy);
  EXPECT_GE(waited, 200ms);
  EXPECT_LT(waited, 700ms) << "the deadline was missed";
  EXPECT_GT(::alarm(0), 0u) << "the caller's alarm was cancelled";
  struct sigaction after {};
  ASSERT_EQ(::sigaction(SIGALRM, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  ::close(holder);
  ::close(waiter);
}

// A descriptor open for reading only (a database on a read-only file
// system) takes the lock shared: with others of its kind, never with a
// writer's.
TEST_F(FileLockTest, AReadOnlyDescriptorSharesTheLockWithReadersOnly) {
  struct Case {
    const char* name;
    int holder_access;
    int other_access;
    FileLock other_gets;
  };
  const Case cases[] = {
      {"writer, then writer", O_RDWR, O_RDWR, FileLock::Busy},
      {"writer, then reader", O_RDWR, O_RDONLY, FileLock::Busy},
      {"reader, then writer", O_RDONLY, O_RDWR, FileLock::Busy},
      {"reader, then reader", O_RDONLY, O_RDONLY, FileLock::Held},
  };
  const fs::path path = dir_ / "file";
  ::close(open_file(path));
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const int holder = ::open(path.c_str(), test.holder_access | O_CLOEXEC);
    const int other = ::open(path.c_str(), test.other_access | O_CLOEXEC);
    ASSERT_EQ(try_lock_file(holder), FileLock::Held);
    EXPECT_EQ(try_lock_file(other), test.other_gets);
    ::close(holder);
    EXPECT_EQ(try_lock_file(other), FileLock::Held);
    ::close(other);
  }
}

TEST_F(FileLockTest, OnlyTemporariesNoWriterHoldsAreStale) {
  const std::string target = (dir_ / "vault.sealed").string();
  std::string in_use;
  const int writer = create_locked_temporary(target, in_use);
  ASSERT_GE(writer, 0);
  EXPECT_TRUE(in_use.starts_with(target + ".vesk-tmp.")) << in_use;
  const std::string stale = target + ".vesk-tmp.Ab12Cd";
  std::ofstream(stale).flush();
  // A user's copies, whatever their names look like, are not temporaries.
  const std::vector<std::string> unrelated = {target + ".notes", target + ".Ab12Cd", target + ".backup",
                                              target + ".copy01", target + ".vesk-tmp.Ab12C"};
  for (const auto& name : unrelated) std::ofstream(name).flush();

  remove_stale_temporaries(target);
  EXPECT_TRUE(fs::exists(in_use));
  EXPECT_FALSE(fs::exists(stale));
  for (const auto& name : unrelated) EXPECT_TRUE(fs::exists(name)) << name;

  ::close(writer);  // its writer is gone: stale now
  remove_stale_temporaries(target);
  EXPECT_FALSE(fs::exists(in_use));
}

TEST_F(FileLockTest, ALockedPrivateFileIsLockedAndPrivateWhenItAppears) {
  const ::mode_t previous = ::umask(0);
  const std::string path = (dir_ / "device.sqlite").string();
  bool exists = false;
  const int made = create_locked_private_file(path, exists);
  ::umask(previous);
  ASSERT_GE(made, 0);
  EXPECT_FALSE(exists);
  struct stat info {};
  ASSERT_EQ(::lstat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(info.st_size, 0);
  EXPECT_EQ(info.st_nlink, 1u);
  const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(try_lock_file(other), FileLock::Busy);
  // A second one at the same name is refused as existing.
  EXPECT_EQ(create_locked_private_file(path, exists), -1);
  EXPECT_TRUE(exists);
  // No temporary name is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  ::close(made);
  EXPECT_EQ(try_lock_file(other), FileLock::Held);
  ::close(other);
}

}  // namespace
}  // namespace vesk_crypto
