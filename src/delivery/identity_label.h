// Identity labels: a device's credential identity "vesk/mls/v1/<installation>/
// <account>/<device>" and a vault's "vesk/recovery/v1/<installation>/<account>/
// <id>". split_identity_label checks that the label is valid UTF-8 and splits
// it on every "/" (empty pieces count, so a trailing "/" adds an empty piece).
// Used by the delivery statement check and the custodian enrollment check.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "base/bytes.h"

namespace vesk_crypto::delivery {

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above
// U+10FFFF.
bool is_valid_utf8(ByteView bytes);

// The pieces of the label as views into it, or nullopt when the label is not
// valid UTF-8.
std::optional<std::vector<std::string_view>> split_identity_label(ByteView label);

}  // namespace vesk_crypto::delivery
