// check_expected_init: parses a recovery action statement and checks it against
// what the front end expects ("expectedInit"); shared by "signRecoveryAction"
// and the messaging operation "proof". CryptoError::Invalid on any mismatch.
#pragma once

#include <string_view>

#include "base/bytes.h"
#include "base/result.h"
#include "json/parsed.h"
#include "json/view.h"

namespace vesk_crypto::host {

Result<json::ParsedJson> check_expected_init(std::string_view installation, ByteView statement,
                                             json::JsonView expected);

}  // namespace vesk_crypto::host
