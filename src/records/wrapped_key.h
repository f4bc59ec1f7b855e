// WrappedKey: the content key of a recovery envelope, wrapped for one
// recipient. Written {"recipient":{…},"hpke":…}: a nested Recipient and a byte
// field (HPKE encapsulated key and ciphertext). A strict record.
#pragma once

#include <span>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "records/recipient.h"

namespace vesk_crypto {

struct WrappedKey {
  Recipient recipient;
  Bytes hpke;

  static Result<WrappedKey> deserialize(json::RecordReader& reader);
  static Result<std::vector<WrappedKey>> deserialize_list(json::RecordReader& reader);

  void serialize(json::RecordWriter& writer) const;
  static void serialize_list(json::RecordWriter& writer, std::span<const WrappedKey> keys);

  friend bool operator==(const WrappedKey&, const WrappedKey&) = default;
};

}  // namespace vesk_crypto
