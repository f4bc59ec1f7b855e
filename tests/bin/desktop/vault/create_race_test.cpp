// "openMessagingDevice" with create where another request gets in the way:
// a second create of the same device while the first is under way (held at
// a forced point of its database step), a create refused because the device
// exists, and creates on a system that offers no unnamed files or no /proc.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <filesystem>
#include <fstream>

#include "bin/desktop/fault_vfs.h"
#include "bin/desktop/forked_request.h"
#include "bin/desktop/vault/system_call_filters.h"

namespace vesk_test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// Waits until the child has stopped itself; false when it ended instead.
bool wait_until_stopped(pid_t child) {
  int status = 0;
  return ::waitpid(child, &status, WUNTRACED) == child && WIFSTOPPED(status);
}

// Two creates of one device at once end with one device: the first, held at
// a point of its database step, answers ok, and its device opens with its
// key; the second waits for it, answers as a second create of a whole device
// does, and writes nothing.
TEST(CreateRace, ASecondCreateWaitsAndFindsTheDeviceWhole) {
  struct Case {
    const char* name;
    bool same_key;
    std::uint64_t held_at;  // the first create's database file operation it stops at
  };
  const Case cases[] = {
      {"same key, before the database is opened for writing", true, 1},
      {"other key, before the database is opened for writing", false, 1},
      {"same key, inside the first commit", true, 4},
      {"other key, inside the first commit", false, 4},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    TempRoot root;
    const DeviceIds first = DeviceIds::fresh();
    DeviceIds second = first;
    if (!test.same_key) second.storage_key = random_storage_key();

    const pid_t held = start_in_child([&] {
      FaultVfs::install(test.held_at, FaultVfs::Fault::Stop);
      create_in_this_process(root, first);
    });
    ASSERT_TRUE(wait_until_stopped(held));
    const std::vector<std::string> while_held = names_in(root);

    ChildProcess racer(kHostBinary, {root.text()});
    ASSERT_TRUE(racer.write_input(create_request(second).dump() + "\n"));
    // It waits for the first create's turn at the file.
    EXPECT_EQ(read_reply(racer, 300ms).outcome, "no reply");
    EXPECT_EQ(names_in(root), while_held);

    ::kill(held, SIGCONT);
    EXPECT_EQ(wait_for_child(held).exit_code, 0) << "the first create answers ok";
    EXPECT_EQ(read_reply(racer, 10s).outcome, "Unavailable");
    racer.close_input();
    racer.finish(10s);

    EXPECT_EQ(run_host_once(root.text(), request(first, "openMessagingDevice")).outcome, "ok");
    if (!test.same_key) {
      EXPECT_NE(run_host_once(root.text(), request(second, "openMessagingDevice")).outcome, "ok");
    }
    EXPECT_EQ(mode_of(root.file(first, ".sqlite")), 0600u);
    EXPECT_EQ(names_in(root), (std::vector<std::string>{first.stem() + ".sealed", first.stem() + ".sqlite"}));
  }
}

// A create killed while it holds its reservation leaves it to the next
// create, which finishes it once the kill has let go of the file.
TEST(CreateRace, ACreateKilledWhileAnotherWaitsIsFinishedByTheWaiter) {
  TempRoot root;
  const DeviceIds device = DeviceIds::fresh();
  const pid_t held = start_in_child([&] {
    FaultVfs::install(1, FaultVfs::Fault::Stop);
    create_in_this_process(root, device);
  });
  ASSERT_TRUE(wait_until_stopped(held));
  ChildProcess racer(kHostBinary, {root.text()});
  ASSERT_TRUE(racer.write_input(create_request(device).dump() + "\n"));
  EXPECT_EQ(read_reply(racer, 300ms).outcome, "no reply");
  ::kill(held, SIGKILL);
  EXPECT_TRUE(wait_for_child(held).killed_by_sigkill);
  const HostReply created = read_reply(racer, 10s);
  EXPECT_EQ(created.outcome, "ok") << created.line;
  racer.close_input();
  racer.finish(10s);
  const HostReply opened = run_host_once(root.text(), request(device, "openMessagingDevice"));
  ASSERT_EQ(opened.outcome, "ok");
  EXPECT_EQ(opened.result, created.result);
}

