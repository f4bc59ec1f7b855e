// The lock waits under valgrind: the file-lock tests that wait (a holder in
// the same process, deadlines of 200 ms) are run again, in this same test
// program, under valgrind, which lets no other thread run while one is in
// a blocking lock call. They must pass, and the run must end: a wait that
// blocked in the kernel there would never end.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VESK_TEST_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VESK_TEST_UNDER_ASAN 1
#endif

namespace vesk_crypto {
namespace {

constexpr const char* kWaitTests =
    "FileLockTest.AWaitEndsWhenTheHolderLetsGoOrAtItsDeadline:"
    "FileLockTest.AWaitOnAWorkerThreadKeepsItsDeadlineAndLeavesTheProcessAlone";

std::string own_program() {
  std::array<char, 4096> path{};
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  return length > 0 ? std::string(path.data(), static_cast<std::size_t>(length)) : std::string();
}

TEST(FileLockUnderValgrind, TheWaitsEndAtTheirDeadlines) {
#if defined(VESK_TEST_UNDER_ASAN)
  GTEST_SKIP() << "valgrind cannot run a program built with AddressSanitizer";
#endif
  if (std::system("valgrind --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "valgrind is not installed";
  const std::string program = own_program();
  ASSERT_FALSE(program.empty());
  // SIGKILL: a program stuck in a call valgrind takes for a non-blocking one
  // does not take SIGTERM either.
  const std::string command = "timeout -s KILL 120 valgrind -q --error-exitcode=99 '" + program +
                              "' --gtest_filter=" + kWaitTests + " 2>&1";
  FILE* run = ::popen(command.c_str(), "r");
  ASSERT_NE(run, nullptr);
  std::string output;
  std::array<char, 4096> chunk{};
  while (std::fgets(chunk.data(), static_cast<int>(chunk.size()), run) != nullptr) output += chunk.data();
  const int status = ::pclose(run);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << " (137: killed after 120 s)\n"
      << output;
}

}  // namespace
}  // namespace vesk_crypto
