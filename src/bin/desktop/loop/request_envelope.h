// check_envelope: the checks every request line passes before its method
// runs, in this order (the first failure is CryptoError::Invalid):
//   1-3. "installation", "account" and "id" are JSON strings;
//   4.   each is a lowercase canonical UUID (installation, then account, then id);
//   5.   "storage_key" is canonical padded base64 of at most 32 bytes;
//   6.   the decoded key is exactly 32 bytes.
// On success returns the RequestContext: the ids, the base path (root joined
// with "<installation>.<account>.<id>") and the key. Other members are left to
// the method. Every decoded key buffer is wiped when released.
#pragma once

#include <filesystem>

#include "base/result.h"
#include "bin/desktop/request/request_context.h"
#include "json/value.h"

namespace vesk_crypto::host {

Result<RequestContext> check_envelope(const std::filesystem::path& root, json::JsonView request);

}  // namespace vesk_crypto::host
