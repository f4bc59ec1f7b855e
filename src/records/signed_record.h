// SignedRecord: a history record signed by its sender for an audience. Written
// {"context":{…},"sender":{…},"audience":[…],"body":…,"signature":…}: a nested
// Context (strict), a nested IdentityPin (lenient), a list of texts and two
// byte fields. A strict record. The body is a message plaintext: it lives in a
// SecretBytes, wiped over its whole buffer when the record is released; the
// other fields are public.
//
// The checks (signing_bytes, verify, require_recipient) live in
// signed_record_checks.cpp; the history signing bytes are
//   "vesk/signed-history/v1/" [context, sender, [audience…], "<base64 body>"]
// in the compact writer's form (see docs/formats.md).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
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

  // Bounds that a record keeps to be signed or to verify.
  static constexpr std::size_t kMaxContextText = 128;
  static constexpr std::size_t kMaxBody = 32'768;
  static constexpr std::size_t kMaxAudience = 1'024;
  static constexpr std::size_t kMaxAccountId = 128;

  // signing_bytes: the label "vesk/signed-history/v1/" followed by the compact
  // array [context, sender, audience, base64 body], or CryptoError::Invalid when
  // a bound is broken: a context text of 0 or more than 128 bytes, a body over
  // 32,768 bytes, an audience of 0 or more than 1,024 entries, an entry of 0 or
  // more than 128 bytes, or an audience not in strictly ascending bytewise
  // order. The bytes hold the body, so they are a secret buffer.
  Result<SecretBytes> signing_bytes() const;

  // verify: the record's context and sender must equal the expected ones
  // (CryptoError::Unverified otherwise), its bounds must hold and its signature
  // must verify under the expected sender's signing key with strict Ed25519
  // (CryptoError::Invalid otherwise).
  Status verify(const Context& expected_context, const IdentityPin& expected_sender) const;

  // require_recipient: succeeds when some audience entry equals `account`
  // byte for byte; CryptoError::Unverified otherwise.
  Status require_recipient(std::string_view account) const;

  friend bool operator==(const SignedRecord&, const SignedRecord&) = default;
};

}  // namespace vesk_crypto
