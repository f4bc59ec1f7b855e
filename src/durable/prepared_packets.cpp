// PreparedMessage and PreparedMembership: the packets that prepare_message and
// prepare_membership return and that the outbox and membership entries keep.
#include "durable/prepared_packets.h"
#include "json/record_fields.h"

namespace vesk_crypto::durable {

namespace {

namespace kind = json::kind;

constexpr auto kMessageFields =
    json::record_fields(json::UnknownKeys::Skip, json::field<kind::U64>("epoch", &PreparedMessage::epoch),
                        json::field<kind::ByteField>("ciphertext", &PreparedMessage::ciphertext),
                        json::field<kind::ByteField>("recovery", &PreparedMessage::recovery));

// The welcome is a byte array, not a byte field; a missing "welcome" reads as
// null in the object form.
constexpr auto kMembershipFields =
    json::record_fields(json::UnknownKeys::Skip, json::field<kind::U64>("epoch", &PreparedMembership::epoch),
                        json::field<kind::Bool>("bootstrap", &PreparedMembership::bootstrap),
                        json::field<kind::ByteField>("commit", &PreparedMembership::commit),
                        json::field<kind::Nullable<kind::ByteArray>>("welcome", &PreparedMembership::welcome));

}  // namespace

void PreparedMessage::write(json::RecordWriter& writer) const { json::write_fields(writer, kMessageFields, *this); }

Result<Bytes> PreparedMessage::serialize() const {
  json::RecordWriter writer;
  write(writer);
  return to_public_copy(writer.text_buffer());
}

Result<PreparedMessage> PreparedMessage::deserialize(json::RecordReader& reader) {
  return json::read_fields(reader, kMessageFields);
}

void PreparedMembership::write(json::RecordWriter& writer) const {
  json::write_fields(writer, kMembershipFields, *this);
}

Result<Bytes> PreparedMembership::serialize() const {
  json::RecordWriter writer;
  write(writer);
  return to_public_copy(writer.text_buffer());
}

Result<PreparedMembership> PreparedMembership::deserialize(json::RecordReader& reader) {
  return json::read_fields(reader, kMembershipFields);
}

}  // namespace vesk_crypto::durable
