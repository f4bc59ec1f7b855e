// private to src/mls
// The GroupInfo signature (RFC 9420 section 12.4.3): SignWithLabel and
// VerifyWithLabel over the GroupInfoTBS encoding (wire/messages.h) with the
// "GroupInfoTBS" label.
#pragma once

#include "base/bytes.h"
#include "base/result.h"
#include "mls/crypto/crypto.h"
#include "mls/wire/messages.h"

namespace vesk_crypto::mls {

// Sets info.signature = SignWithLabel(private_key, "GroupInfoTBS", GroupInfoTBS).
Status sign_group_info(GroupInfo& info, SigningKeyRef signing_key);
// VerifyWithLabel over the GroupInfoTBS with the signer's public key (taken by
// the caller from the leaf at info.signer). CryptoError::Invalid when the
// signature does not verify.
Status verify_group_info(const GroupInfo& info, ByteView signature_public_key);

}  // namespace vesk_crypto::mls
