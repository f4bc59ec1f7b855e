#include "records/snapshot.h"

namespace vesk_crypto {

namespace {

constexpr json::FieldSpec kFields[] = {{"version"}, {"identity"}, {"storage"}, {"groups"}};
constexpr json::RecordShape kShape{kFields, json::UnknownKeys::Skip};

Result<Bytes> read_byte_array(json::RecordReader& reader) { return reader.read_byte_array(); }
Result<SecretBytes> read_secret_byte_array(json::RecordReader& reader) { return reader.read_secret_byte_array(); }

// One storage entry: exactly [key bytes, value bytes].
Result<Snapshot::StorageEntry> read_storage_entry(json::RecordReader& reader) {
  return reader.read_pair(read_byte_array, read_secret_byte_array);
}

}  // namespace

Result<Snapshot> Snapshot::deserialize(json::RecordReader& reader) {
  Snapshot snapshot;
  VESK_TRY(reader.read_record(kShape, [&](std::size_t field) -> Status {
    switch (field) {
      case 0:
        return json::store(snapshot.version, reader.read_u8());
      case 1:
        return json::store(snapshot.identity, IdentityPin::deserialize(reader));
      case 2:
        return json::store(snapshot.storage, reader.read_list(read_storage_entry));
      case 3:
        return json::store(snapshot.groups, reader.read_list(read_byte_array));
      default:
        return CryptoError::Invalid;
    }
  }));
  return snapshot;
}

Result<Snapshot> Snapshot::from_json(ByteView text) { return json::read_whole_text(text, &Snapshot::deserialize); }

}  // namespace vesk_crypto
