// Limits shared by several layers.
#pragma once

#include <cstddef>

namespace vesk_crypto {

// The largest blob any input may carry: an MLS message, Welcome or key
// package, a recovery envelope's text, a transfer's blob (2 MiB). The host's
// byte fields and the records' encoded fields are bounded by it too.
inline constexpr std::size_t kMaxBlob = 2'097'152;

}  // namespace vesk_crypto
