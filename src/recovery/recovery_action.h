// Recovery actions: the form a recovery action payload must have, its signing
// bytes, and signing and verification.
//
// A recovery action is the front end's JSON text, kept and signed exactly as
// received: at most 8,192 bytes, one whole JSON value (white space may follow)
// that is an object with exactly these ten keys (a repeated key counts once
// and keeps its later value):
//   "installation", "request", "user", "device", "encryption_public_key",
//   "signing_public_key", "reason", "expires_at": non-empty strings;
//   "action": "proved", "completed", "approved" or "rejected";
//   "custodian_key": null for "proved" and "completed", a non-empty string
//   for "approved" and "rejected".
//
// Action signing bytes: "vesk/recovery-action/v1", one NUL byte, the payload.
// Every failure here is CryptoError::Invalid.
#pragma once

#include <cstddef>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"
#include "json/parsed.h"
#include "json/view.h"
#include "records/identity_pin.h"

namespace vesk_crypto::recovery {

inline constexpr std::size_t kMaxActionPayload = 8'192;

// check_action: nothing, or CryptoError::Invalid for a payload that breaks a
// rule above.
Status check_action(ByteView payload);

// The checked action as a JSON object, for callers that read its values
// (the transfer checks read "action").
Result<json::ParsedJson> read_checked_action(ByteView payload);

// Rules 3 to 5 above on a payload already read as one JSON value.
Status check_action_value(json::JsonView value);
// The 24-byte label with its NUL, then the payload.
Bytes action_signing_bytes(ByteView payload);

// The signing core of Device::sign_recovery_action: checks the payload, then
// signs its signing bytes with the device's Ed25519 seed. Returns the 64-byte
// signature, or CryptoError::Invalid.
Result<Bytes> sign_recovery_action(const SecretBytes& signing_seed, ByteView payload);

// verify_action: checks the payload, then verifies the signature over its
// signing bytes with the signer's signing key (strict Ed25519; the credential
// plays no part). CryptoError::Invalid on any failure.
Status verify_action(const IdentityPin& signer, ByteView payload, ByteView signature);

// The host's entry point: verify_action over arguments it hands over.
Status verify_recovery_action(IdentityPin signer, Bytes payload, Bytes signature);
// verify_action for a caller that has already read the payload as JSON
// (`parsed` must be parse_json(payload)): the same outcome without a second
// reading. The signer is given by its signing key alone.
Status verify_parsed_action(ByteView signing_key, ByteView payload, json::JsonView parsed,
                            ByteView signature);

}  // namespace vesk_crypto::recovery
