// What opening and creating do to the file system around a database file:
// the modes of what they make, files that are not a device's database (left
// exactly as they were), links, special files, and the files an interrupted
// create leaves, which a create finishes and an open refuses.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <optional>
#include <iterator>

#include "durable_fixtures.h"

namespace vesk_durable_test {
namespace {

using OpenFilesTest = DurableTest;
using Spot = DatabaseReservation::Spot;

std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> listing(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// Runs `sql` on a connection of its own (the test's, not a device's).
void run_sql(const std::filesystem::path& path, const char* sql) {
  sqlite3* connection = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &connection), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(connection, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(connection);
  sqlite3_close(connection);
}

// Sets the file-creation mask for one scope.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

TEST_F(OpenFilesTest, DatabaseAndJournalAreCreatedPrivateWhateverTheMask) {
  for (const mode_t mask : {mode_t{022}, mode_t{0}, mode_t{077}}) {
    SCOPED_TRACE(mask);
    const ScopedUmask umask(mask);
    const DeviceFile file = device_file("mode-" + std::to_string(mask));
    auto database = file.create();
    EXPECT_EQ(mode_of(file.path), 0600u);
    // The journal exists only inside a write transaction.
    const std::filesystem::path journal = file.path.string() + "-journal";
    const Status status = DeviceDatabaseTestAccess::run_frame(*database, [&](OpenState& state) -> Status {
      VESK_TRY(execute(state.connection, "BEGIN IMMEDIATE"));
      VESK_TRY(write_record(state, state.device.identity().credential, "app", "x", bytes_of("y")));
      EXPECT_EQ(mode_of(journal), 0600u);
      return execute(state.connection, "ROLLBACK");
    });
    EXPECT_TRUE(status.ok());
  }
}

// A database of another program, at the path or behind a link there, is read
// to be refused and left byte for byte as it was, with nothing beside it.
TEST_F(OpenFilesTest, AForeignDatabaseIsRefusedAndLeftUnchanged) {
  const std::filesystem::path foreign = dir_.file("foreign.db");
  run_sql(foreign, "CREATE TABLE notes(text TEXT); INSERT INTO notes VALUES('keep me');");
  const std::string before = contents(foreign);
  const std::filesystem::path link = dir_.file("linked.sqlite");
  std::filesystem::create_symlink(foreign, link);
  const auto names = listing(dir_.path());

  struct Case {
    const char* name;
    std::filesystem::path path;
    bool create;
    const char* expected;
  };
  const Case cases[] = {
      {"opening it", foreign, false, "Invalid"},
      {"opening it through a link", link, false, "Invalid"},
      {"creating over it", foreign, true, "Unavailable"},
      {"creating over the link", link, true, "Unavailable"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(outcome(DeviceDatabase::open(test.path, device_label("a"), fresh_key(), test.create)), test.expected);
    EXPECT_EQ(contents(foreign), before);
    EXPECT_EQ(listing(dir_.path()), names);
  }
}

// Following a link to a database of ours still works.
TEST_F(OpenFilesTest, ALinkToADeviceDatabaseOpensIt) {
  const DeviceFile file = device_file("target");
  file.create().reset();
  DeviceFile linked = file;
  linked.path = dir_.file("link.sqlite");
  std::filesystem::create_symlink(file.path, linked.path);
  EXPECT_EQ(outcome(linked.try_open()), "ok");
}

// Nothing is ever made through a link: a dangling one at the path makes a
// create fail, and its target stays missing.
TEST_F(OpenFilesTest, CreateThroughADanglingLinkMakesNothing) {
  TempDir elsewhere;
  const std::filesystem::path target = elsewhere.file("outside.sqlite");
  const DeviceFile file = device_file("dangling");
  std::filesystem::create_symlink(target, file.path);
  EXPECT_EQ(outcome(DeviceDatabase::open(file.path, file.identity, copy_key(file.key), true)), "Unavailable");
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_TRUE(std::filesystem::is_symlink(file.path));
}

// Special files at the database's path or at its journal's are refused
// without being opened for reading (a FIFO would stall the read).
TEST_F(OpenFilesTest, SpecialFilesAreRefusedWithoutBlocking) {
  const DeviceFile fifo_file = device_file("fifo");
  ASSERT_EQ(::mkfifo(fifo_file.path.c_str(), 0600), 0);
  EXPECT_EQ(outcome(fifo_file.try_open()), "Unavailable");
  EXPECT_EQ(outcome(DeviceDatabase::open(fifo_file.path, fifo_file.identity, fresh_key(), true)), "Unavailable");

  const DeviceFile journal_file = device_file("journal");
  journal_file.create().reset();
  const std::filesystem::path journal = journal_file.path.string() + "-journal";
  ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0);
  EXPECT_EQ(outcome(journal_file.try_open()), "Unavailable");
}

// The files an interrupted create can leave: the empty file reserved before
// anything else, and the table without a row (killed before or during the
// first commit; the program's kill tests interrupt every file operation).
// Opening finds no device in them and changes nothing; creating finishes
// them; a file holding rows is never created over.
TEST_F(OpenFilesTest, AnInterruptedCreateIsFinishedByTheNextCreate) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> leave;
  };
  const Case cases[] = {
      {"empty file", [](const std::filesystem::path& path) { std::ofstream(path, std::ios::binary).flush(); }},
      {"table without a row",
       [](const std::filesystem::path& path) {
         run_sql(path, "CREATE TABLE records(namespace TEXT NOT NULL,id TEXT NOT NULL,value BLOB NOT NULL,"
                       "PRIMARY KEY(namespace,id));");
       }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const DeviceFile file = device_file(std::string("unfinished-") + test.name[0]);
    test.leave(file.path);
    const std::string left = contents(file.path);
    EXPECT_EQ(DeviceDatabase::reserve_for_create(file.path).spot(), Spot::Unfinished);
    EXPECT_EQ(outcome(file.try_open()), "Unavailable");
    EXPECT_EQ(contents(file.path), left);
    auto created = DeviceDatabase::open(file.path, file.identity, copy_key(file.key), true);
    ASSERT_EQ(outcome(created), "ok");
    const IdentityPin identity = value_or_throw((*created)->identity(), "identity");
    created->reset();
    auto reopened = file.open();
    EXPECT_EQ(value_or_throw(reopened->identity(), "identity").signing_key, identity.signing_key);
    reopened.reset();
    // Now whole: never created again.
    EXPECT_EQ(DeviceDatabase::reserve_for_create(file.path).spot(), Spot::Taken);
    EXPECT_EQ(outcome(DeviceDatabase::open(file.path, file.identity, copy_key(file.key), true)), "Unavailable");
  }
}

TEST_F(OpenFilesTest, AReservationMakesAPrivateEmptyFileAndRemovesItUnlessFinished) {
  const ScopedUmask umask(022);
  const DeviceFile file = device_file("reserved");
  {
    const DatabaseReservation reservation = DeviceDatabase::reserve_for_create(file.path);
    EXPECT_EQ(reservation.spot(), Spot::Made);
    EXPECT_EQ(mode_of(file.path), 0600u);
    EXPECT_EQ(std::filesystem::file_size(file.path), 0u);
  }
  EXPECT_FALSE(std::filesystem::exists(file.path));

  // A reservation that was finished leaves the device.
  {
    DatabaseReservation reservation = DeviceDatabase::reserve_for_create(file.path);
    ASSERT_EQ(outcome(DeviceDatabase::create(reservation, file.identity, copy_key(file.key))), "ok");
  }
  EXPECT_EQ(outcome(file.try_open()), "ok");
  EXPECT_EQ(DeviceDatabase::reserve_for_create(file.path).spot(), Spot::Taken);

  // Links and special files are never reserved over.
  const std::filesystem::path link = dir_.file("link.sqlite");
  std::filesystem::create_symlink(dir_.file("nowhere"), link);
  EXPECT_EQ(DeviceDatabase::reserve_for_create(link).spot(), Spot::Taken);
  EXPECT_FALSE(std::filesystem::exists(dir_.file("nowhere")));
}

// While one request holds a reservation, a second create of the same device
// waits for it instead of taking its file for an interrupted create's, then
// finds the device whole, or (when the first gave up) makes its own file.
TEST_F(OpenFilesTest, ASecondCreateWaitsForTheFirstReservation) {
  for (const bool first_finishes : {true, false}) {
    SCOPED_TRACE(first_finishes ? "the first create finishes" : "the first create gives up");
    const DeviceFile file = device_file(first_finishes ? "race-finished" : "race-given-up");
    std::optional<DatabaseReservation> first(DeviceDatabase::reserve_for_create(file.path));
    ASSERT_EQ(first->spot(), Spot::Made);
    std::future<Spot> second = std::async(std::launch::async, [&] {
      return DeviceDatabase::reserve_for_create(file.path).spot();
    });
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    if (first_finishes) {
      ASSERT_EQ(outcome(DeviceDatabase::create(*first, file.identity, copy_key(file.key))), "ok");
    }
    first.reset();
    EXPECT_EQ(second.get(), first_finishes ? Spot::Taken : Spot::Made);
  }
}

// Files another user could have planted in a shared root: a database file
// that is not private to this program's user is never finished, and a
// journal beside a device that is not this user's is never rolled back into
// it. Both are refused and left exactly as they were.
TEST_F(OpenFilesTest, PlantedFilesAreRefusedAndLeftUnchanged) {
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* name;
    bool needs_root;
    std::function<void(const std::filesystem::path&)> plant;
  };
  const auto empty_table = [](const std::filesystem::path& path) {
    run_sql(path, "CREATE TABLE records(namespace TEXT NOT NULL,id TEXT NOT NULL,value BLOB NOT NULL,"
                  "PRIMARY KEY(namespace,id));");
  };
  const Case databases[] = {
      {"empty file writable by all", false,
       [](const std::filesystem::path& path) {
         std::ofstream(path, std::ios::binary).flush();
         ::chmod(path.c_str(), 0666);
       }},
      {"empty table writable by all", false,
       [&](const std::filesystem::path& path) {
         empty_table(path);
         ::chmod(path.c_str(), 0666);
       }},
      {"empty file with a second link", false,
       [&](const std::filesystem::path& path) {
         std::ofstream(path, std::ios::binary).flush();
         ::chmod(path.c_str(), 0600);
         std::filesystem::create_hard_link(path, path.string() + ".other");
       }},
      {"empty file of another user", true,
       [](const std::filesystem::path& path) {
         std::ofstream(path, std::ios::binary).flush();
         ::chmod(path.c_str(), 0600);
         ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
       }},
  };
  for (const Case& test : databases) {
    if (test.needs_root && !root) continue;
    SCOPED_TRACE(test.name);
    const DeviceFile file = device_file(std::string("planted-") + test.name);
    test.plant(file.path);
    const std::string before = contents(file.path);
    const mode_t mode = mode_of(file.path);
    EXPECT_EQ(DeviceDatabase::reserve_for_create(file.path).spot(), Spot::Taken);
    EXPECT_EQ(outcome(DeviceDatabase::open(file.path, file.identity, copy_key(file.key), true)), "Unavailable");
    EXPECT_EQ(contents(file.path), before);
    EXPECT_EQ(mode_of(file.path), mode);
  }

