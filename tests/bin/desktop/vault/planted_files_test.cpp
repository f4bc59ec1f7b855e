// A file put at one of the names SQLite uses beside a device's database, its
// journal ("<stem>.sqlite-journal") or its write-ahead log
// ("<stem>.sqlite-wal"), by another user of a shared root, or a second name
// of another file there: SQLite would roll a hot journal back into the
// database at its first read, read a log's pages in place of the
// database's and write into it, or write its journal into the other file.
// Whether it is put there before the request or at a forced point after the
// program looked at the names (the file layer's hook at SQLite's open of the
// database), the request answers Unavailable and neither the database nor the
// file at that name changes; once the name is free again the same request
// succeeds. A log of this user's own, private, is taken in as SQLite takes
// it in: its pages become the database's and the log is gone.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "bin/desktop/fault_vfs.h"
#include "bin/desktop/forked_request.h"
#include "support/hot_journal.h"

namespace vesk_test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFillTable =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100) "
    "INSERT INTO t SELECT randomblob(1000) FROM n";

// A journal SQLite left hot beside a database of two pages: rolled back
// into a device's database, it cuts the device down to those two pages.
const std::string& real_hot_journal() {
  static const std::string bytes = [] {
    TempRoot scratch;
    const fs::path database = scratch.path() / "scratch.sqlite";
    const bool left = run_sql_on(database, "CREATE TABLE t(x)") && leave_hot_journal(database, kFillTable);
    return left ? file_bytes(database.string() + "-journal") : std::string();
  }();
  return bytes;
}

// A log SQLite left beside a database of its own, holding every page of
// that database: read beside a device's database, it stands in for all of
// the device's pages.
const std::string& real_log() {
  static const std::string bytes = [] {
    TempRoot scratch;
    const fs::path database = scratch.path() / "scratch.sqlite";
    const bool left = leave_log(database, std::string("CREATE TABLE t(x); ") + kFillTable);
    return left ? file_bytes(database.string() + "-wal") : std::string();
  }();
  return bytes;
}

// The names SQLite uses beside a database, with what SQLite itself leaves
// there.
struct Beside {
  const char* name;
  const char* suffix;
  const std::string& (*real_file)();
};
const Beside kJournal{"the journal's name", ".sqlite-journal", real_hot_journal};
const Beside kLog{"the log's name", ".sqlite-wal", real_log};

// Two devices of one account in a fresh root.
struct Scene {
  TempRoot root;
  DeviceIds device = DeviceIds::fresh();
  DeviceIds other = device.sibling();

  fs::path database() const { return root.file(device, ".sqlite"); }
  fs::path beside(const Beside& name) const { return root.file(device, name.suffix); }
  fs::path prepared() const { return root.path() / "prepared-file"; }
};

// Makes both devices of `scene` through the program.
void make_devices(const Scene& scene) {
  const auto made = run_host(scene.root.text(), {create_request(scene.device), create_request(scene.other)});
  ASSERT_EQ(made[0].outcome, "ok");
  ASSERT_EQ(made[1].outcome, "ok");
}

// Gives `scene` the ids of `original`'s devices and a copy of their files:
// each case of a table starts from the same two devices without making them
// again.
void copy_devices(const Scene& original, Scene& scene) {
  scene.device = original.device;
  scene.other = original.other;
  for (const auto& entry : fs::directory_iterator(original.root.path())) {
    fs::copy_file(entry.path(), scene.root.path() / entry.path().filename());
  }
}

// How the file gets to its name.
enum class Put { Move, HardLink, SymbolicLink, Fifo };

bool put_at(Put how, const fs::path& source, const fs::path& name) {
  switch (how) {
    case Put::Move:
      return ::rename(source.c_str(), name.c_str()) == 0;
    case Put::HardLink:
      return ::link(source.c_str(), name.c_str()) == 0;
    case Put::SymbolicLink:
      return ::symlink(source.c_str(), name.c_str()) == 0;
    case Put::Fifo:
      return ::mkfifo(name.c_str(), 0666) == 0;
  }
  return false;
}

