#include "records/envelope.h"

#include "json/encoded_field.h"

namespace vesk_crypto {

namespace {

constexpr json::FieldSpec kFields[] = {{"version"}, {"context"}, {"recipients"}, {"ciphertext"}};
constexpr json::RecordShape kShape{kFields, json::UnknownKeys::Refuse};

}  // namespace

Result<Envelope> Envelope::deserialize(json::RecordReader& reader) {
  Envelope envelope;
  VESK_TRY(reader.read_record(kShape, [&](std::size_t field) -> Status {
    switch (field) {
      case 0:
        return json::store(envelope.version, reader.read_u8());
      case 1:
        return json::store(envelope.context, Context::deserialize(reader));
      case 2:
        return json::store(envelope.recipients, WrappedKey::deserialize_list(reader));
      case 3:
        return json::store(envelope.ciphertext, reader.read_byte_field());
      default:
        return CryptoError::Invalid;
    }
  }));
  return envelope;
}

Result<Envelope> Envelope::from_json(ByteView text) { return json::read_whole_text(text, &Envelope::deserialize); }

void Envelope::serialize(json::RecordWriter& writer) const {
  writer.begin_object();
  writer.key("version");
  writer.u64(version);
  writer.key("context");
  context.serialize(writer);
  writer.key("recipients");
  WrappedKey::serialize_list(writer, recipients);
  json::encoded_field::serialize(writer, "ciphertext", ciphertext);
  writer.end_object();
}

}  // namespace vesk_crypto
