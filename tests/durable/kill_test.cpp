// A process killed at any instant of a long series of commits leaves a file
// that opens with the last committed state, or with the one in flight.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "durable_fixtures.h"

namespace vesk_durable_test {
namespace {

using KillTest = DurableTest;

// Reads one whole number from the pipe; false at its end.
bool read_number(int fd, std::uint64_t& number) {
  std::size_t done = 0;
  auto* bytes = reinterpret_cast<std::uint8_t*>(&number);
  while (done < sizeof number) {
    const ssize_t got = ::read(fd, bytes + done, sizeof number - done);
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// The child: commits counter values first, first + 1, ... each together with
// a new key package (so MLS entries change too), and reports each number
// after its commit returned.
[[noreturn]] void commit_until_killed(const DeviceFile& file, std::uint64_t first, int report_fd) {
  auto opened = DeviceDatabase::open(file.path, file.identity, copy_key(file.key), false);
  if (!opened.ok()) ::_exit(2);
  DeviceDatabase& database = **opened;
  for (std::uint64_t number = first; number < first + 100'000; ++number) {
    const Status status = DeviceDatabaseTestAccess::run_frame(database, [&](OpenState& state) -> Status {
      VESK_TRY(state.device.begin_changes());
      VESK_TRY(state.device.key_package());
      std::vector<RecordWrite> writes;
      writes.push_back({"app", "counter", secret_copy(as_bytes(std::to_string(number)))});
      return commit_changes(state, std::move(writes));
    });
    if (!status.ok()) ::_exit(3);
    if (::write(report_fd, &number, sizeof number) != static_cast<ssize_t>(sizeof number)) ::_exit(4);
  }
  ::_exit(0);
}

TEST_F(KillTest, KilledWriterLeavesTheLastCommittedState) {
  const DeviceFile file = device_file("killed");
  file.create().reset();
  std::random_device entropy;
  const unsigned seed = entropy();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);

  std::uint64_t stored = 0;  // the counter the file holds (0: none yet)
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      ::close(fds[0]);
      commit_until_killed(file, stored + 1, fds[1]);
    }
    ::close(fds[1]);
    // Wait for the first commit, then kill at a random instant of the series.
    std::uint64_t committed = stored;
    ASSERT_TRUE(read_number(fds[0], committed)) << "the child committed nothing";
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 40'000)(random)));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    std::uint64_t number = 0;
    while (read_number(fds[0], number)) committed = number;
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended on its own with " << status;

    auto database = file.try_open();
    ASSERT_EQ(outcome(database), "ok");
    auto value = value_or_throw((*database)->read_cache("app", "counter"), "read_cache");
    ASSERT_TRUE(value.has_value());
    stored = std::stoull(std::string(as_text(*value)));
    EXPECT_TRUE(stored == committed || stored == committed + 1)
        << "stored " << stored << ", last reported " << committed;
  }
}

}  // namespace
}  // namespace vesk_durable_test
