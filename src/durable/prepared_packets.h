// PreparedMessage and PreparedMembership: the packets that prepare_message and
// prepare_membership return and that the outbox and membership entries keep.
// Written as one compact JSON object with its keys in the order listed here
// (serialize) and read in the object or array form under the lenient rules
// (unknown keys skipped; a missing or repeated key fails). Every reading
// failure is CryptoError::Invalid.
#pragma once

#include <cstdint>
#include <optional>

#include "base/bytes.h"
#include "base/result.h"
#include "json/record_reader.h"
#include "json/record_writer.h"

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

}  // namespace vesk_crypto::durable
