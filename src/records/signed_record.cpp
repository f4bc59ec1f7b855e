#include "records/signed_record.h"

#include "json/encoded_field.h"

namespace vesk_crypto {

namespace {

constexpr json::FieldSpec kFields[] = {{"context"}, {"sender"}, {"audience"}, {"body"}, {"signature"}};
constexpr json::RecordShape kShape{kFields, json::UnknownKeys::Refuse};

Result<std::string> read_text(json::RecordReader& reader) { return reader.read_text(); }

}  // namespace

Result<SignedRecord> SignedRecord::deserialize(json::RecordReader& reader) {
  SignedRecord record;
  VESK_TRY(reader.read_record(kShape, [&](std::size_t field) -> Status {
    switch (field) {
      case 0:
        return json::store(record.context, Context::deserialize(reader));
      case 1:
        return json::store(record.sender, IdentityPin::deserialize(reader));
      case 2:
        return json::store(record.audience, reader.read_list(read_text));
      case 3:
        return json::store(record.body, reader.read_secret_byte_field());
      case 4:
        return json::store(record.signature, reader.read_byte_field());
      default:
        return CryptoError::Invalid;
    }
  }));
  return record;
}

Result<SignedRecord> SignedRecord::from_json(ByteView text) {
  return json::read_whole_text(text, &SignedRecord::deserialize);
}

void SignedRecord::serialize(json::RecordWriter& writer) const {
  writer.begin_object();
  writer.key("context");
  context.serialize(writer);
  writer.key("sender");
  sender.serialize(writer);
  writer.key("audience");
  writer.list(audience, [](json::RecordWriter& out, const std::string& account) { out.text(account); });
  json::encoded_field::serialize(writer, "body", view_of(body));
  json::encoded_field::serialize(writer, "signature", signature);
  writer.end_object();
}

}  // namespace vesk_crypto
