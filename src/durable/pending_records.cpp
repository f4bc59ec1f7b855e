// PendingMessage, PendingMembership and HistoryEntry: the outbox, membership
// and pending entries that the message and membership operations keep.
#include "durable/pending_records.h"
#include "json/record_fields.h"

namespace vesk_crypto::durable {

namespace {

namespace kind = json::kind;

// Each table drives both write_fields and read_fields, so adding, renaming or reordering a key
// here changes the stored format and what existing records must contain to be read.
constexpr auto kMessageFields = json::record_fields(
    json::UnknownKeys::Skip, json::field<kind::Nested<PreparedMessage>>("packet", &PendingMessage::packet),
    json::field<kind::Nested<SignedRecord>>("record", &PendingMessage::record),
    json::field<kind::ListOf<kind::Nested<Recipient>>>("recipients", &PendingMessage::recipients));

// There is no signed record in this entry, so its text carries no history body.
constexpr auto kMembershipFields = json::record_fields(
    json::UnknownKeys::Skip, json::field<kind::Nested<PreparedMembership>>("packet", &PendingMembership::packet),
    json::field<kind::ListOf<kind::Nested<IdentityPin>>>("pins", &PendingMembership::pins));

// Written only: the table fixes its keys and order for the writer.
constexpr auto kHistoryFields =
    json::record_fields(json::UnknownKeys::Skip, json::field<kind::U64>("sequence", &HistoryEntry::sequence),
                        json::field<kind::Nested<SignedRecord>>("record", &HistoryEntry::record));

}  // namespace

void PendingMessage::write(json::RecordWriter& writer) const { json::write_fields(writer, kMessageFields, *this); }

// Handed out through take() as SecretBytes, not through to_public_copy, because the text holds the
// record's body.
Result<SecretBytes> PendingMessage::serialize() const {
  json::RecordWriter writer;
  write(writer);
  return std::move(writer).take();
}

Result<PendingMessage> PendingMessage::deserialize(json::RecordReader& reader) {
  return json::read_fields(reader, kMessageFields);
}

// Parses one whole text through deserialize. A reading failure comes back as the error, never as a
// partly filled entry.
Result<PendingMessage> PendingMessage::from_json(ByteView text) {
  return json::read_whole_text(text, &PendingMessage::deserialize);
}

void PendingMembership::write(json::RecordWriter& writer) const {
  json::write_fields(writer, kMembershipFields, *this);
}

// Copied out as ordinary Bytes with to_public_copy: the text holds packets and pins but no signed
// record body.
Result<Bytes> PendingMembership::serialize() const {
  json::RecordWriter writer;
  write(writer);
  return to_public_copy(writer.text_buffer());
}

Result<PendingMembership> PendingMembership::deserialize(json::RecordReader& reader) {
  return json::read_fields(reader, kMembershipFields);
}

Result<PendingMembership> PendingMembership::from_json(ByteView text) {
  return json::read_whole_text(text, &PendingMembership::deserialize);
}

// There is no deserialize or from_json here because these entries are never read back.
void HistoryEntry::write(json::RecordWriter& writer) const { json::write_fields(writer, kHistoryFields, *this); }

// Takes the same wiping path as PendingMessage::serialize, since the record's body is in the text.
Result<SecretBytes> HistoryEntry::serialize() const {
  json::RecordWriter writer;
  write(writer);
  return std::move(writer).take();
}

}  // namespace vesk_crypto::durable
