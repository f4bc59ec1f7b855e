// The program in a hostile or unlucky file system and process environment:
// special files at the names it reads, a database of another program behind
// a link, the modes of what it creates, temporaries a killed vault write
// left and a user's copies beside the files, a file-size limit, and core
// dumps.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sqlite3.h>
#include <string>
#include <vector>

#include "bin/desktop/host_fixtures.h"

namespace vesk_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kNoHang = 10s;

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

void make_fifo(const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path; }

// A FIFO where a file is read would stall a blocking open or read for good;
// each is refused as an unreadable file, and the program answers on.
TEST(FileSafety, FifosAtTheDeviceFilesAreRefusedWithoutHanging) {
  TempRoot root;
  const DeviceIds vault_fifo = DeviceIds::fresh();
  make_fifo(root.file(vault_fifo, ".sealed"));
  const DeviceIds database_fifo = DeviceIds::fresh();
  ASSERT_EQ(run_host_once(root.text(), request(database_fifo, "createRecoveryVault")).outcome, "ok");
  make_fifo(root.file(database_fifo, ".sqlite"));
  const DeviceIds journal_fifo = DeviceIds::fresh();
  ASSERT_EQ(run_host_once(root.text(), request(journal_fifo, "openMessagingDevice", {{"create", true}})).outcome,
            "ok");
  make_fifo(root.text() + "/" + journal_fifo.stem() + ".sqlite-journal");

  const nlohmann::json list = {{"operation", "list"}, {"namespace", "app"}, {"limit", 1}};
  const auto replies = run_host_within(
      root.text(),
      {request(vault_fifo, "openRecoveryVault"), request(vault_fifo, "openMessagingDevice"),
       request(vault_fifo, "createRecoveryBackup"), request(vault_fifo, "createRecoveryVault"),
       request(database_fifo, "openMessagingDevice"), request(database_fifo, "messagingCommand", {{"payload", list}}),
       request(database_fifo, "openMessagingDevice", {{"create", true}}),
       request(journal_fifo, "openMessagingDevice"), request(journal_fifo, "openRecoveryVault")},
      kNoHang);
  const char* expected[] = {"Unavailable", "Unavailable", "Unavailable", "Unavailable", "Unavailable",
                            "Unavailable", "Unavailable", "Unavailable", "ok"};
  for (std::size_t i = 0; i < replies.size(); ++i) EXPECT_EQ(replies[i].outcome, expected[i]) << "request " << i;
}

// Opening never writes into a database that is not a device's, also when a
// link at the database's name leads to it.
TEST(FileSafety, AForeignDatabaseBehindALinkIsLeftUnchanged) {
  TempRoot root;
  const DeviceIds device = DeviceIds::fresh();
  ASSERT_EQ(run_host_once(root.text(), request(device, "createRecoveryVault")).outcome, "ok");
  TempRoot elsewhere;
  const fs::path foreign = elsewhere.path() / "notes.db";
  sqlite3* connection = nullptr;
  ASSERT_EQ(sqlite3_open(foreign.c_str(), &connection), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(connection, "CREATE TABLE notes(text); INSERT INTO notes VALUES('mine');", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(connection);
  const std::string before = file_bytes(foreign);
  fs::create_symlink(foreign, root.file(device, ".sqlite"));

  const auto replies = run_host(root.text(), {request(device, "openMessagingDevice"),
                                              request(device, "openMessagingDevice", {{"create", true}})});
  EXPECT_EQ(replies[0].outcome, "Invalid");
  EXPECT_EQ(replies[1].outcome, "Unavailable");
  EXPECT_EQ(file_bytes(foreign), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere.path()), fs::directory_iterator()), 1);
}

// A dangling link at the database's name never makes a file where it points.
TEST(FileSafety, CreateNeverMakesAFileThroughALink) {
  TempRoot root;
  TempRoot elsewhere;
  const DeviceIds device = DeviceIds::fresh();
  const fs::path outside = elsewhere.path() / "outside.sqlite";
  fs::create_symlink(outside, root.file(device, ".sqlite"));
  EXPECT_EQ(run_host_once(root.text(), request(device, "openMessagingDevice", {{"create", true}})).outcome,
            "Unavailable");
  EXPECT_FALSE(fs::exists(outside));
}

TEST(FileSafety, DeviceFilesArePrivateUnderTheUsualMask) {
  const mode_t previous = ::umask(022);
  TempRoot root;
  const DeviceIds device = DeviceIds::fresh();
  const HostReply created = run_host_once(root.text(), request(device, "openMessagingDevice", {{"create", true}}));
  ::umask(previous);
  ASSERT_EQ(created.outcome, "ok");
  EXPECT_EQ(mode_of(root.file(device, ".sealed")), 0600u);
  EXPECT_EQ(mode_of(root.file(device, ".sqlite")), 0600u);
}

