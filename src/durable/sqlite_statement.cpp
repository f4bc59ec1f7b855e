#include "durable/sqlite_statement.h"

#include <sqlite3.h>

#include <limits>

#include "durable/journal_guard.h"

namespace vesk_crypto::durable {

namespace {

// Every SQLite failure is CryptoError::Invalid to the caller; the trace keeps
// SQLite's extended result code (a full disk, a busy lock, a damaged file).
// A failure after the journal guard refused the file at the journal's name
// is the one exception: that file is not this device's to use, as a planted
// database file is not, and the answer is CryptoError::Unavailable.
DetailedError sqlite_failure(int rc) {
  return DetailedError{take_journal_refusal() ? CryptoError::Unavailable : CryptoError::Invalid, rc};
}

// SQLite takes lengths as int; anything longer cannot be bound.
bool fits_int(std::size_t size) { return size <= static_cast<std::size_t>(std::numeric_limits<int>::max()); }

}  // namespace

Result<Statement> Statement::prepare(sqlite3* connection, std::string_view sql) {
  if (!fits_int(sql.size())) return CryptoError::Invalid;
  sqlite3_stmt* statement = nullptr;
  const int rc = sqlite3_prepare_v2(connection, sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
  if (rc != SQLITE_OK || statement == nullptr) {
    sqlite3_finalize(statement);
    return sqlite_failure(rc);
  }
  return Statement(statement);
}

Statement::~Statement() {
  if (statement_ == nullptr) return;
  if (lent_ != nullptr) {
    // Back to the cache: no open read, no bound value left behind.
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
    *lent_ = false;
    return;
  }
  sqlite3_finalize(statement_);
}

Result<Statement> StatementCache::get(std::string_view sql) {
  auto found = entries_.find(sql);
  if (found == entries_.end()) {
    VESK_ASSIGN_OR_RETURN(Statement prepared, Statement::prepare(connection_, sql));
    found = entries_.emplace(std::string(sql), Entry{prepared.statement_, false}).first;
    prepared.statement_ = nullptr;  // now the cache's
  } else if (found->second.lent) {
    return Statement::prepare(connection_, sql);
  }
  found->second.lent = true;
  return Statement(found->second.statement, &found->second.lent);
}

void StatementCache::clear() {
  for (auto& [sql, entry] : entries_) sqlite3_finalize(entry.statement);
  entries_.clear();
}

Status Statement::bind_text(int index, std::string_view text) {
  if (!fits_int(text.size())) return CryptoError::Invalid;
  // A null pointer would bind SQL NULL; an empty text must stay a text.
  const char* data = text.data() != nullptr ? text.data() : "";
  const int rc = sqlite3_bind_text(statement_, index, data, static_cast<int>(text.size()), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) return sqlite_failure(rc);
  return ok_status();
}

Status Statement::bind_blob(int index, ByteView bytes) {
  if (!fits_int(bytes.size())) return CryptoError::Invalid;
  // sqlite3_bind_blob with a null pointer binds NULL; a zero-length blob needs its own call.
  const int rc = bytes.empty() ? sqlite3_bind_zeroblob(statement_, index, 0)
                               : sqlite3_bind_blob(statement_, index, bytes.data(), static_cast<int>(bytes.size()),
                                                   SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) return sqlite_failure(rc);
  return ok_status();
}

Status Statement::bind_int(int index, std::int64_t value) {
  const int rc = sqlite3_bind_int64(statement_, index, value);
  if (rc != SQLITE_OK) return sqlite_failure(rc);
  return ok_status();
}

Result<bool> Statement::step() {
  const int rc = sqlite3_step(statement_);
  switch (rc) {
    case SQLITE_ROW:
      return true;
    case SQLITE_DONE:
      return false;
    default:
      return sqlite_failure(rc);
  }
}

Status Statement::run() {
  for (;;) {
    Result<bool> row = step();
    if (!row.ok()) return row.error();
    if (!*row) return ok_status();
  }
}

Result<std::string_view> Statement::text_column(int index) {
  if (sqlite3_column_type(statement_, index) != SQLITE_TEXT) return CryptoError::Invalid;
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
  const int size = sqlite3_column_bytes(statement_, index);
  if (size < 0 || (text == nullptr && size != 0)) return CryptoError::Invalid;
  if (size == 0) return std::string_view();
  return std::string_view(text, static_cast<std::size_t>(size));
}

Result<ByteView> Statement::blob_column(int index) {
  if (sqlite3_column_type(statement_, index) != SQLITE_BLOB) return CryptoError::Invalid;
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, index));
  const int size = sqlite3_column_bytes(statement_, index);
  if (size < 0 || (data == nullptr && size != 0)) return CryptoError::Invalid;
  return ByteView(data, static_cast<std::size_t>(size));
}

Result<std::int64_t> Statement::int_column(int index) {
  if (sqlite3_column_type(statement_, index) != SQLITE_INTEGER) return CryptoError::Invalid;
  return static_cast<std::int64_t>(sqlite3_column_int64(statement_, index));
}

Status execute(sqlite3* connection, std::string_view sql) {
  VESK_ASSIGN_OR_RETURN(Statement statement, Statement::prepare(connection, sql));
  return statement.run();
}

Status execute(StatementCache& statements, std::string_view sql) {
  VESK_ASSIGN_OR_RETURN(Statement statement, statements.get(sql));
  return statement.run();
}

Status execute_batch(sqlite3* connection, std::string_view sql) {
  if (!fits_int(sql.size())) return CryptoError::Invalid;
  const char* next = sql.data();
  const char* const end = sql.data() + sql.size();
  while (next < end) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(connection, next, static_cast<int>(end - next), &raw, &tail);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(raw);
      return sqlite_failure(rc);
    }
    if (raw == nullptr) break;  // only white space or comments were left
    Statement statement(raw);
    VESK_TRY(statement.run());
    next = tail;
  }
  return ok_status();
}

}  // namespace vesk_crypto::durable
