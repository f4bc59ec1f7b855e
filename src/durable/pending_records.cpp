// PendingMessage, PendingMembership and HistoryEntry: the outbox, membership
// and pending entries that the message and membership operations keep.
#include "durable/durable_records.h"

namespace vesk_crypto::durable {

namespace {

constexpr json::FieldSpec kMessageFields[] = {{"packet"}, {"record"}, {"recipients"}};
constexpr json::RecordShape kMessageShape{kMessageFields, json::UnknownKeys::Skip};

constexpr json::FieldSpec kMembershipFields[] = {{"packet"}, {"pins"}};
constexpr json::RecordShape kMembershipShape{kMembershipFields, json::UnknownKeys::Skip};

}  // namespace

void PendingMessage::write(json::RecordWriter& writer) const {
  writer.begin_object();
  writer.key("packet");
  packet.write(writer);
  writer.key("record");
  record.serialize(writer);
  writer.key("recipients");
  Recipient::serialize_list(writer, recipients);
  writer.end_object();
}

Result<Bytes> PendingMessage::serialize() const {
  json::RecordWriter writer;
  write(writer);
  return to_public_copy(writer.text_buffer());
}

Result<PendingMessage> PendingMessage::deserialize(json::RecordReader& reader) {
  PendingMessage pending;
  VESK_TRY(reader.read_record(kMessageShape, [&](std::size_t field) -> Status {
    switch (field) {
      case 0:
        return json::store(pending.packet, PreparedMessage::deserialize(reader));
      case 1:
        return json::store(pending.record, SignedRecord::deserialize(reader));
      case 2:
        return json::store(pending.recipients, Recipient::deserialize_list(reader));
      default:
        return CryptoError::Invalid;
    }
  }));
  return pending;
}

Result<PendingMessage> PendingMessage::from_json(ByteView text) {
  return json::read_whole_text(text, &PendingMessage::deserialize);
}

void PendingMembership::write(json::RecordWriter& writer) const {
  writer.begin_object();
  writer.key("packet");
  packet.write(writer);
  writer.key("pins");
  IdentityPin::serialize_list(writer, pins);
  writer.end_object();
}

Result<Bytes> PendingMembership::serialize() const {
  json::RecordWriter writer;
  write(writer);
  return to_public_copy(writer.text_buffer());
}

Result<PendingMembership> PendingMembership::deserialize(json::RecordReader& reader) {
  PendingMembership pending;
  VESK_TRY(reader.read_record(kMembershipShape, [&](std::size_t field) -> Status {
    switch (field) {
      case 0:
        return json::store(pending.packet, PreparedMembership::deserialize(reader));
      case 1:
        return json::store(pending.pins, IdentityPin::deserialize_list(reader));
      default:
        return CryptoError::Invalid;
    }
  }));
  return pending;
}

Result<PendingMembership> PendingMembership::from_json(ByteView text) {
  return json::read_whole_text(text, &PendingMembership::deserialize);
}

void HistoryEntry::write(json::RecordWriter& writer) const {
  writer.begin_object();
  writer.key("sequence");
  writer.u64(sequence);
  writer.key("record");
  record.serialize(writer);
  writer.end_object();
}

Result<Bytes> HistoryEntry::serialize() const {
  json::RecordWriter writer;
  write(writer);
  return to_public_copy(writer.text_buffer());
}

}  // namespace vesk_crypto::durable
