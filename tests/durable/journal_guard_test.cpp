// The journal guard: SQLite's rollback journal opened and checked by the
// program. A journal of our own still does its work (an interrupted
// transaction is rolled back through the guard's reads), a file put at the
// journal's name after the database was opened is refused at the commit
// that would write the journal into it, and a file put at the log's name
// then is never looked at: the commit goes into the database.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "durable/journal_guard.h"
#include "durable_fixtures.h"
#include "support/hot_journal.h"

namespace vesk_durable_test {
namespace {

using JournalGuardTest = DurableTest;
using vesk_test::leave_hot_journal;
using vesk_test::run_sql_on;

std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::int64_t row_count(sqlite3* connection) {
  sqlite3_stmt* statement = nullptr;
  std::int64_t count = -1;
  if (sqlite3_prepare_v2(connection, "SELECT count(*) FROM t", -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    count = sqlite3_column_int64(statement, 0);
  }
  sqlite3_finalize(statement);
  return count;
}

// A transaction interrupted after its journal was synchronised (and changed
// pages were written into the database) leaves a hot journal that the next
// read rolls back: the database is as before the transaction, byte for
// byte, and the journal is gone once the connection closes.
TEST_F(JournalGuardTest, AnInterruptedTransactionIsRolledBack) {
  ASSERT_TRUE(register_journal_guard());
  const std::filesystem::path database = dir_.file("own.sqlite");
  ASSERT_TRUE(run_sql_on(database, "CREATE TABLE t(x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                   "FROM n WHERE i < 100) INSERT INTO t SELECT randomblob(1000) FROM n"));
  const std::string before = contents(database);
  ASSERT_TRUE(leave_hot_journal(database, "UPDATE t SET x = zeroblob(1000)"));
  ASSERT_TRUE(contents(database) != before) << "the interrupted transaction wrote into the database";

  {
    RawFile rolled_back(database);
    EXPECT_EQ(row_count(rolled_back.connection()), 100);
  }
  EXPECT_TRUE(contents(database) == before) << "not rolled back";
  EXPECT_FALSE(std::filesystem::exists(database.string() + "-journal"));
}

// A file put at the journal's name while a device is open: the next commit
// answers Unavailable, neither the database nor that file changes, and the
// same commit succeeds once the name is free.
TEST_F(JournalGuardTest, AFilePutAtTheJournalNameRefusesTheCommit) {
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* name;
    bool needs_root;
    std::function<void(const std::filesystem::path& journal, const std::filesystem::path& other)> put;
  };
  const Case cases[] = {
      {"a second name of another device's database", false,
       [](const std::filesystem::path& journal, const std::filesystem::path& other) {
         std::filesystem::create_hard_link(other, journal);
       }},
      {"a file that others can write", false,
       [](const std::filesystem::path& journal, const std::filesystem::path&) {
         std::ofstream(journal, std::ios::binary) << "not a journal";
         ASSERT_EQ(::chmod(journal.c_str(), 0666), 0);
       }},
      {"a file of another user", true,
       [](const std::filesystem::path& journal, const std::filesystem::path&) {
         std::ofstream(journal, std::ios::binary) << "not a journal";
         ASSERT_EQ(::chown(journal.c_str(), 65534, 65534), 0);
       }},
  };
  for (const Case& test : cases) {
    if (test.needs_root && !root) continue;
    SCOPED_TRACE(test.name);
    const DeviceFile file = device_file(std::string("guarded-") + test.name);
    const DeviceFile other = device_file(std::string("other-") + test.name);
    file.create().reset();
    other.create().reset();
    auto database = file.open();
    const std::filesystem::path journal = file.path.string() + "-journal";
    test.put(journal, other.path);
    const std::string stored = contents(file.path);
    const std::string planted = contents(journal);

    EXPECT_EQ(outcome(database->write_cache("note", secret_copy(as_bytes("kept")))), "Unavailable");
    EXPECT_TRUE(contents(file.path) == stored) << "the database changed";
    EXPECT_TRUE(contents(journal) == planted) << "the file at the journal's name changed";

    std::filesystem::remove(journal);
    EXPECT_EQ(outcome(database->write_cache("note", secret_copy(as_bytes("kept")))), "ok");
  }
}

// A file put at the log's name ("<database>-wal") while a device is open:
// the open connection writes through its rollback journal and never turns
// to a log, so the commit answers ok, goes into the database and leaves that
// file as it was (the next open, not this one, is the one that checks it).
TEST_F(JournalGuardTest, AFilePutAtTheLogNameAfterTheOpenIsLeftAlone) {
  const DeviceFile file = device_file("logged");
  file.create().reset();
  const std::filesystem::path log = file.path.string() + "-wal";
  {
    auto database = file.open();
    std::ofstream(log, std::ios::binary) << "not a log";
    ASSERT_EQ(::chmod(log.c_str(), 0666), 0);
    EXPECT_EQ(outcome(database->write_cache("note", secret_copy(as_bytes("kept")))), "ok");
  }
  EXPECT_EQ(contents(log), "not a log");
  EXPECT_EQ(outcome(file.try_open()), "Unavailable");

  std::filesystem::remove(log);
  const auto read = file.open()->read_cache("app", "note");
  ASSERT_EQ(outcome(read), "ok");
  ASSERT_TRUE(read->has_value());
  EXPECT_EQ(std::string((*read)->begin(), (*read)->end()), "kept");
}

}  // namespace
}  // namespace vesk_durable_test
