// The methods that use the request's recovery vault as a signer:
// "signCustodianEnrollment", "signRecoveryAction" and "rewrapHistory". Each
// reads its members in a fixed order, and that order decides which code a bad
// request sees (noted at each method). Every failed reader, parse or
// comparison here is CryptoError::Invalid; the vault's own failures keep
// their codes.
#pragma once

#include "base/result.h"
#include "bin/desktop/request/request_context.h"
#include "json/value.h"

namespace vesk_crypto::host {

// Opens the vault first, then reads "statement" (base64, at most 8,192
// bytes): a missing vault answers CryptoError::Unavailable whatever the
// statement. Replies with the enrollment signature in base64.
Result<json::JsonValue> sign_custodian_enrollment(const RequestContext& context, json::JsonView request);

// Checks "statement" against "expectedInit" before it opens the vault, then
// compares the action with the vault: a device's own "proved" or "completed"
// action must name this account, this device and the vault's two keys (as the
// vault description writes them); any other action must name this device as
// its "custodian_key". Signs the statement bytes exactly as received.
Result<json::JsonValue> sign_recovery_action(const RequestContext& context, json::JsonView request);

// A custodian's vault re-encrypts an archived history envelope for a new
// device and signs the transfer. Opens its own vault first and the source
// vault (same installation and account, id "sourceKeyId", key
// "source_storage_key" from the top level of the request) only after every
// payload member but "targetId", "targetKey" and the approval's "user" was
// checked. Replies {"ciphertext", "signature"} in base64.
Result<json::JsonValue> rewrap_history(const RequestContext& context, json::JsonView request);

}  // namespace vesk_crypto::host
