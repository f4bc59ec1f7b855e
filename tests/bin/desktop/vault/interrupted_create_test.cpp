// "openMessagingDevice" with create, interrupted at every point where it
// changes the disk: killed (as a crash or a kill ends it) at each file
// operation of the database, killed by the file-size signal while the vault
// is written, or failing there on a full disk. Afterwards an open finds no
// device, the same create succeeds and yields a device that then opens, and a
// further create is refused. Each interrupted request runs in a forked child
// of this test, through the same request step as the program.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

#include "bin/desktop/fault_vfs.h"
#include "bin/desktop/forked_request.h"

namespace vesk_test {
namespace {

// After an interruption an open finds either no device or a whole one (an
// interruption after the commit point of the device's first transaction).
// With none, the create then succeeds once and only once, and the device it
// reports is the one that opens; a whole one is never created again.
void expect_create_repeatable(const TempRoot& root, const DeviceIds& device) {
  const HostReply first_open = run_host_once(root.text(), request(device, "openMessagingDevice"));
  if (first_open.outcome == "ok") {
    const auto replies =
        run_host(root.text(), {create_request(device), request(device, "openMessagingDevice")});
    EXPECT_EQ(replies[0].outcome, "Unavailable") << replies[0].line;
    EXPECT_EQ(replies[1].result, first_open.result);
    return;
  }
  EXPECT_EQ(first_open.outcome, "Unavailable") << first_open.line;
  const auto replies = run_host(root.text(), {create_request(device), create_request(device),
                                              request(device, "openMessagingDevice")});
  ASSERT_EQ(replies[0].outcome, "ok") << replies[0].line;
  EXPECT_EQ(replies[1].outcome, "Unavailable") << replies[1].line;
  ASSERT_EQ(replies[2].outcome, "ok") << replies[2].line;
  EXPECT_EQ(replies[2].result, replies[0].result);
}

TEST(InterruptedCreate, KilledAtEveryDatabaseOperation) {
  std::uint64_t point = 1;
  for (;; ++point) {
    SCOPED_TRACE("killed at file operation " + std::to_string(point));
    TempRoot root;
    const DeviceIds device = DeviceIds::fresh();
    const ChildEnd end = run_in_child([&] {
      FaultVfs::install(point, FaultVfs::Fault::Kill);
      create_in_this_process(root, device);
    });
    if (end.exit_code == 0) break;  // the create finished before this point
    ASSERT_TRUE(end.killed_by_sigkill) << "exit code " << end.exit_code;
    expect_create_repeatable(root, device);
    if (HasFatalFailure()) return;
  }
  // The create's own commit has many operations (journal, pages, syncs).
  EXPECT_GT(point, 8u);
}

TEST(InterruptedCreate, FullDiskAtEveryDatabaseOperation) {
  std::uint64_t point = 1;
  for (;; ++point) {
    SCOPED_TRACE("disk full from file operation " + std::to_string(point));
    TempRoot root;
    const DeviceIds device = DeviceIds::fresh();
    const ChildEnd end = run_in_child([&] {
      FaultVfs::install(point, FaultVfs::Fault::DiskFull);
      create_in_this_process(root, device);
    });
    ASSERT_TRUE(end.exit_code == 0 || end.exit_code == 1) << "exit code " << end.exit_code;
    if (end.exit_code == 0) {  // no operation was left to fail
      EXPECT_EQ(run_host_once(root.text(), request(device, "openMessagingDevice")).outcome, "ok");
      break;
    }
    expect_create_repeatable(root, device);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(point, 8u);
}

// The vault is the first file with content: a kill while it is written
// leaves the reserved database file and nothing of the vault, not even a
// temporary file.
TEST(InterruptedCreate, KilledWhileTheVaultIsWritten) {
  TempRoot root;
  const DeviceIds device = DeviceIds::fresh();
  const ChildEnd end = run_in_child([&] {
    std::signal(SIGXFSZ, SIG_DFL);
    const rlimit bound{64, 64};
    if (::setrlimit(RLIMIT_FSIZE, &bound) != 0) ::_exit(90);
    create_in_this_process(root, device);
  });
  ASSERT_TRUE(end.killed_by_file_size) << "exit code " << end.exit_code;
  EXPECT_EQ(names_in(root), std::vector<std::string>{device.stem() + ".sqlite"});
  expect_create_repeatable(root, device);
}

}  // namespace
}  // namespace vesk_test