// `bytes` at `path`, with the given mode and owner.
fs::path prepared_file(const fs::path& path, const std::string& bytes, mode_t mode, uid_t owner) {
  std::ofstream(path, std::ios::binary) << bytes;
  EXPECT_EQ(::chmod(path.c_str(), mode), 0);
  EXPECT_EQ(::chown(path.c_str(), owner, owner), 0);
  return path;
}

// What is at `path`, as far as a test can tell without opening a FIFO (which
// would block): a FIFO, a link with its target, or a file's bytes.
std::string state_of(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return "nothing";
  if (S_ISFIFO(info.st_mode)) return "a FIFO";
  if (S_ISLNK(info.st_mode)) return "a link to " + fs::read_symlink(path).string();
  return file_bytes(path);
}

// What is at the database's name when the request comes.
enum class Database {
  Whole,       // the device
  EmptyTable,  // a create that never committed: the table without a row
  NoPage,      // a create interrupted before its first write: an empty file
};

// The database file of a create that never committed, private to this user.
// A create finishes it with the device's vault.
void leave_unfinished(const Scene& scene, Database kind) {
  fs::remove(scene.database());
  if (kind == Database::EmptyTable) {
    ASSERT_TRUE(run_sql_on(scene.database(), "CREATE TABLE records(namespace TEXT NOT NULL,id TEXT NOT NULL,value "
                                             "BLOB NOT NULL,PRIMARY KEY(namespace,id))"));
  } else {
    std::ofstream(scene.database()).flush();
  }
  ASSERT_EQ(::chmod(scene.database().c_str(), 0600), 0);
}

// Whether the file at `path` still holds `before`.
::testing::AssertionResult holds(const fs::path& path, const std::string& before) {
  const std::string now = state_of(path);
  if (now == before) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << path.filename() << " changed: " << before.size() << " bytes before, "
                                       << now.size() << " now";
}

constexpr std::uint64_t kBeforeTheRequest = 0;
constexpr int kNotPlanted = 40;
constexpr int kErrorExit = 10;  // plus the error's number

// The outcome of `line`, served by the request step in a forked child whose
// file layer runs `plant` at SQLite's `nth` open of a database file.
std::string answer_with_plant(const TempRoot& root, const nlohmann::json& line, std::uint64_t nth,
                              const std::function<bool()>& plant) {
  const ChildEnd end = run_in_child([&] {
    bool planted = false;
    FaultVfs::at_database_open(nth, [&] { planted = plant(); });
    FaultVfs::install(FaultVfs::kNever, FaultVfs::Fault::Kill);
    const std::string text = line.dump() + "\n";
    const auto answer = vesk_crypto::host::handle_request(root.path(), vesk_crypto::as_bytes(text));
    if (!planted) ::_exit(kNotPlanted);
    ::_exit(answer.ok() ? 0 : kErrorExit + static_cast<int>(answer.error()));
  });
  if (end.exit_code == 0) return "ok";
  if (end.exit_code == kNotPlanted) return "nothing planted";
  if (end.exit_code >= kErrorExit && end.exit_code <= kErrorExit + 2) {
    return error_name(static_cast<vesk_crypto::CryptoError>(end.exit_code - kErrorExit));
  }
  return "exit " + std::to_string(end.exit_code);
}

nlohmann::json operation(const DeviceIds& device, const nlohmann::json& payload) {
  return request(device, "messagingCommand", {{"payload", payload}});
}

// The reply's result of a "read" of the value "a2VwdA==" ("kept"), and of
// none: the operation's JSON text.
const char* const kReadKept = "\"a2VwdA==\"";
const char* const kReadNothing = "null";

nlohmann::json list_request(const DeviceIds& device) {
  return operation(device, {{"operation", "list"}, {"namespace", "app"}, {"after", ""}});
}

