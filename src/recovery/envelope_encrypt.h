// recovery::encrypt: encrypts one signed history record for up to ten company
// recovery keys, and same_recipients, which compares two recipient lists.
//
// A fresh 32-byte content key seals the record's JSON text (AES-256-GCM, see
// base/seal.h) and is wrapped to every recipient with single-shot HPKE base
// mode (DHKEM(X25519, HKDF-SHA256), HKDF-SHA256, AES-128-GCM) under the info
// string "vesk/company-recovery/v1/". The seal and every wrap use the
// envelope associated data (recovery/envelope_aad.h).
#pragma once

#include <cstddef>
#include <span>

#include "base/bytes.h"
#include "base/result.h"
#include "records/recipient.h"
#include "records/signed_record.h"

namespace vesk_crypto::recovery {

// Largest record JSON text that an envelope carries, on both sides.
inline constexpr std::size_t kMaxRecordText = 262'144;

// Returns the envelope's compact JSON text
//   {"version":1,"context":{…},"recipients":[{"recipient":{…},"hpke":…},…],"ciphertext":…}
// with one wrapped key per recipient in list order. Fails with the code of
// SignedRecord::verify when the record does not verify against its own
// context and sender; with CryptoError::Invalid when the recipient list is
// refused by envelope_aad, the record text is over 262,144 bytes, or HPKE or
// the encoding fails; with random_key's code when the random source fails.
// The content key and the record text are wiped on every path.
Result<Bytes> encrypt(const SignedRecord& record, std::span<const Recipient> recipients);

// True when both lists hold the same recipients at the same positions (key id
// and public key compared as bytes). Order matters. Lists of different
// lengths are never the same.
bool same_recipients(std::span<const Recipient> first, std::span<const Recipient> second);

}  // namespace vesk_crypto::recovery
