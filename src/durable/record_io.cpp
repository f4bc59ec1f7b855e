// Reading and writing single sealed records, and the group cursors.
#include "durable/record_io.h"

#include "base/seal.h"
#include "durable/record_aad.h"
#include "durable/record_ids.h"
#include "durable/sqlite_statement.h"
#include "json/record_reader.h"

namespace vesk_crypto::durable {

namespace {

// The upsert's ON CONFLICT target needs a unique constraint on (namespace, id) in the records
// table. With it, a second write replaces the sealed value in place.
constexpr std::string_view kReadSql = "SELECT value FROM records WHERE namespace=? AND id=?";
constexpr std::string_view kUpsertSql =
    "INSERT INTO records(namespace,id,value) VALUES(?,?,?) ON CONFLICT(namespace,id) DO UPDATE SET "
    "value=excluded.value";

}  // namespace

Result<std::optional<SecretBytes>> read_record(OpenState& state, std::string_view name_space, std::string_view id) {
  VESK_ASSIGN_OR_RETURN(Statement statement, state.statements.get(kReadSql));
  VESK_TRY(statement.bind_text(1, name_space));
  VESK_TRY(statement.bind_text(2, id));
  VESK_ASSIGN_OR_RETURN(const bool found, statement.step());
  // A missing row is a success holding an empty optional. A row that is present but fails to open
  // returns the open error instead.
  if (!found) return std::optional<SecretBytes>();
  VESK_ASSIGN_OR_RETURN(const ByteView sealed, statement.blob_column(0));
  // The associated data is rebuilt from the device's current identity, so a record sealed under
  // another identity, namespace or id does not open here.
  const Bytes identity = state.device.identity().credential;
  VESK_ASSIGN_OR_RETURN(SecretBytes plaintext,
                        vesk_crypto::open(state.storage_key, record_associated_data(identity, name_space, id), sealed));
  return std::optional<SecretBytes>(std::move(plaintext));
}

namespace {

// Sealed afresh on every write: a new nonce even for an unchanged plaintext.
Status seal_and_upsert(Statement& statement, const Key32& storage_key, const RecordAad& aad,
                       std::string_view name_space, std::string_view id, ByteView plaintext) {
  // Sealing comes before any bind, so a sealing failure returns before the statement is bound or
  // run.
  VESK_ASSIGN_OR_RETURN(const Bytes sealed, seal(storage_key, aad.of(name_space, id), plaintext));
  VESK_TRY(statement.bind_text(1, name_space));
  VESK_TRY(statement.bind_text(2, id));
  VESK_TRY(statement.bind_blob(3, sealed));
  return statement.run();
}

}  // namespace

// Callers writing several records pass one RecordAad, so its label and identity prefix are built
// once.
Status write_record(OpenState& state, const RecordAad& aad, std::string_view name_space, std::string_view id,
                    ByteView plaintext) {
  VESK_ASSIGN_OR_RETURN(Statement statement, state.statements.get(kUpsertSql));
  return seal_and_upsert(statement, state.storage_key, aad, name_space, id, plaintext);
}

// Builds a RecordAad for a single write.
Status write_record(OpenState& state, ByteView identity, std::string_view name_space, std::string_view id,
                    ByteView plaintext) {
  return write_record(state, RecordAad(identity), name_space, id, plaintext);
}

// Works on a bare connection without OpenState, preparing the upsert anew instead of taking it
// from the statement cache.
Status write_record(sqlite3* connection, const Key32& storage_key, ByteView identity, std::string_view name_space,
                    std::string_view id, ByteView plaintext) {
  VESK_ASSIGN_OR_RETURN(Statement statement, Statement::prepare(connection, kUpsertSql));
  return seal_and_upsert(statement, storage_key, RecordAad(identity), name_space, id, plaintext);
}

Result<std::uint64_t> read_cursor(OpenState& state, ByteView group_id) {
  VESK_ASSIGN_OR_RETURN(std::optional<SecretBytes> text, read_record(state, "cursor", cursor_record_id(group_id)));
  // A group with no cursor record is at 0, the same as a group that has received nothing.
  if (!text) return std::uint64_t{0};
  // One whole JSON text holding an unsigned 64-bit integer.
  return json::read_whole_text(view_of(*text), [](json::RecordReader& reader) { return reader.read_u64(); });
}

}  // namespace vesk_crypto::durable
