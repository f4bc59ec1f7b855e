// DeviceDatabase: the front end's access to its own "app" records and to the
// records that the message and membership operations keep for it.
#include <array>

#include "durable/commit_state.h"
#include "durable/device_database.h"
#include "durable/open_state.h"
#include "durable/record_io.h"
#include "durable/sqlite_statement.h"

namespace vesk_crypto::durable {

namespace {

constexpr std::string_view kListSql = "SELECT id FROM records WHERE namespace=? AND id>? ORDER BY id LIMIT ?";

// The namespaces the front end may read and list, compared byte for byte.
// "meta", "mls" and "cursor" stay private to the database.
bool is_open_namespace(std::string_view name_space) {
  static constexpr std::array<std::string_view, 5> kOpen = {"app", "outbox", "history", "pending", "membership"};
  for (std::string_view open : kOpen) {
    if (name_space == open) return true;
  }
  return false;
}

// The ids of one page, ascending bytewise, each greater than `after`.
Result<std::vector<std::string>> list_ids(sqlite3* connection, std::string_view name_space, std::string_view after,
                                          std::uint32_t limit) {
  // Preparing or binding fails with CryptoError::Invalid ...
  VESK_ASSIGN_OR_RETURN(Statement statement, Statement::prepare(connection, kListSql));
  VESK_TRY(statement.bind_text(1, name_space));
  VESK_TRY(statement.bind_text(2, after));
  VESK_TRY(statement.bind_int(3, limit));
  // ... stepping or reading an id with CryptoError::Unavailable.
  std::vector<std::string> ids;
  for (;;) {
    Result<bool> row = statement.step();
    if (!row.ok()) return CryptoError::Unavailable;
    if (!*row) return ids;
    Result<std::string_view> id = statement.text_column(0);
    if (!id.ok()) return CryptoError::Unavailable;
    ids.emplace_back(*id);
  }
}

}  // namespace

Result<std::optional<Bytes>> DeviceDatabase::read_cache(std::string name_space, std::string id) {
  if (!is_open_namespace(name_space)) return CryptoError::Invalid;
  std::optional<Bytes> value;
  VESK_TRY(run_frame([&](OpenState& state) -> Status {
    VESK_ASSIGN_OR_RETURN(std::optional<SecretBytes> plaintext, read_record(state, name_space, id));
    // Record plaintexts handed to the front end are its own to keep.
    if (plaintext) value = to_public_copy(*plaintext);
    return ok_status();
  }));
  return value;
}

Result<std::vector<CacheEntry>> DeviceDatabase::list_cache(std::string name_space, std::string after,
                                                          std::uint32_t limit) {
  if (!is_open_namespace(name_space)) return CryptoError::Invalid;
  if (limit == 0 || limit > kMaxListLimit) return CryptoError::Invalid;
  std::vector<CacheEntry> entries;
  VESK_TRY(run_frame([&](OpenState& state) -> Status {
    VESK_ASSIGN_OR_RETURN(std::vector<std::string> ids, list_ids(state.connection, name_space, after, limit));
    for (std::string& id : ids) {
      VESK_ASSIGN_OR_RETURN(std::optional<SecretBytes> plaintext, read_record(state, name_space, id));
      if (!plaintext) return CryptoError::Unavailable;  // listed, then gone
      entries.push_back(CacheEntry{std::move(id), to_public_copy(*plaintext)});
    }
    return ok_status();
  }));
  return entries;
}

Status DeviceDatabase::write_cache(std::string id, std::optional<SecretBytes> value) {
  if (id.empty() || id.size() > kMaxAppId) return CryptoError::Invalid;
  if (value && value->size() > kMaxAppValue) return CryptoError::Invalid;
  // The value buffer wipes itself when it is released, on every path.
  return run_frame([&](OpenState& state) -> Status {
    VESK_TRY(state.device.begin_changes());
    std::vector<RecordWrite> writes;
    writes.push_back(RecordWrite{"app", std::move(id), std::move(value)});
    return commit_changes(state, std::move(writes));
  });
}

Status DeviceDatabase::applied(std::string id) {
  return run_frame([&](OpenState& state) -> Status {
    VESK_TRY(state.device.begin_changes());
    std::vector<RecordWrite> writes;
    writes.push_back(RecordWrite{"pending", std::move(id), std::nullopt});
    return commit_changes(state, std::move(writes));
  });
}

}  // namespace vesk_crypto::durable
