// The program in a hostile or unlucky file system and process environment:
// special files at the names it reads, a database of another program behind
// a link, the modes of what it creates, temporaries a killed write left and
// a user's copies beside the files, a file-size limit, and core dumps.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <sqlite3.h>
#include <string>
#include <vector>

#include "base/new_files.h"
#include "bin/desktop/forked_request.h"
#include "bin/desktop/vault/system_call_filters.h"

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

// The names beside a device's files that look like, or are, temporaries
// but are not the program's stale ones: a user's copies (whatever their
// names), another device's temporaries, one that a running write holds, a
// link, a directory or a FIFO at a marked name, another user's file there.
// Made once the device exists; `check` says which are still there as made.
class NamesThatStay {
 public:
  NamesThatStay(const TempRoot& root, const DeviceIds& device) {
    const DeviceIds other = DeviceIds::fresh();
    for (const char* suffix : {".sealed", ".sqlite"}) {
      const std::string file = root.file(device, suffix).string();
      for (const char* copy : {".backup", ".copy01", ".AbC123", ".vesk-tmp.AbC12", ".vesk-tmp.AbC-12"}) {
        copy_at(file + copy);
      }
      copy_at(root.file(other, suffix).string() + ".vesk-tmp.AbC123");
      copy_at(root.text() + "/linked-copy" + suffix);
      fs::create_symlink(root.text() + "/linked-copy" + suffix, file + ".vesk-tmp.Link01");
      others_.push_back(file + ".vesk-tmp.Link01");
      fs::create_directory(file + ".vesk-tmp.Dir001");
      others_.push_back(file + ".vesk-tmp.Dir001");
      make_fifo(file + ".vesk-tmp.Fifo01");
      others_.push_back(file + ".vesk-tmp.Fifo01");
      std::string in_use;
      held_.push_back(vesk_crypto::create_locked_temporary(file, in_use));
      EXPECT_GE(held_.back(), 0);
      others_.push_back(in_use);
      if (::geteuid() == 0) {
        copy_at(file + ".vesk-tmp.Other1");
        EXPECT_EQ(::chown(copies_.back().c_str(), 65534, 65534), 0);
      }
    }
  }
  ~NamesThatStay() {
    for (const int fd : held_) ::close(fd);
  }
  NamesThatStay(const NamesThatStay&) = delete;
  NamesThatStay& operator=(const NamesThatStay&) = delete;

  void check() const {
    for (const std::string& copy : copies_) EXPECT_EQ(file_bytes(copy), "a copy") << copy;
    for (const std::string& name : others_) EXPECT_TRUE(fs::exists(fs::symlink_status(name))) << name;
  }

 private:
  void copy_at(const std::string& name) {
    std::ofstream(name) << "a copy";
    copies_.push_back(name);
  }

  std::vector<std::string> copies_;  // regular files holding "a copy"
  std::vector<std::string> others_;  // anything else, checked by its name
  std::vector<int> held_;
};

