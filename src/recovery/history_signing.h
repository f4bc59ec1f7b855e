// sign_history_record: the signing core of a device's history records.
//
// The device (Device::sign_history) calls it with its own Ed25519 seed and
// IdentityPin. The audience is sorted bytewise (stable) and repeats removed,
// so "b","a","b" is signed as "a","b"; then the record's bounds are checked by
// SignedRecord::signing_bytes and the signing bytes are signed.
//
// Returns the signed record, or CryptoError::Invalid for a broken bound (an
// empty or over-long audience after sorting, an entry or context text of 0 or
// more than 128 bytes, a body over 32,768 bytes) or a signing failure. The
// signing bytes (they hold the body) are wiped on every path.
#pragma once

#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/ed25519.h"
#include "base/result.h"
#include "base/secret.h"
#include "records/context.h"
#include "records/identity_pin.h"
#include "records/signed_record.h"

namespace vesk_crypto::recovery {

Result<SignedRecord> sign_history_record(const SecretBytes& signing_seed, const IdentityPin& own_identity,
                                         Context context, std::vector<std::string> audience, ByteView body);
// The same with the seed already expanded (a device signs every message it
// sends, and expanding the seed costs a base-point multiplication).
Result<SignedRecord> sign_history_record(const ed25519::SigningKey& signing_key, const IdentityPin& own_identity,
                                         Context context, std::vector<std::string> audience, ByteView body);

// Sorts account ids in ascending bytewise order and removes repeats.
void sort_audience(std::vector<std::string>& audience);

}  // namespace vesk_crypto::recovery
