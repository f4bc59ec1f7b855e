// private to src/durable
// The SQLite connection of a device database file: opened with its flags and
// busy handler, the contents of the file told apart before anything in it
// changes, then the settings and the table.
#pragma once

#include <memory>
#include <string>

#include "base/result.h"
#include "durable/lock_wait.h"

struct sqlite3;

namespace vesk_crypto::durable {

struct ConnectionCloser {
  void operator()(sqlite3* connection) const;
};
// Closes the connection (errors ignored) when released.
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

// Opens the existing file `name` with SQLITE_OPEN_READWRITE |
// SQLITE_OPEN_NOMUTEX (never SQLITE_OPEN_CREATE: the program makes every
// database file itself, mode 0600; never SQLITE_OPEN_URI), extended result
// codes on, `lock_wait` as its busy handler, exclusive locking, and no
// checkpoint of a foreign write-ahead log on close, through SQLite's default
// file layer with the journal guard in it (journal_guard.h). Nothing in the
// file changes yet. CryptoError::Invalid on failure.
Result<Connection> open_connection(const std::string& name, LockWait& lock_wait);

// What a file holds, read without changing it (a hot journal of our own is
// rolled back, as any read does, and a log of ours is read with the file).
enum class FileContents {
  Empty,       // no page at all: a file just made, or left by an interrupted create
  NoTable,     // a database without the "records" table: not ours
  EmptyTable,  // the table without a row: a create that never committed
  Rows,        // the table with rows
};
// CryptoError::Unavailable when the journal guard refused the file at the
// journal's or the log's name (journal_guard.h); CryptoError::Invalid when
// the file cannot be read as a database.
Result<FileContents> read_contents(sqlite3* connection);

// The settings and the table: the one batch every open runs, which also
// takes a log of ours into the file and removes it; then a check that the
// connection writes through a rollback journal.
Status apply_schema(sqlite3* connection);

// A file left by a create that was interrupted before its first commit.
inline bool is_unfinished(FileContents contents) {
  return contents == FileContents::Empty || contents == FileContents::EmptyTable;
}

}  // namespace vesk_crypto::durable