// The program's own temporaries beside a device's file, as a killed write
// leaves them (a second name of the file, killed between linking it and
// removing its temporary name; a temporary never linked), go at the next
// request that opens that file, refused or not; nothing else does.
TEST(FileSafety, StaleTemporariesGoAtTheNextRequestThatOpensTheirFile) {
  const DeviceIds device = DeviceIds::fresh();
  DeviceIds other_key = device;
  other_key.storage_key = random_storage_key();
  const nlohmann::json list = {{"operation", "list"}, {"namespace", "app"}, {"after", ""}};
  const auto restore = [&](const HostReply& backup) {
    return request(device, "restoreRecoveryBackup",
                   {{"document", nlohmann::json::parse(backup.result.value("document", ""))},
                    {"code", backup.result.value("unlock_code", "")},
                    {"persist", true}});
  };
  struct Case {
    const char* name;
    std::function<nlohmann::json(const HostReply& backup)> request;
    const char* outcome;
    bool opens_vault;
    bool opens_database;
    bool move_vault_away_first = false;
    bool second_names = true;  // the files' second names are among the stale ones
  };
  const auto plain = [](nlohmann::json line) { return [line](const HostReply&) { return line; }; };
  const Case cases[] = {
      {"openRecoveryVault", plain(request(device, "openRecoveryVault")), "ok", true, false},
      {"createRecoveryBackup", plain(request(device, "createRecoveryBackup")), "ok", true, false},
      {"a repeated createRecoveryVault", plain(request(device, "createRecoveryVault")), "Unavailable", true, false},
      {"openRecoveryVault under another key", plain(request(other_key, "openRecoveryVault")), "Invalid", true,
       false},
      {"a persisting restore while the vault exists", restore, "Unavailable", true, false},
      {"createRecoveryVault once the vault was moved away", plain(request(device, "createRecoveryVault")), "ok",
       true, false, true},
      {"openMessagingDevice", plain(request(device, "openMessagingDevice")), "ok", true, true},
      {"a messagingCommand", plain(request(device, "messagingCommand", {{"payload", list}})), "ok", false, true},
      {"a messagingCommand under another key",
       plain(request(other_key, "messagingCommand", {{"payload", list}})), "Invalid", false, true},
      {"a create of the whole device", plain(request(device, "openMessagingDevice", {{"create", true}})),
       "Unavailable", false, true},
      {"a create of the whole device, without a second name",
       plain(request(device, "openMessagingDevice", {{"create", true}})), "Unavailable", false, true, false, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    TempRoot root;
    const auto made = run_host(root.text(), {request(device, "openMessagingDevice", {{"create", true}}),
                                             request(device, "createRecoveryBackup")});
    ASSERT_EQ(made[0].outcome, "ok");
    ASSERT_EQ(made[1].outcome, "ok");
    const fs::path vault = root.file(device, ".sealed");
    const fs::path database = root.file(device, ".sqlite");
    const NamesThatStay stay(root, device);
    std::vector<std::string> stale;
    for (const fs::path& file : {vault, database}) {
      const bool opened = file == vault ? test.opens_vault : test.opens_database;
      if (test.second_names) {
        fs::create_hard_link(file, file.string() + ".vesk-tmp.Ab12Cd");
        if (opened) stale.push_back(file.string() + ".vesk-tmp.Ab12Cd");
      }
      std::ofstream(file.string() + ".vesk-tmp.zzzzzz") << "never linked";
      if (opened) stale.push_back(file.string() + ".vesk-tmp.zzzzzz");
    }
    const std::string vault_bytes = file_bytes(vault);
    if (test.move_vault_away_first) fs::rename(vault, root.path() / "moved-away.sealed");

    EXPECT_EQ(run_host_once(root.text(), test.request(made[1])).outcome, test.outcome);
    for (const std::string& name : stale) EXPECT_FALSE(fs::exists(fs::symlink_status(name))) << name;
    stay.check();
    if (test.move_vault_away_first) continue;
    EXPECT_EQ(file_bytes(vault), vault_bytes);
    if (test.opens_vault) {
      EXPECT_EQ(fs::hard_link_count(vault), 1u);
    }
    if (test.opens_database) {
      EXPECT_EQ(fs::hard_link_count(database), 1u);
    }
    EXPECT_EQ(run_host_once(root.text(), request(device, "openMessagingDevice")).outcome, "ok");
  }
}

// A write killed between linking its file under the name and removing its
// temporary name (where no unnamed file can be used) leaves that name, a
// second name of the file: the vault's, or the database file's of a create.
// The next request that opens the file removes it, refused or not, and a
// user's copy beside the file stays as it was.
TEST(FileSafety, AWriteKilledBeforeItsTemporaryNameWentLeavesItUntilTheNextRequest) {
  const DeviceIds device = DeviceIds::fresh();
  const nlohmann::json list = {{"operation", "list"}, {"namespace", "app"}, {"after", ""}};
  struct Case {
    const char* name;
    const char* file;
    nlohmann::json killed;
    nlohmann::json next;
    const char* outcome;
  };
  const nlohmann::json vault_write = request(device, "createRecoveryVault");
  const nlohmann::json create = request(device, "openMessagingDevice", {{"create", true}});
  const Case cases[] = {
      {"vault write, then openRecoveryVault", ".sealed", vault_write, request(device, "openRecoveryVault"), "ok"},
      {"vault write, then createRecoveryBackup", ".sealed", vault_write, request(device, "createRecoveryBackup"),
       "ok"},
      {"vault write, then createRecoveryVault", ".sealed", vault_write, vault_write, "Unavailable"},
      {"database file of a create, then a messagingCommand", ".sqlite", create,
       request(device, "messagingCommand", {{"payload", list}}), "Unavailable"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    TempRoot root;
    const fs::path file = root.file(device, test.file);
    const fs::path copy = file.string() + ".backup";
    std::ofstream(copy) << "a copy";
    const ChildEnd end = run_in_child([&] {
      refuse_unnamed_files();
      kill_at_first_name_removal();
      request_in_this_process(root, test.killed);
    });
    ASSERT_EQ(end.exit_code, -1) << "the write was not killed";
    const std::vector<std::string> left = names_in(root);
    const auto temporary = std::find_if(left.begin(), left.end(), [](const std::string& name) {
      return name.find(".vesk-tmp.") != std::string::npos;
    });
    ASSERT_NE(temporary, left.end());
    ASSERT_TRUE(fs::equivalent(root.path() / *temporary, file));
    const std::string bytes = file_bytes(file);

    EXPECT_EQ(run_host_once(root.text(), test.next).outcome, test.outcome);
    EXPECT_EQ(names_in(root), (std::vector<std::string>{file.filename(), copy.filename()}));
    EXPECT_EQ(file_bytes(copy), "a copy");
    EXPECT_EQ(file_bytes(file), bytes);
    EXPECT_EQ(fs::hard_link_count(file), 1u);
  }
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
