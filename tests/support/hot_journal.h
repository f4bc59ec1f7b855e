// A rollback journal that SQLite itself leaves hot beside a database, as a
// crash in the middle of a transaction leaves it. A forked child runs a
// change in one transaction with a page cache too small to hold it: SQLite
// writes the journal, synchronises it and spills changed pages into the
// database file; the child then ends before the transaction does. The next
// connection to read the database rolls the journal back into it.
//
//   run_sql_on(path, "CREATE TABLE t(x)");
//   ASSERT_TRUE(leave_hot_journal(path, "INSERT INTO t SELECT ..."));
//
// The child uses SQLite's default file layer of this process. Header only.
#pragma once

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace vesk_test {

// Runs `sql` on a connection of its own to `path`, made when missing;
// false when it fails.
inline bool run_sql_on(const std::filesystem::path& path, const std::string& sql) {
  sqlite3* connection = nullptr;
  bool ran = sqlite3_open(path.c_str(), &connection) == SQLITE_OK &&
             sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(connection);
  return ran;
}

// Runs `change` as above and leaves its journal hot; false when the child
// failed or left no journal.
inline bool leave_hot_journal(const std::filesystem::path& path, const std::string& change) {
  const pid_t child = ::fork();
  if (child == 0) {
    sqlite3* connection = nullptr;
    const bool ran = sqlite3_open(path.c_str(), &connection) == SQLITE_OK &&
                     sqlite3_exec(connection, ("PRAGMA cache_size=2; BEGIN; " + change).c_str(), nullptr, nullptr,
                                  nullptr) == SQLITE_OK;
    ::_exit(ran ? 0 : 1);  // the transaction neither commits nor rolls back
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && std::filesystem::exists(path.string() + "-journal");
}

}  // namespace vesk_test
