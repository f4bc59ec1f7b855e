#include "records/identity_pin.h"

#include "json/encoded_field.h"

namespace vesk_crypto {

namespace {

constexpr json::FieldSpec kFields[] = {{"credential"}, {"signing_key"}};
constexpr json::RecordShape kShape{kFields, json::UnknownKeys::Skip};

}  // namespace

Result<IdentityPin> IdentityPin::deserialize(json::RecordReader& reader) {
  IdentityPin pin;
  VESK_TRY(reader.read_record(kShape, [&](std::size_t field) -> Status {
    switch (field) {
      case 0:
        return json::store(pin.credential, reader.read_byte_field());
      case 1:
        return json::store(pin.signing_key, reader.read_byte_field());
      default:
        return CryptoError::Invalid;
    }
  }));
  return pin;
}

Result<std::vector<IdentityPin>> IdentityPin::deserialize_list(json::RecordReader& reader) {
  return reader.read_list(&IdentityPin::deserialize);
}

void IdentityPin::serialize(json::RecordWriter& writer) const {
  writer.begin_object();
  json::encoded_field::serialize(writer, "credential", credential);
  json::encoded_field::serialize(writer, "signing_key", signing_key);
  writer.end_object();
}

void IdentityPin::serialize_list(json::RecordWriter& writer, std::span<const IdentityPin> pins) {
  writer.list(pins, [](json::RecordWriter& out, const IdentityPin& pin) { pin.serialize(out); });
}

}  // namespace vesk_crypto
