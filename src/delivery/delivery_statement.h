// Delivery statements: the check that ties a statement to the identity label
// of the device that signs it, the delivery signing bytes, and signing and
// verification.
//
// The statement is the front end's JSON text (records/statement.h), signed
// exactly as received: the delivery signing bytes are "vesk/delivery/v1", one
// NUL byte, then the payload bytes.
#pragma once

#include <cstddef>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"
#include "records/identity_pin.h"
#include "records/statement.h"

namespace vesk_crypto::delivery {

inline constexpr std::size_t kMaxStatementPayload = 131'072;
inline constexpr std::size_t kMaxPackages = 1'024;

// check_statement, in this order:
//   payload over 131,072 bytes, not one whole Statement text, or a label that
//     is not UTF-8: CryptoError::Invalid;
//   a label other than six pieces "vesk"/"mls"/"v1"/installation/account/
//     device, or whose installation or device piece differs from the
//     statement's (the account piece is not compared): CryptoError::Unverified;
//   more than 1,024 packages, or a kind other than "edit", "message",
//     "commit", "reaction", "bootstrap": CryptoError::Unverified.
Result<Statement> check_statement(ByteView payload, ByteView identity_label);

// The 17-byte label with its NUL, then the payload.
Bytes delivery_signing_bytes(ByteView payload);

// The signing core of Device::sign_delivery: check_statement against the
// device's own identity label (its failure is returned, so a device cannot
// sign for another device), then the 64-byte signature over the delivery
// signing bytes with the device's Ed25519 seed (CryptoError::Invalid if
// signing fails).
Result<Bytes> sign_statement(const SecretBytes& signing_seed, ByteView own_identity_label, ByteView payload);

// verify_delivery: check_statement against the sender's credential (its code
// is returned); the statement's "ciphertext" and "welcome" must be the
// lowercase hexadecimal SHA-256 of the delivered blobs, and the signature must
// verify under the sender's signing key (CryptoError::Invalid otherwise).
// The arguments are handed over and released on return.
Status verify_delivery(IdentityPin sender, Bytes payload, Bytes signature, Bytes ciphertext, Bytes welcome);

}  // namespace vesk_crypto::delivery
