/*
 * Builds and signs history records: the audience is normalized, the record is filled in, and its
 * signing bytes are signed with Ed25519; the seed overload expands the key and then delegates.
 */
#include "recovery/history_signing.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "base/ed25519.h"

namespace vesk_crypto::recovery {

void sort_audience(std::vector<std::string>& audience) {
  // std::string compares as unsigned bytes, the shorter first on a tie.
  std::stable_sort(audience.begin(), audience.end());
  // std::unique drops only adjacent repeats, so it relies on the sort just before it; "b","a","b"
  // becomes "a","b".
  audience.erase(std::unique(audience.begin(), audience.end()), audience.end());
}

Result<SignedRecord> sign_history_record(const ed25519::SigningKey& signing_key, const IdentityPin& own_identity,
                                         Context context, std::vector<std::string> audience, ByteView body) {
  // Sorting comes before signing_bytes, so the stored audience and the signed bytes agree.
  sort_audience(audience);

  SignedRecord record;
  record.context = std::move(context);
  record.sender = own_identity;
  record.audience = std::move(audience);
  // The body is copied into a secret buffer; the caller's view is not kept.
  record.body = secret_copy(body);

  // signing_bytes also enforces the record's bounds, so an over-long body or a bad audience fails
  // here with its own code, before any signing.
  Result<SecretBytes> bytes = record.signing_bytes();
  if (!bytes.ok()) return bytes.error();
  Result<Bytes> signature = signing_key.sign(view_of(*bytes));
  // Any signing failure is reported as Invalid, not as the signer's own code.
  if (!signature.ok()) return CryptoError::Invalid;
  record.signature = std::move(signature).value();
  return record;
}

Result<SignedRecord> sign_history_record(const SecretBytes& signing_seed, const IdentityPin& own_identity,
                                         Context context, std::vector<std::string> audience, ByteView body) {
  // A seed that does not give a key is reported as Invalid.
  Result<ed25519::SigningKey> key = ed25519::SigningKey::from_seed(view_of(signing_seed));
  if (!key.ok()) return CryptoError::Invalid;
  return sign_history_record(*key, own_identity, std::move(context), std::move(audience), body);
}

}  // namespace vesk_crypto::recovery
