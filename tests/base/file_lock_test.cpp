// Flocks and new files: a lock wait ends when the holder lets go or at its
// deadline; a temporary that a running write holds is never taken for a
// stale one; a file made locked is locked from the moment it has its name.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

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

TEST_F(FileLockTest, OnlyTemporariesNoWriterHoldsAreStale) {
  const std::string target = (dir_ / "vault.sealed").string();
  std::string in_use = target + ".XXXXXX";
  const int writer = create_locked_temporary(in_use);
  ASSERT_GE(writer, 0);
  const std::string stale = target + ".Ab12Cd";
  std::ofstream(stale).flush();
  const std::string unrelated = target + ".notes";
  std::ofstream(unrelated).flush();

  remove_stale_temporaries(target);
  EXPECT_TRUE(fs::exists(in_use));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(unrelated));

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
