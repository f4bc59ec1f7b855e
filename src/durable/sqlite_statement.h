// private to src/durable
// Statement: one prepared SQLite statement. One made by Statement::prepare is
// finalized when it goes out of scope; one lent by a StatementCache goes back
// to the cache instead, reset and with its bindings cleared. Every failure is
// reported as CryptoError::Invalid, with SQLite's extended result code kept in
// the failure trace, except one that follows the journal guard's refusal of
// the file at the journal's name (journal_guard.h): CryptoError::Unavailable.
// Callers that owe another code (the listing's stepping) translate it
// themselves.
//
// Texts are bound with their exact length (an id may hold any byte) and
// copied by SQLite (SQLITE_TRANSIENT), so bound buffers need not outlive the
// binding.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <optional>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vesk_crypto::durable {

class Statement {
 public:
  // Prepares the first statement of `sql`. CryptoError::Invalid on failure.
  static Result<Statement> prepare(sqlite3* connection, std::string_view sql);

  Statement(Statement&& other) noexcept : statement_(other.statement_), lent_(other.lent_) {
    other.statement_ = nullptr;
    other.lent_ = nullptr;
  }
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are numbered from 1.
  Status bind_text(int index, std::string_view text);
  Status bind_blob(int index, ByteView bytes);
  Status bind_int(int index, std::int64_t value);

  // Runs one step: true when a row is ready, false when the statement is done.
  Result<bool> step();
  // Steps until the statement is done, ignoring any rows it yields.
  Status run();

  // Columns of the current row, numbered from 0. Each fails when the column
  // holds another SQLite type (a NULL, an integer, a text where a blob is
  // expected, and so on). The views stay valid until the next step.
  Result<std::string_view> text_column(int index);
  Result<ByteView> blob_column(int index);
  Result<std::int64_t> int_column(int index);

 private:
  friend Status execute_batch(sqlite3* connection, std::string_view sql);
  friend class StatementCache;
  explicit Statement(sqlite3_stmt* statement, bool* lent = nullptr) : statement_(statement), lent_(lent) {}

  sqlite3_stmt* statement_;
  bool* lent_;  // the cache's mark of a lent statement; null for an owned one
};

// The prepared statements of one connection, by SQL text, kept for reuse: the
// operations run the same few statements again and again, and preparing one
// parses its text every time. A statement already lent out (a statement used
// inside another's loop) is not lent twice: the caller gets a fresh one.
// Finalize every statement (clear(), or the destructor) before the connection
// is closed.
class StatementCache {
 public:
  explicit StatementCache(sqlite3* connection) : connection_(connection) {}
  ~StatementCache() { clear(); }
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  Result<Statement> get(std::string_view sql);
  void clear();

 private:
  struct Entry {
    sqlite3_stmt* statement = nullptr;
    bool lent = false;
  };
  sqlite3* connection_;
  std::map<std::string, Entry, std::less<>> entries_;  // nodes never move: lent marks stay put
};

// Runs one statement that takes no parameters to its end.
Status execute(sqlite3* connection, std::string_view sql);
Status execute(StatementCache& statements, std::string_view sql);

// Runs every statement of `sql`, one after the other, each to its end; the
// first failure stops the batch.
Status execute_batch(sqlite3* connection, std::string_view sql);

}  // namespace vesk_crypto::durable
