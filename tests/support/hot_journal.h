// A rollback journal that SQLite itself leaves hot beside a database, as a
// crash in the middle of a transaction leaves it, and a write-ahead log that
// SQLite leaves beside a database when its process ends before the
// connection closes. A forked child runs a change in one transaction with a
// page cache too small to hold it: SQLite writes the journal, synchronises it
// and spills changed pages into the database file; the child then ends
// before the transaction does. The next connection to read the database
// rolls the journal back into it. For a log, the child switches the database
// to log mode and commits the change into the log, which nothing
// checkpoints; the next connection to read the database reads those pages.
//
//   run_sql_on(path, "CREATE TABLE t(x)");
//   ASSERT_TRUE(leave_hot_journal(path, "INSERT INTO t SELECT ..."));
//   ASSERT_TRUE(leave_log(path, "INSERT INTO t SELECT ..."));
//
// The connections use SQLite's own unix file layer, whatever layer the
// process registered as its default. Header only.
#pragma once

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace vesk_test {

// A connection of its own to `path`, made when missing, through SQLite's
// unix file layer; null when it cannot be opened.
inline sqlite3* open_plain(const std::filesystem::path& path) {
  sqlite3* connection = nullptr;
  if (sqlite3_open_v2(path.c_str(), &connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, "unix") == SQLITE_OK) {
    return connection;
  }
  sqlite3_close(connection);
  return nullptr;
}

// Runs `sql` on a connection of its own to `path`, made when missing;
// false when it fails.
inline bool run_sql_on(const std::filesystem::path& path, const std::string& sql) {
  sqlite3* connection = open_plain(path);
  const bool ran = connection != nullptr && sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(connection);
  return ran;
}

// Runs `sql` in a forked child that ends without closing its connection;
// true when the child ran it and `left` then names a file.
inline bool run_and_leave(const std::filesystem::path& path, const std::string& sql, const std::string& left) {
  const pid_t child = ::fork();
  if (child == 0) {
    sqlite3* connection = open_plain(path);
    const bool ran = connection != nullptr && sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    ::_exit(ran ? 0 : 1);  // neither committed, rolled back nor checkpointed
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && std::filesystem::exists(left);
}

// Runs `change` as above and leaves its journal hot; false when the child
// failed or left no journal.
inline bool leave_hot_journal(const std::filesystem::path& path, const std::string& change) {
  return run_and_leave(path, "PRAGMA cache_size=2; BEGIN; " + change, path.string() + "-journal");
}

// Switches the database at `path` to log mode and commits `change` into its
// log, which stays; false when the child failed or left no log.
inline bool leave_log(const std::filesystem::path& path, const std::string& change) {
  return run_and_leave(path, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; " + change, path.string() + "-wal");
}

}  // namespace vesk_test
