// IdentityPin: the credential identity and Ed25519 signature public key that a
// group member must carry. Written {"credential":…,"signing_key":…}, both byte
// fields. A lenient record: unknown keys are skipped, also when it is nested in
// a strict record. Released without overwriting (both fields are public).
#pragma once

#include <span>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "json/record_reader.h"
#include "json/record_writer.h"

namespace vesk_crypto {

struct IdentityPin {
  Bytes credential;   // the member's identity label bytes
  Bytes signing_key;  // its Ed25519 signature public key

  // Reads one pin at the reader's position (object or array form).
  static Result<IdentityPin> deserialize(json::RecordReader& reader);
  // Reads a JSON array of pins.
  static Result<std::vector<IdentityPin>> deserialize_list(json::RecordReader& reader);

  void serialize(json::RecordWriter& writer) const;
  static void serialize_list(json::RecordWriter& writer, std::span<const IdentityPin> pins);

  friend bool operator==(const IdentityPin&, const IdentityPin&) = default;
};

}  // namespace vesk_crypto
