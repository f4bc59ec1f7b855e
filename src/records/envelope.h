// Envelope: a history record encrypted for recovery keys. Written
// {"version":1,"context":{…},"recipients":[{…},…],"ciphertext":…}: an unsigned
// 8-bit version, a nested Context, a list of WrappedKey and a byte field (the
// sealed record). A strict record. The reader checks the shape only; the
// version, the recipient count and the key sizes are checked by its users.
#pragma once

#include <cstdint>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "records/context.h"
#include "records/wrapped_key.h"

namespace vesk_crypto {

struct Envelope {
  std::uint8_t version = 0;
  Context context;
  std::vector<WrappedKey> recipients;
  Bytes ciphertext;

  static Result<Envelope> deserialize(json::RecordReader& reader);
  // Reads a whole text: the record with only white space around it.
  static Result<Envelope> from_json(ByteView text);

  void serialize(json::RecordWriter& writer) const;

  friend bool operator==(const Envelope&, const Envelope&) = default;
};

}  // namespace vesk_crypto
