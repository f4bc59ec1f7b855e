// HKDF-SHA256 (RFC 5869) and HPKE's labelled forms of it (RFC 9180 section 4).
// The primitives that HPKE and the MLS suite operations share: HMAC-SHA256,
// Extract, Expand, LabeledExtract and LabeledExpand. Outputs are secrets and
// live in SecretBytes.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"

namespace vesk_crypto::hpke {

inline constexpr std::size_t kHashSize = 32;  // Nh of HKDF-SHA256
// RFC 5869: Expand gives at most 255 * HashLen bytes.
inline constexpr std::size_t kMaxExpandLength = 255 * kHashSize;

// HMAC-SHA256(key, data). An empty key is allowed (HMAC pads it with zeros).
SecretBytes hmac_sha256(ByteView key, ByteView data);

// HKDF-Extract(salt, IKM) = HMAC-Hash(salt, IKM). An empty salt acts as Nh zero
// bytes, as RFC 5869 says.
SecretBytes hkdf_extract(ByteView salt, ByteView ikm);

// HKDF-Expand(PRK, info, L); CryptoError::Invalid when L > 255 * Nh.
Result<SecretBytes> hkdf_expand(ByteView prk, ByteView info, std::size_t length);

// LabeledExtract(salt, label, ikm) = Extract(salt, "HPKE-v1" || suite_id || label || ikm)
SecretBytes labeled_extract(ByteView suite_id, ByteView salt, std::string_view label, ByteView ikm);

// LabeledExpand(prk, label, info, L) =
//   Expand(prk, I2OSP(L, 2) || "HPKE-v1" || suite_id || label || info, L)
// CryptoError::Invalid when L does not fit two bytes or exceeds 255 * Nh.
Result<SecretBytes> labeled_expand(ByteView suite_id, ByteView prk, std::string_view label, ByteView info,
                                   std::size_t length);

}  // namespace vesk_crypto::hpke