TEST(PlantedFileBesideTheDatabase, IsRefusedAndBothFilesAreLeftAsTheyWere) {
  const bool root_user = ::geteuid() == 0;
  ASSERT_FALSE(real_hot_journal().empty());
  ASSERT_FALSE(real_log().empty());

  struct Plant {
    const char* name;
    bool needs_root;
    bool second_name;  // passes a check of owner and mode; only its link count tells
    Put how;
    // The file to put at `name`'s place (none for a FIFO).
    std::function<fs::path(const Scene&, const Beside& name)> source;
  };
  const Plant plants[] = {
      {"a file of another user, mode 0644", true, false, Put::Move,
       [](const Scene& scene, const Beside& name) {
         return prepared_file(scene.prepared(), name.real_file(), 0644, 65534);
       }},
      {"a file of another user, mode 0666", true, false, Put::Move,
       [](const Scene& scene, const Beside& name) {
         return prepared_file(scene.prepared(), name.real_file(), 0666, 65534);
       }},
      {"a file that others can write", false, false, Put::Move,
       [](const Scene& scene, const Beside& name) {
         return prepared_file(scene.prepared(), name.real_file(), 0666, ::geteuid());
       }},
      {"a symbolic link to a private file", false, false, Put::SymbolicLink,
       [](const Scene& scene, const Beside& name) {
         return prepared_file(scene.prepared(), name.real_file(), 0600, ::geteuid());
       }},
      {"a second name of another device's database", false, true, Put::HardLink,
       [](const Scene& scene, const Beside&) { return scene.root.file(scene.other, ".sqlite"); }},
      {"a second name of the device's vault", false, true, Put::HardLink,
       [](const Scene& scene, const Beside&) { return scene.root.file(scene.device, ".sealed"); }},
      {"a FIFO", false, false, Put::Fifo, [](const Scene&, const Beside&) { return fs::path(); }},
  };

  struct Request {
    const char* name;
    Database database;
    std::vector<std::uint64_t> forced_points;  // SQLite's opens of the database file to plant at
  };
  const Request requests[] = {
      {"an open (\"list\")", Database::Whole, {1}},
      // At the reservation's look at the file, and at the create's own open.
      {"a create finishing an unfinished file", Database::EmptyTable, {1, 2}},
      // Beside a file without a page SQLite would remove what is at the
      // journal's or the log's name instead of reading it.
      {"a create finishing an empty file", Database::NoPage, {1, 2}},
  };

  Scene devices;
  make_devices(devices);
  for (const Beside* name : {&kJournal, &kLog}) {
    for (const Plant& plant : plants) {
      if (plant.needs_root && !root_user) continue;
      for (const Request& request_case : requests) {
        std::vector<std::uint64_t> points = request_case.forced_points;
        points.push_back(kBeforeTheRequest);
        for (const std::uint64_t point : points) {
          SCOPED_TRACE(std::string(plant.name) + " at " + name->name + ", " + request_case.name + ", " +
                       (point == kBeforeTheRequest ? "before the request"
                                                   : "at SQLite's open " + std::to_string(point) + " of the database"));
          Scene scene;
          copy_devices(devices, scene);
          const bool unfinished = request_case.database != Database::Whole;
          if (unfinished) leave_unfinished(scene, request_case.database);
          const nlohmann::json line = unfinished ? create_request(scene.device) : list_request(scene.device);
          const fs::path source = plant.source(scene, *name);
          const std::string source_bytes = source.empty() ? std::string() : file_bytes(source);
          const std::string database = file_bytes(scene.database());
          ASSERT_TRUE(source.empty() || !source_bytes.empty());
          ASSERT_TRUE(fs::exists(scene.database()));

          const fs::path planted_at = scene.beside(*name);
          std::string answer;
          if (point == kBeforeTheRequest) {
            ASSERT_TRUE(put_at(plant.how, source, planted_at));
            answer = run_host_once(scene.root.text(), line).outcome;
          } else {
            answer = answer_with_plant(scene.root, line, point, [&] { return put_at(plant.how, source, planted_at); });
          }
          const std::string planted = plant.how == Put::Fifo ? "a FIFO"
                                      : plant.how == Put::SymbolicLink ? "a link to " + source.string()
                                                                       : source_bytes;
          EXPECT_EQ(answer, "Unavailable");
          EXPECT_TRUE(holds(scene.database(), database));
          EXPECT_TRUE(holds(planted_at, planted));
          // A link's target, under its own name.
          if (plant.how == Put::SymbolicLink || plant.how == Put::HardLink) {
            EXPECT_TRUE(holds(source, source_bytes));
          }

          fs::remove(planted_at);
          EXPECT_EQ(run_host_once(scene.root.text(), line).outcome, "ok");
        }
      }
    }
  }
}

