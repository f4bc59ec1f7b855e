// private to src/durable
// Metadata: the ("meta", "device") record that names the device and its groups.
// Written as one compact JSON object with its keys in the order listed here
// (serialize) and read in the object or array form under the lenient rules
// (unknown keys skipped; a missing or repeated key fails). Every reading
// failure is CryptoError::Invalid.
#pragma once

#include <cstdint>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "json/record_reader.h"
#include "json/record_writer.h"
#include "records/identity_pin.h"

namespace vesk_crypto::durable {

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

}  // namespace vesk_crypto::durable