// Without unnamed files every new file goes through a temporary name. A
// create killed after its vault was linked but before that name was removed
// leaves the name behind; the create that finishes it removes it.
TEST(CreateRace, WithoutUnnamedFilesNoTemporaryNameOutlivesACreate) {
  TempRoot root;
  const DeviceIds device = DeviceIds::fresh();
  const ChildEnd killed = run_in_child([&] {
    refuse_unnamed_files();
    FaultVfs::install(1, FaultVfs::Fault::Kill);
    create_in_this_process(root, device);
  });
  ASSERT_TRUE(killed.killed_by_sigkill) << "exit code " << killed.exit_code;
  const std::string stem = device.stem();
  ASSERT_EQ(names_in(root), (std::vector<std::string>{stem + ".sealed", stem + ".sqlite"}));
  // What a kill between the link and the removal of a temporary name leaves
  // (a second name of the file), and what a kill before the link leaves.
  fs::create_hard_link(root.file(device, ".sealed"), root.path() / (stem + ".sealed.vesk-tmp.Ab12Cd"));
  fs::create_hard_link(root.file(device, ".sqlite"), root.path() / (stem + ".sqlite.vesk-tmp.Zz9Yx8"));
  std::ofstream(root.path() / (stem + ".sqlite.vesk-tmp.Yy8Xw7")).flush();

  const ChildEnd finished = run_in_child([&] {
    refuse_unnamed_files();
    create_in_this_process(root, device);
  });
  EXPECT_EQ(finished.exit_code, 0);
  EXPECT_EQ(names_in(root), (std::vector<std::string>{stem + ".sealed", stem + ".sqlite"}));
  EXPECT_EQ(run_host_once(root.text(), request(device, "openMessagingDevice")).outcome, "ok");
}

// Exit codes of a child that could not hide /proc.
constexpr int kNoMountNamespace = 91;

// Hides /proc from this process: a mount namespace of its own with an empty
// file system over /proc, as some sandboxes run programs.
void hide_proc() {
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("none", "/proc", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=16k") != 0) {
    ::_exit(kNoMountNamespace);
  }
}

// Where unnamed files exist but cannot be linked (their link goes through
// /proc), the vault and the database file are made under a temporary name
// instead, and no temporary name is left.
TEST(CreateRace, WithoutProcNewFilesTakeTheTemporaryName) {
  if (::geteuid() != 0) GTEST_SKIP() << "hiding /proc needs a mount namespace, made as root";
  TempRoot root;
  const DeviceIds vault_only = DeviceIds::fresh();
  const DeviceIds device = DeviceIds::fresh();
  const ChildEnd end = run_in_child([&] {
    hide_proc();
    if (std::filesystem::exists("/proc/self/fd")) ::_exit(kNoMountNamespace);
    if (!request_in_this_process(root, request(vault_only, "createRecoveryVault"))) ::_exit(1);
    create_in_this_process(root, device);
  });
  if (end.exit_code == kNoMountNamespace) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(end.exit_code, 0);
  std::vector<std::string> made = {vault_only.stem() + ".sealed", device.stem() + ".sealed", device.stem() + ".sqlite"};
  std::sort(made.begin(), made.end());
  EXPECT_EQ(names_in(root), made);
  EXPECT_EQ(mode_of(root.file(device, ".sqlite")), 0600u);
  const auto replies = run_host(root.text(), {request(vault_only, "openRecoveryVault"),
                                              request(device, "openMessagingDevice")});
  EXPECT_EQ(replies[0].outcome, "ok");
  EXPECT_EQ(replies[1].outcome, "ok");
}

}  // namespace
}  // namespace vesk_test
