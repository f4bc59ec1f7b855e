// private to src/client
// vault_aad: the associated data of a sealed recovery vault,
//
//   "vesk/recovery-vault/v1/" [id, [label bytes in decimal]]
//
// with the id as a compactly escaped JSON string and the label as a JSON
// array of its byte values; for the id x and the label "ab":
//   vesk/recovery-vault/v1/["x",[97,98]]
// A vault sealed for one id and label opens only for the same two.
#pragma once

#include <string_view>

#include "base/bytes.h"

namespace vesk_crypto::client {

inline constexpr std::string_view kRecoveryVaultLabel = "vesk/recovery-vault/v1/";

Bytes vault_aad(std::string_view id, ByteView label);

}  // namespace vesk_crypto::client
