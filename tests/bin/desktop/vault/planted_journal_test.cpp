// A file put at a device's journal name ("<stem>.sqlite-journal") by another
// user of a shared root, or a second name of another file there: SQLite
// would roll a hot journal back into the database at its first read, or
// write its journal into the other file. Whether it is put there before the
// request or at a forced point after the program looked at the name (the
// file layer's hook at SQLite's open of the database), the request answers
// Unavailable and neither the database nor the file at the journal's name
// changes; once the name is free again the same request succeeds.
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

// A journal SQLite left hot beside a database of two pages: rolled back
// into a device's database, it cuts the device down to those two pages.
const std::string& real_hot_journal() {
  static const std::string bytes = [] {
    TempRoot scratch;
    const fs::path database = scratch.path() / "scratch.sqlite";
    const bool left = run_sql_on(database, "CREATE TABLE t(x)") &&
                      leave_hot_journal(database, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                                  "WHERE i < 100) INSERT INTO t SELECT randomblob(1000) FROM n");
    return left ? file_bytes(database.string() + "-journal") : std::string();
  }();
  return bytes;
}

// Two devices of one account in a fresh root.
struct Scene {
  TempRoot root;
  DeviceIds device = DeviceIds::fresh();
  DeviceIds other = device.sibling();

  fs::path database() const { return root.file(device, ".sqlite"); }
  fs::path journal() const { return root.path() / (device.stem() + ".sqlite-journal"); }
  fs::path prepared() const { return root.path() / "prepared-journal"; }
};

// How the file gets to the journal's name.
enum class Put { Move, HardLink, SymbolicLink };

bool put_at(Put how, const fs::path& source, const fs::path& name) {
  switch (how) {
    case Put::Move:
      return ::rename(source.c_str(), name.c_str()) == 0;
    case Put::HardLink:
      return ::link(source.c_str(), name.c_str()) == 0;
    case Put::SymbolicLink:
      return ::symlink(source.c_str(), name.c_str()) == 0;
  }
  return false;
}

// The real journal at `path`, with the given mode and owner.
fs::path prepared_journal(const fs::path& path, mode_t mode, uid_t owner) {
  std::ofstream(path, std::ios::binary) << real_hot_journal();
  EXPECT_EQ(::chmod(path.c_str(), mode), 0);
  EXPECT_EQ(::chown(path.c_str(), owner, owner), 0);
  return path;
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

// Whether the file at `path` still holds `bytes`.
::testing::AssertionResult holds(const fs::path& path, const std::string& bytes) {
  const std::string now = file_bytes(path);
  if (now == bytes) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << path.filename() << " changed: " << bytes.size() << " bytes before, "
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

TEST(PlantedJournal, IsRefusedAndBothFilesAreLeftAsTheyWere) {
  const bool root_user = ::geteuid() == 0;
  ASSERT_FALSE(real_hot_journal().empty());

  struct Plant {
    const char* name;
    bool needs_root;
    bool second_name;  // passes a check of owner and mode; only its link count tells
    Put how;
    std::function<fs::path(const Scene&)> source;
  };
  const Plant plants[] = {
      {"a journal of another user", true, false, Put::Move,
       [](const Scene& scene) { return prepared_journal(scene.prepared(), 0600, 65534); }},
      {"a journal that others can write", false, false, Put::Move,
       [](const Scene& scene) { return prepared_journal(scene.prepared(), 0666, ::geteuid()); }},
      {"a symbolic link to a journal", false, false, Put::SymbolicLink,
       [](const Scene& scene) { return prepared_journal(scene.prepared(), 0600, ::geteuid()); }},
      {"a second name of another device's database", false, true, Put::HardLink,
       [](const Scene& scene) { return scene.root.file(scene.other, ".sqlite"); }},
      {"a second name of the device's vault", false, true, Put::HardLink,
       [](const Scene& scene) { return scene.root.file(scene.device, ".sealed"); }},
  };

  const nlohmann::json list = {{"operation", "list"}, {"namespace", "app"}, {"after", ""}};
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
      // journal's name instead of reading it.
      {"a create finishing an empty file", Database::NoPage, {1, 2}},
  };

  for (const Plant& plant : plants) {
    if (plant.needs_root && !root_user) continue;
    for (const Request& request_case : requests) {
      std::vector<std::uint64_t> points = request_case.forced_points;
      // Before the request the name check refuses what it can see; it is
      // new only for a second name.
      if (plant.second_name) points.push_back(kBeforeTheRequest);
      for (const std::uint64_t point : points) {
        SCOPED_TRACE(std::string(plant.name) + ", " + request_case.name + ", " +
                     (point == kBeforeTheRequest ? "before the request"
                                                 : "at SQLite's open " + std::to_string(point) + " of the database"));
        Scene scene;
        const auto made = run_host(scene.root.text(), {create_request(scene.device), create_request(scene.other)});
        ASSERT_EQ(made[0].outcome, "ok");
        ASSERT_EQ(made[1].outcome, "ok");
        const bool unfinished = request_case.database != Database::Whole;
        if (unfinished) leave_unfinished(scene, request_case.database);
        const nlohmann::json line = unfinished ? create_request(scene.device)
                                               : request(scene.device, "messagingCommand", {{"payload", list}});
        const fs::path source = plant.source(scene);
        const std::string planted = file_bytes(source);
        const std::string database = file_bytes(scene.database());
        ASSERT_FALSE(planted.empty());
        ASSERT_TRUE(fs::exists(scene.database()));

        std::string answer;
        if (point == kBeforeTheRequest) {
          ASSERT_TRUE(put_at(plant.how, source, scene.journal()));
          answer = run_host_once(scene.root.text(), line).outcome;
        } else {
          answer = answer_with_plant(scene.root, line, point,
                                     [&] { return put_at(plant.how, source, scene.journal()); });
        }
        EXPECT_EQ(answer, "Unavailable");
        EXPECT_TRUE(holds(scene.database(), database));
        EXPECT_TRUE(holds(scene.journal(), planted));
        // A link's target, under its own name.
        if (plant.how != Put::Move) {
          EXPECT_TRUE(holds(source, planted));
        }

        fs::remove(scene.journal());
        EXPECT_EQ(run_host_once(scene.root.text(), line).outcome, "ok");
      }
    }
  }
}

}  // namespace
}  // namespace vesk_test