// Temporaries of the vault file that an earlier program left when it was
// killed while writing are removed when the vault is written; nothing else
// is: not a user's copies beside it, whatever their names, not another
// file's temporaries, not a temporary name of another user.
TEST(FileSafety, StaleVaultTemporariesAreRemovedAtTheNextWrite) {
  TempRoot root;
  const DeviceIds device = DeviceIds::fresh();
  const DeviceIds other = DeviceIds::fresh();
  const std::string vault = root.file(device, ".sealed").string();
  const std::vector<std::string> stale = {vault + ".vesk-tmp.AbC123", vault + ".vesk-tmp.zzzzzz"};
  std::vector<std::string> kept = {vault + ".AbC123",
                                   vault + ".zzzzzz",
                                   vault + ".backup",
                                   vault + ".vesk-tmp.AbC12",
                                   vault + ".vesk-tmp.AbC-12",
                                   root.file(other, ".sealed").string() + ".vesk-tmp.AbC123"};
  for (const auto& name : stale) std::ofstream(name) << "sealed";
  for (const auto& name : kept) std::ofstream(name) << "sealed";
  if (::geteuid() == 0) {
    const std::string foreign = vault + ".vesk-tmp.Other1";
    std::ofstream(foreign) << "sealed";
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    kept.push_back(foreign);
  }
  ASSERT_EQ(run_host_once(root.text(), request(device, "createRecoveryVault")).outcome, "ok");
  for (const auto& name : stale) EXPECT_FALSE(fs::exists(name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(name)) << name;
}

// A user's copies of a device's files, whatever their names, survive every
// request that writes or refuses to write beside them.
TEST(FileSafety, AUsersCopiesBesideTheDeviceFilesSurviveEveryRequest) {
  TempRoot root;
  const DeviceIds device = DeviceIds::fresh();
  const DeviceIds other = DeviceIds::fresh();
  const auto made = run_host(root.text(), {request(device, "openMessagingDevice", {{"create", true}}),
                                           request(device, "createRecoveryBackup")});
  ASSERT_EQ(made[0].outcome, "ok");
  ASSERT_EQ(made[1].outcome, "ok");
  const nlohmann::json restore = request(device, "restoreRecoveryBackup",
                                         {{"document", nlohmann::json::parse(made[1].result.value("document", ""))},
                                          {"code", made[1].result.value("unlock_code", "")},
                                          {"persist", true}});
  std::vector<fs::path> copies;
  for (const char* file : {".sqlite", ".sealed"}) {
    for (const char* copy : {".backup", ".before", ".copy01", ".Ab12Cd"}) {
      copies.push_back(root.path() / (device.stem() + file + copy));
      std::ofstream(copies.back()) << "a copy";
    }
  }

  struct Step {
    const char* name;
    nlohmann::json request;
    const char* outcome;
    bool move_vault_away_first = false;
  };
  const Step steps[] = {
      {"a create refused because the device exists", request(device, "openMessagingDevice", {{"create", true}}),
       "Unavailable"},
      {"a createRecoveryVault refused because the vault exists", request(device, "createRecoveryVault"),
       "Unavailable"},
      {"a create of another device", request(other, "openMessagingDevice", {{"create", true}}), "ok"},
      {"a persisting restore refused because the vault exists", restore, "Unavailable"},
      {"a persisting restore after the vault was moved away", restore, "ok", true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.move_vault_away_first) fs::rename(root.file(device, ".sealed"), root.path() / "moved-away.sealed");
    EXPECT_EQ(run_host_once(root.text(), step.request).outcome, step.outcome);
    for (const fs::path& copy : copies) EXPECT_EQ(file_bytes(copy), "a copy") << copy.filename();
  }
}

// A write past the process's file-size limit fails like any other write: a
// reply, and the program serves the next request.
TEST(FileSafety, AFileSizeLimitGivesARefusalNotTheEndOfTheProcess) {
  TempRoot root;
  const DeviceIds device = DeviceIds::fresh();
  rlimit previous{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
  const rlimit small{256, previous.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  ChildProcess child(kHostBinary, {root.text()});  // inherits the limit
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &previous), 0);

  const std::string lines = request(device, "createRecoveryVault").dump() + "\n" +
                            request(device, "openMessagingDevice", {{"create", true}}).dump() + "\n" + "{}\n";
  ASSERT_TRUE(child.write_input(lines));
  child.close_input();
  for (const char* expected : {"Unavailable", "Unavailable", "Invalid"}) {
    const std::optional<std::string> line = child.read_output_line(kNoHang);
    ASSERT_TRUE(line.has_value()) << "no reply where " << expected << " was expected";
    EXPECT_EQ(parse_reply(line->substr(0, line->size() - 1)).outcome, expected);
  }
  const ChildOutcome end = child.finish(kNoHang);
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.exit_status, 0);
  EXPECT_EQ(std::distance(fs::directory_iterator(root.path()), fs::directory_iterator()), 0);
}

// Request lines carry storage keys: the running program writes no core dump.
TEST(FileSafety, CoreDumpsAreOff) {
  TempRoot root;
  ChildProcess child(kHostBinary, {root.text()});
  ASSERT_TRUE(child.write_input("{}\n"));
  ASSERT_TRUE(child.read_output_line(kNoHang).has_value());
  std::ifstream limits("/proc/" + std::to_string(child.pid()) + "/limits");
  std::string row;
  bool found = false;
  while (std::getline(limits, row)) {
    if (!row.starts_with("Max core file size")) continue;
    found = true;
    std::istringstream fields(row.substr(std::string("Max core file size").size()));
    std::string soft;
    std::string hard;
    fields >> soft >> hard;
    EXPECT_EQ(soft, "0");
    EXPECT_EQ(hard, "0");
  }
  EXPECT_TRUE(found);
  child.close_input();
  EXPECT_TRUE(child.finish(kNoHang).exited);
}

}  // namespace
}  // namespace vesk_test
