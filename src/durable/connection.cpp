#include "durable/connection.h"

#include <sqlite3.h>

#include "durable/journal_guard.h"
#include "durable/sqlite_statement.h"

namespace vesk_crypto::durable {

namespace {

constexpr std::string_view kSchemaBatch =
    "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; PRAGMA secure_delete=ON; "
    "CREATE TABLE IF NOT EXISTS records(namespace TEXT NOT NULL,id TEXT NOT NULL,value BLOB NOT NULL,PRIMARY "
    "KEY(namespace,id));";

constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;

// The name handed to SQLite. SQLite libraries built with URI names switched on
// for every connection (SQLITE_USE_URI) read "file:..." as a URI even without
// SQLITE_OPEN_URI; such a name is always relative, and "./" in front of it
// names the same file while no longer looking like a URI.
std::string sqlite_file_name(const std::string& name) {
  if (name.starts_with("file:")) return "./" + name;
  return name;
}

// The first column of the statement's first row as a number; 0 without a row.
Result<std::int64_t> first_number(sqlite3* connection, std::string_view sql) {
  VESK_ASSIGN_OR_RETURN(Statement statement, Statement::prepare(connection, sql));
  VESK_ASSIGN_OR_RETURN(const bool has_row, statement.step());
  if (!has_row) return std::int64_t{0};
  return statement.int_column(0);
}

// Whether the connection writes through a rollback journal. A log of ours
// found beside the file is taken in when the connection first reads, and the
// batch's switch to the rollback journal moves its pages into the file and
// removes it; a connection still in log mode would write into that file
// rather than into the database.
Status check_rollback_journal(sqlite3* connection) {
  VESK_ASSIGN_OR_RETURN(Statement statement, Statement::prepare(connection, "PRAGMA journal_mode"));
  VESK_ASSIGN_OR_RETURN(const bool has_row, statement.step());
  if (!has_row) return CryptoError::Invalid;
  VESK_ASSIGN_OR_RETURN(const std::string_view mode, statement.text_column(0));
  if (mode != "delete") return CryptoError::Invalid;
  return ok_status();
}

}  // namespace

void ConnectionCloser::operator()(sqlite3* connection) const { (void)sqlite3_close_v2(connection); }

Result<Connection> open_connection(const std::string& name, LockWait& lock_wait) {
  // The default file layer checks the journal SQLite opens; a mark left by
  // an earlier connection says nothing about this one.
  if (!register_journal_guard()) return CryptoError::Invalid;
  clear_journal_refusal();
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(sqlite_file_name(name).c_str(), &raw, kOpenFlags, nullptr);
  Connection connection(raw);  // SQLite may hand out a handle even on failure
  if (rc != SQLITE_OK) return DetailedError{CryptoError::Invalid, rc};
  sqlite3_extended_result_codes(raw, 1);
  lock_wait.install(raw);
  // A foreign database in write-ahead-log mode must not be checkpointed into
  // when this connection closes after refusing it.
  if (sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr) != SQLITE_OK) return CryptoError::Invalid;
  // Exclusive locking from the first read on: the file stays this
  // connection's between its reads and its writes.
  VESK_TRY(execute(raw, "PRAGMA locking_mode=EXCLUSIVE"));
  return connection;
}

Result<FileContents> read_contents(sqlite3* connection) {
  VESK_ASSIGN_OR_RETURN(const std::int64_t tables,
                        first_number(connection, "SELECT count(*) FROM sqlite_master WHERE type='table' AND "
                                                 "name='records'"));
  if (tables == 0) {
    VESK_ASSIGN_OR_RETURN(const std::int64_t pages, first_number(connection, "PRAGMA page_count"));
    return pages == 0 ? FileContents::Empty : FileContents::NoTable;
  }
  VESK_ASSIGN_OR_RETURN(const std::int64_t rows, first_number(connection, "SELECT count(*) FROM (SELECT 1 FROM "
                                                                           "records LIMIT 1)"));
  return rows == 0 ? FileContents::EmptyTable : FileContents::Rows;
}

Status apply_schema(sqlite3* connection) {
  VESK_TRY(execute_batch(connection, kSchemaBatch));
  return check_rollback_journal(connection);
}

}  // namespace vesk_crypto::durable
