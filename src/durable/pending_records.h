// private to src/durable
// PendingMessage, PendingMembership and HistoryEntry: the outbox, membership
// and pending entries that the message and membership operations keep.
// Written as one compact JSON object with its keys in the order listed here
// (serialize) and read in the object or array form under the lenient rules
// (unknown keys skipped; a missing or repeated key fails). Every reading
// failure is CryptoError::Invalid.
#pragma once

#include <cstdint>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"
#include "durable/prepared_packets.h"
#include "json/record_reader.h"
#include "json/record_writer.h"
#include "records/identity_pin.h"
#include "records/recipient.h"
#include "records/signed_record.h"

namespace vesk_crypto::durable {

// {"packet","record","recipients"} at ("outbox", group_record_id(group, client id)).
struct PendingMessage {
  PreparedMessage packet;
  SignedRecord record;
  std::vector<Recipient> recipients;

  // The text holds the record's body: it is written only into wiping buffers.
  Result<SecretBytes> serialize() const;
  void write(json::RecordWriter& writer) const;
  static Result<PendingMessage> deserialize(json::RecordReader& reader);
  static Result<PendingMessage> from_json(ByteView text);
};

// {"packet","pins"} at ("membership", group_record_id(group, client id)).
struct PendingMembership {
  PreparedMembership packet;
  std::vector<IdentityPin> pins;

  Result<Bytes> serialize() const;
  void write(json::RecordWriter& writer) const;
  static Result<PendingMembership> deserialize(json::RecordReader& reader);
  static Result<PendingMembership> from_json(ByteView text);
};

// {"sequence","record"} at ("pending", group_record_id(group, client id));
// written only, never read back by the system.
struct HistoryEntry {
  std::uint64_t sequence = 0;
  SignedRecord record;

  // The text holds the record's body: it is written only into wiping buffers.
  Result<SecretBytes> serialize() const;
  void write(json::RecordWriter& writer) const;
};

}  // namespace vesk_crypto::durable