// A log of nothing but its header, another user's, beside a device: a
// write through it would land in that user's file and be lost with it. The
// write answers Unavailable and changes neither file; once the name is
// free, the same write answers ok and is read back from the database.
TEST(PlantedFileBesideTheDatabase, AWriteBesideAnotherUsersLogIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "a file of another user needs root";
  Scene scene;
  ASSERT_EQ(run_host_once(scene.root.text(), create_request(scene.device)).outcome, "ok");
  const std::string header = real_log().substr(0, 32);
  ASSERT_EQ(header.size(), 32u);
  ASSERT_TRUE(put_at(Put::Move, prepared_file(scene.prepared(), header, 0644, 65534), scene.beside(kLog)));
  const std::string database = file_bytes(scene.database());

  const nlohmann::json write = operation(scene.device, {{"operation", "write"}, {"key", "note"}, {"value", "a2VwdA=="}});
  const nlohmann::json read = operation(scene.device, {{"operation", "read"}, {"namespace", "app"}, {"key", "note"}});
  EXPECT_EQ(run_host_once(scene.root.text(), write).outcome, "Unavailable");
  EXPECT_TRUE(holds(scene.database(), database));
  EXPECT_TRUE(holds(scene.beside(kLog), header));

  fs::remove(scene.beside(kLog));
  const auto replies = run_host(scene.root.text(), {write, read});
  EXPECT_EQ(replies[0].outcome, "ok");
  EXPECT_EQ(replies[1].result, kReadKept);
}

// A log of this user's own, private, left by a process that wrote a record
// into a copy of the device's file in log mode: the next request reads the
// record through the log, and the log's pages are then in the database and
// the log is gone. No shared-memory file is used: one another user put at
// that name is left as it is.
TEST(PlantedFileBesideTheDatabase, APrivateLogOfOursIsTakenIn) {
  Scene scene;
  const nlohmann::json write = operation(scene.device, {{"operation", "write"}, {"key", "note"}, {"value", "a2VwdA=="}});
  const nlohmann::json read = operation(scene.device, {{"operation", "read"}, {"namespace", "app"}, {"key", "note"}});
  ASSERT_EQ(run_host_once(scene.root.text(), create_request(scene.device)).outcome, "ok");
  const std::string before = file_bytes(scene.database());
  ASSERT_EQ(run_host_once(scene.root.text(), write).outcome, "ok");
  // The log: the written record put into a copy of the device as it was
  // before the write.
  TempRoot scratch;
  const fs::path copy = scratch.path() / "copy.sqlite";
  std::ofstream(copy, std::ios::binary) << before;
  ASSERT_TRUE(leave_log(copy, "ATTACH '" + scene.database().string() +
                                  "' AS device; INSERT INTO records SELECT * FROM device.records WHERE "
                                  "namespace='app' AND id='note'"));
  std::ofstream(scene.database(), std::ios::binary | std::ios::trunc) << before;
  ASSERT_EQ(run_host_once(scene.root.text(), read).result, kReadNothing) << "the device before the write";

  ASSERT_TRUE(put_at(Put::Move, prepared_file(scene.prepared(), file_bytes(copy.string() + "-wal"), 0600, ::geteuid()),
                     scene.beside(kLog)));
  const fs::path shared_memory = scene.root.file(scene.device, ".sqlite-shm");
  const std::string foreign = "not an index";
  std::ofstream(shared_memory, std::ios::binary) << foreign;
  ASSERT_EQ(::chmod(shared_memory.c_str(), 0666), 0);

  EXPECT_EQ(run_host_once(scene.root.text(), read).result, kReadKept);
  EXPECT_FALSE(fs::exists(scene.beside(kLog)));
  EXPECT_EQ(state_of(shared_memory), foreign);
  // Now from the database alone.
  EXPECT_EQ(run_host_once(scene.root.text(), read).result, kReadKept);
}

}  // namespace
}  // namespace vesk_test