  // A rollback journal's header (its magic, then zeros): SQLite would take
  // it for a hot journal and truncate the database to its page count.
  std::string header(512, '\0');
  const unsigned char magic[] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
  std::copy(std::begin(magic), std::end(magic), header.begin());
  const Case journals[] = {
      {"journal writable by all", false,
       [&](const std::filesystem::path& journal) {
         std::ofstream(journal, std::ios::binary) << header;
         ::chmod(journal.c_str(), 0666);
       }},
      {"journal of another user", true,
       [&](const std::filesystem::path& journal) {
         std::ofstream(journal, std::ios::binary) << header;
         ::chmod(journal.c_str(), 0600);
         ASSERT_EQ(::chown(journal.c_str(), 65534, 65534), 0);
       }},
      {"journal as a link", false,
       [&](const std::filesystem::path& journal) {
         const std::filesystem::path target = journal.string() + ".target";
         std::ofstream(target, std::ios::binary) << header;
         std::filesystem::create_symlink(target, journal);
       }},
  };
  for (const Case& test : journals) {
    if (test.needs_root && !root) continue;
    SCOPED_TRACE(test.name);
    const DeviceFile file = device_file(std::string("journal-") + test.name);
    file.create().reset();
    const std::filesystem::path journal = file.path.string() + "-journal";
    test.plant(journal);
    const std::string database = contents(file.path);
    const std::string planted = contents(journal);
    EXPECT_EQ(outcome(file.try_open()), "Unavailable");
    EXPECT_EQ(outcome(DeviceDatabase::open(file.path, file.identity, copy_key(file.key), true)), "Unavailable");
    EXPECT_EQ(contents(file.path), database);
    EXPECT_EQ(contents(journal), planted);
    // Gone again, the device opens whole.
    std::filesystem::remove(journal);
    EXPECT_EQ(outcome(file.try_open()), "ok");
  }
}

}  // namespace
}  // namespace vesk_durable_test
