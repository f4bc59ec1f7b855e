// SignedRecord: a history record signed by its sender for an audience. Written
// {"context":{…},"sender":{…},"audience":[…],"body":…,"signature":…}: a nested
// Context (strict), a nested IdentityPin (lenient), a list of texts and two
// byte fields. A strict record. The body is a message plaintext: it lives in a
// SecretBytes, wiped over its whole buffer when the record is released; the
// other fields are public.
#pragma once

#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"
#include "records/context.h"
#include "records/identity_pin.h"

namespace vesk_crypto {

struct SignedRecord {
  Context context;
  IdentityPin sender;
  std::vector<std::string> audience;  // account ids
  SecretBytes body;
  Bytes signature;  // Ed25519, 64 bytes where it is signed

  static Result<SignedRecord> deserialize(json::RecordReader& reader);
  static Result<SignedRecord> from_json(ByteView text);

  void serialize(json::RecordWriter& writer) const;

  friend bool operator==(const SignedRecord&, const SignedRecord&) = default;
};

}  // namespace vesk_crypto
