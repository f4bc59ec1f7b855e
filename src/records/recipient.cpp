#include "records/recipient.h"

#include "json/encoded_field.h"

namespace vesk_crypto {

namespace {

constexpr json::FieldSpec kFields[] = {{"key_id"}, {"public_key"}};
constexpr json::RecordShape kShape{kFields, json::UnknownKeys::Refuse};

}  // namespace

Result<Recipient> Recipient::deserialize(json::RecordReader& reader) {
  Recipient recipient;
  VESK_TRY(reader.read_record(kShape, [&](std::size_t field) -> Status {
    switch (field) {
      case 0:
        return json::store(recipient.key_id, reader.read_text());
      case 1:
        return json::store(recipient.public_key, reader.read_byte_field());
      default:
        return CryptoError::Invalid;
    }
  }));
  return recipient;
}

Result<std::vector<Recipient>> Recipient::deserialize_list(json::RecordReader& reader) {
  return reader.read_list(&Recipient::deserialize);
}

void Recipient::serialize(json::RecordWriter& writer) const {
  writer.begin_object();
  writer.key("key_id");
  writer.text(key_id);
  json::encoded_field::serialize(writer, "public_key", public_key);
  writer.end_object();
}

void Recipient::serialize_list(json::RecordWriter& writer, std::span<const Recipient> recipients) {
  writer.list(recipients, [](json::RecordWriter& out, const Recipient& recipient) { recipient.serialize(out); });
}

}  // namespace vesk_crypto
