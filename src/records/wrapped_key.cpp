#include "records/wrapped_key.h"

#include "json/encoded_field.h"

namespace vesk_crypto {

namespace {

constexpr json::FieldSpec kFields[] = {{"recipient"}, {"hpke"}};
constexpr json::RecordShape kShape{kFields, json::UnknownKeys::Refuse};

}  // namespace

Result<WrappedKey> WrappedKey::deserialize(json::RecordReader& reader) {
  WrappedKey wrapped;
  VESK_TRY(reader.read_record(kShape, [&](std::size_t field) -> Status {
    switch (field) {
      case 0:
        return json::store(wrapped.recipient, Recipient::deserialize(reader));
      case 1:
        return json::store(wrapped.hpke, reader.read_byte_field());
      default:
        return CryptoError::Invalid;
    }
  }));
  return wrapped;
}

Result<std::vector<WrappedKey>> WrappedKey::deserialize_list(json::RecordReader& reader) {
  return reader.read_list(&WrappedKey::deserialize);
}

void WrappedKey::serialize(json::RecordWriter& writer) const {
  writer.begin_object();
  writer.key("recipient");
  recipient.serialize(writer);
  json::encoded_field::serialize(writer, "hpke", hpke);
  writer.end_object();
}

void WrappedKey::serialize_list(json::RecordWriter& writer, std::span<const WrappedKey> keys) {
  writer.list(keys, [](json::RecordWriter& out, const WrappedKey& key) { key.serialize(out); });
}

}  // namespace vesk_crypto
