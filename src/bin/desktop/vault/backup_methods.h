// The backup methods of the request protocol: "createRecoveryBackup" hands
// out the vault sealed under a fresh unlock key, "restoreRecoveryBackup"
// takes it back.
//
// Backup document (a JSON object; handed out as its compact JSON text):
//   {"account", "installation", "key_id": the device's ids,
//    "sealed": base64 of the vault sealed with the unlock key,
//    "version": 1}
// Unlock code: the 32-byte unlock key as 64 lowercase hexadecimal digits.
// Given back, spaces and hyphens anywhere are ignored and upper case is
// accepted.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/secret.h"
#include "bin/desktop/request/request_context.h"
#include "json/value.h"

namespace vesk_crypto::host {

// Bound on the decoded "sealed" member of a backup document.
inline constexpr std::size_t kMaxBackupSealed = 524'288;

// Replies {"document": the document's compact JSON text, "unlock_code": 64
// hex digits}. The vault file is only read. The unlock key is wiped.
Result<json::JsonValue> create_recovery_backup(const RequestContext& context);

// Restores the vault of request "document" with request "code"; with
// "persist" JSON true it is also sealed under the request's storage key and
// written as a new vault file. Replies with the vault description. Every
// fault of the document or code form is CryptoError::Invalid; a vault file
// that exists when persisting is CryptoError::Unavailable.
Result<json::JsonValue> restore_recovery_backup(const RequestContext& context, json::JsonView request);

// The text without any space (U+0020) or hyphen-minus (U+002D).
SecretBytes normalize_unlock_code(std::string_view text);

}  // namespace vesk_crypto::host
