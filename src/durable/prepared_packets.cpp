// PreparedMessage and PreparedMembership: the packets that prepare_message and
// prepare_membership return and that the outbox and membership entries keep.
#include "durable/durable_records.h"
#include "json/encoded_field.h"

namespace vesk_crypto::durable {

namespace {

constexpr json::FieldSpec kMessageFields[] = {{"epoch"}, {"ciphertext"}, {"recovery"}};
constexpr json::RecordShape kMessageShape{kMessageFields, json::UnknownKeys::Skip};

// A missing "welcome" reads as null in the object form.
constexpr json::FieldSpec kMembershipFields[] = {{"epoch"}, {"bootstrap"}, {"commit"}, {"welcome", false}};
constexpr json::RecordShape kMembershipShape{kMembershipFields, json::UnknownKeys::Skip};

Result<Bytes> read_byte_array(json::RecordReader& reader) { return reader.read_byte_array(); }

}  // namespace

void PreparedMessage::write(json::RecordWriter& writer) const {
  writer.begin_object();
  writer.key("epoch");
  writer.u64(epoch);
  json::encoded_field::serialize(writer, "ciphertext", ciphertext);
  json::encoded_field::serialize(writer, "recovery", recovery);
  writer.end_object();
}

Result<Bytes> PreparedMessage::serialize() const {
  json::RecordWriter writer;
  write(writer);
  return to_public_copy(writer.text_buffer());
}

Result<PreparedMessage> PreparedMessage::deserialize(json::RecordReader& reader) {
  PreparedMessage packet;
  VESK_TRY(reader.read_record(kMessageShape, [&](std::size_t field) -> Status {
    switch (field) {
      case 0:
        return json::store(packet.epoch, reader.read_u64());
      case 1:
        return json::store(packet.ciphertext, reader.read_byte_field());
      case 2:
        return json::store(packet.recovery, reader.read_byte_field());
      default:
        return CryptoError::Invalid;
    }
  }));
  return packet;
}

void PreparedMembership::write(json::RecordWriter& writer) const {
  writer.begin_object();
  writer.key("epoch");
  writer.u64(epoch);
  writer.key("bootstrap");
  writer.boolean(bootstrap);
  json::encoded_field::serialize(writer, "commit", commit);
  // The welcome is a byte array, not a byte field.
  writer.key("welcome");
  if (welcome) {
    writer.byte_array(*welcome);
  } else {
    writer.null();
  }
  writer.end_object();
}

Result<Bytes> PreparedMembership::serialize() const {
  json::RecordWriter writer;
  write(writer);
  return to_public_copy(writer.text_buffer());
}

Result<PreparedMembership> PreparedMembership::deserialize(json::RecordReader& reader) {
  PreparedMembership packet;
  VESK_TRY(reader.read_record(kMembershipShape, [&](std::size_t field) -> Status {
    switch (field) {
      case 0:
        return json::store(packet.epoch, reader.read_u64());
      case 1:
        return json::store(packet.bootstrap, reader.read_bool());
      case 2:
        return json::store(packet.commit, reader.read_byte_field());
      case 3:
        return json::store(packet.welcome, reader.read_optional(read_byte_array));
      default:
        return CryptoError::Invalid;
    }
  }));
  return packet;
}

}  // namespace vesk_crypto::durable
