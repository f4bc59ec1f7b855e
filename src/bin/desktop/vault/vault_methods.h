// The vault methods of the request protocol: "createRecoveryVault",
// "openRecoveryVault" and "openMessagingDevice". Each opens what it needs for
// this request only and returns the reply's "result" value or a CryptoError.
#pragma once

#include "base/result.h"
#include "bin/desktop/request/request_context.h"
#include "json/value.h"

namespace vesk_crypto::host {

// Creates the vault and its file; CryptoError::Unavailable when the file
// exists already (it is left untouched). Replies with the vault description.
Result<json::JsonValue> create_recovery_vault(const RequestContext& context);

// Restores the vault from its file and replies with its description.
Result<json::JsonValue> open_recovery_vault(const RequestContext& context);

// With "create" JSON true: creates the vault file, then the database file.
// Otherwise opens both. A vault created before a failing database step stays.
// Replies with the vault's "encryption_public_key" and the messaging device's
// own "signing_public_key" (not the vault's).
Result<json::JsonValue> open_messaging_device(const RequestContext& context, json::JsonView request);

}  // namespace vesk_crypto::host
