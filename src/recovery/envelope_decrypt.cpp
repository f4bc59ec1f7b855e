// RecoveryKey::decrypt: opening a recovery envelope with one recovery key.
// The checks run in a fixed order: the envelope's size, shape, version and
// context come before any key material is used.
#include <utility>
#include <vector>

#include "base/seal.h"
#include "hpke/hpke.h"
#include "recovery/envelope_aad.h"
#include "recovery/envelope_encrypt.h"
#include "recovery/recovery_key.h"
#include "recovery/wrapped_key_codec.h"
#include "records/envelope.h"

namespace vesk_crypto::recovery {

Result<SignedRecord> RecoveryKey::decrypt(ByteView envelope_text, const Context& expected_context,
                                          const IdentityPin& expected_sender) const {
  // Bounded before it is read.
  if (envelope_text.size() > kMaxEnvelopeText) return CryptoError::Invalid;
  // One whole Envelope text.
  Result<Envelope> envelope = Envelope::from_json(envelope_text);
  if (!envelope.ok()) return CryptoError::Invalid;
  // Version 1, and the context that the caller expects.
  if (envelope->version != 1 || !(envelope->context == expected_context)) return CryptoError::Invalid;
  // The associated data names the expected context and the recipients of
  //    the wrapped keys in their order.
  std::vector<Recipient> named;
  named.reserve(envelope->recipients.size());
  for (const WrappedKey& wrapped : envelope->recipients) named.push_back(wrapped.recipient);
  Result<Bytes> aad = envelope_aad(expected_context, named);
  if (!aad.ok()) return CryptoError::Invalid;
  // This key's own recipient entry.
  Result<Recipient> own = recipient();
  if (!own.ok()) return own.error();
  // The first wrapped key for this key id and public key.
  const WrappedKey* mine = nullptr;
  for (const WrappedKey& wrapped : envelope->recipients) {
    if (wrapped.recipient.key_id == own->key_id && equal_bytes(wrapped.recipient.public_key, own->public_key)) {
      mine = &wrapped;
      break;
    }
  }
  if (mine == nullptr) return CryptoError::Unverified;
  // The private key, wiped when `pair` is released.
  Result<hpke::KeyPair> pair = hpke::derive_key_pair(seed_.view());
  if (!pair.ok()) return CryptoError::Invalid;
  // Kem_output and ciphertext, nothing left over.
  Result<WrappedHpke> hpke_value = decode_wrapped_hpke(mine->hpke);
  if (!hpke_value.ok()) return CryptoError::Invalid;
  // OpenBase(enc, skR, info, aad, ct).
  Result<SecretBytes> opened = hpke::open_base(hpke_value->kem_output, pair->private_key,
                                               as_bytes(kCompanyRecoveryLabel), *aad, hpke_value->ciphertext);
  if (!opened.ok()) return CryptoError::Invalid;
  // A 32-byte content key.
  Key32 content_key;
  if (!Key32::from_view(view_of(*opened), content_key)) return CryptoError::Invalid;
  // The record text, under the content key and the same associated data.
  Result<SecretBytes> plaintext = open(content_key, *aad, envelope->ciphertext);
  if (!plaintext.ok()) return plaintext.error();
  // Bounded before it is read.
  if (plaintext->size() > kMaxRecordText) return CryptoError::Invalid;
  // One whole SignedRecord text.
  Result<SignedRecord> record = SignedRecord::from_json(view_of(*plaintext));
  if (!record.ok()) return CryptoError::Invalid;
  // Signed by the expected sender for the expected context.
  VESK_TRY(record->verify(expected_context, expected_sender));
  return record;
}

}  // namespace vesk_crypto::recovery
