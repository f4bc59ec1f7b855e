// Rebuilding the Device from the "meta" and "mls" records of the file.
#include "durable/load_device.h"

#include "base/base64.h"
#include "base/seal.h"
#include "durable/metadata.h"
#include "durable/record_aad.h"
#include "durable/sqlite_statement.h"

namespace vesk_crypto::durable {

namespace {

constexpr std::string_view kLoadSql =
    "SELECT namespace,id,value FROM records WHERE namespace IN ('meta','mls') ORDER BY namespace,id";

}  // namespace

Result<Device> load_device(sqlite3* connection, const Key32& storage_key, ByteView identity) {
  VESK_ASSIGN_OR_RETURN(Statement statement, Statement::prepare(connection, kLoadSql));
  std::vector<Snapshot::StorageEntry> entries;
  std::optional<Metadata> metadata;
  const RecordAad aad(identity);
  // Rows come ordered by namespace, then id: the "meta" row before every "mls" row.
  for (;;) {
    VESK_ASSIGN_OR_RETURN(const bool has_row, statement.step());
    if (!has_row) break;
    VESK_ASSIGN_OR_RETURN(const std::string_view name_space, statement.text_column(0));
    VESK_ASSIGN_OR_RETURN(const std::string_view id, statement.text_column(1));
    VESK_ASSIGN_OR_RETURN(const ByteView sealed, statement.blob_column(2));
    // The plaintext is a wiping buffer. An "mls" one becomes its entry's value
    // and is kept for the snapshot the device is rebuilt from; the metadata's
    // is released (and wiped) before the next row.
    VESK_ASSIGN_OR_RETURN(SecretBytes plaintext,
                          vesk_crypto::open(storage_key, aad.of(name_space, id), sealed));
    if (name_space == "mls") {
      // The id is the entry's key: public bytes.
      VESK_ASSIGN_OR_RETURN(Bytes key, decode_public_base64(id, kNoBase64Limit));
      entries.emplace_back(std::move(key), std::move(plaintext));
    } else if (name_space == "meta" && id == "device") {
      VESK_ASSIGN_OR_RETURN(Metadata read, Metadata::from_json(view_of(plaintext)));
      metadata = std::move(read);
    } else {
      return CryptoError::Invalid;  // a "meta" row other than "device"
    }
  }
  if (!metadata) return CryptoError::Unavailable;
  if (metadata->version != 1) return CryptoError::Unverified;
  if (!equal_bytes(metadata->identity.credential, identity)) return CryptoError::Unverified;

  Snapshot snapshot;
  snapshot.version = 1;
  snapshot.identity = std::move(metadata->identity);
  snapshot.storage = std::move(entries);
  snapshot.groups = std::move(metadata->groups);
  return Device::from_snapshot(std::move(snapshot));
}

}  // namespace vesk_crypto::durable
