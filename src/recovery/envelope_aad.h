// private to src/recovery
// envelope_aad: the associated data that binds a recovery envelope's sealed
// record and every HPKE wrap of its content key to the context and to the
// whole recipient list, in order:
//
//   "vesk/company-recovery/v1/" [context, [{"key_id":K1,"public_key":P1},…]]
//
// written by the compact record writer (no white space, key ids escaped as
// JSON strings, public keys as padded base64). Because the list is named in
// order, removing, adding or reordering a wrapped key breaks every wrap.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"
#include "records/context.h"
#include "records/recipient.h"

namespace vesk_crypto::recovery {

// The label that begins the envelope associated data; it is also the HPKE
// info string of every wrap (25 bytes).
inline constexpr std::string_view kCompanyRecoveryLabel = "vesk/company-recovery/v1/";

inline constexpr std::size_t kMaxRecipients = 10;
inline constexpr std::size_t kMaxKeyId = 128;
inline constexpr std::size_t kRecipientPublicKeySize = 32;

// Returns the associated data, or CryptoError::Invalid when a context text is
// empty or over 128 bytes, the list holds 0 or more than 10 recipients, a key
// id is empty or over 128 bytes, a public key is not 32 bytes, or a key id
// repeats an earlier one (compared as bytes, whatever the public keys).
Result<Bytes> envelope_aad(const Context& context, std::span<const Recipient> recipients);

}  // namespace vesk_crypto::recovery
