// Recipient: one recovery key that a history record is encrypted for.
// Written {"key_id":…,"public_key":…}: the key id is a plain text (not base64),
// the public key a byte field. A strict record: unknown keys fail.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "json/record_reader.h"
#include "json/record_writer.h"

namespace vesk_crypto {

struct Recipient {
  std::string key_id;
  Bytes public_key;  // X25519 HPKE public key

  static Result<Recipient> deserialize(json::RecordReader& reader);
  static Result<std::vector<Recipient>> deserialize_list(json::RecordReader& reader);

  void serialize(json::RecordWriter& writer) const;
  static void serialize_list(json::RecordWriter& writer, std::span<const Recipient> recipients);

  friend bool operator==(const Recipient&, const Recipient&) = default;
};

}  // namespace vesk_crypto
