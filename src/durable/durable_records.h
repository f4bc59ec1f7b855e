// The durable records of the device database: the device metadata, the outbox
// entry of a sent message, a membership change in flight, the two prepared
// packets inside those entries, and the history entry that tells the front end
// a history record is waiting.
//
// Each is written as one compact JSON object with its keys in the order listed
// here (serialize) and read in the object or array form under the lenient rules
// (unknown keys skipped; a missing or repeated key fails). Every reading failure
// is CryptoError::Invalid.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"
#include "json/record_reader.h"
#include "json/record_writer.h"
#include "records/identity_pin.h"
#include "records/recipient.h"
#include "records/signed_record.h"

namespace vesk_crypto::durable {

// {"epoch","ciphertext","recovery"}: the result of prepare_message.
struct PreparedMessage {
  std::uint64_t epoch = 0;
  Bytes ciphertext;  // byte field: the MLS application message
  Bytes recovery;    // byte field: the recovery Envelope JSON bytes

  Result<Bytes> serialize() const;
  void write(json::RecordWriter& writer) const;
  static Result<PreparedMessage> deserialize(json::RecordReader& reader);

  friend bool operator==(const PreparedMessage&, const PreparedMessage&) = default;
};

// {"epoch","bootstrap","commit","welcome"}: the result of prepare_membership.
struct PreparedMembership {
  std::uint64_t epoch = 0;
  bool bootstrap = false;
  Bytes commit;                  // byte field: the MLS commit message
  std::optional<Bytes> welcome;  // byte array, or null when the commit has none

  Result<Bytes> serialize() const;
  void write(json::RecordWriter& writer) const;
  static Result<PreparedMembership> deserialize(json::RecordReader& reader);

  friend bool operator==(const PreparedMembership&, const PreparedMembership&) = default;
};

// {"version","identity","groups"} at ("meta", "device").
struct Metadata {
  std::uint8_t version = 1;
  IdentityPin identity;
  std::vector<Bytes> groups;  // written in ascending bytewise order

  Result<Bytes> serialize() const;
  void write(json::RecordWriter& writer) const;
  static Result<Metadata> deserialize(json::RecordReader& reader);
  static Result<Metadata> from_json(ByteView text);
};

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
