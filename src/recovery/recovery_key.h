// RecoveryKey: one company recovery key, a key id (1 to 128 bytes) and a
// 32-byte seed. Its HPKE key pair (DHKEM(X25519, HKDF-SHA256)) is derived
// from the seed with DeriveKeyPair (RFC 9180 section 7.1.3) every time it is
// needed and never kept; the private key is wiped when dropped. The seed is
// the only secret and is wiped when the key is released (Key32).
#pragma once

#include <cstddef>
#include <string>

#include "base/bytes.h"
#include "base/limits.h"
#include "base/result.h"
#include "base/secret.h"
#include "records/context.h"
#include "records/identity_pin.h"
#include "records/recipient.h"
#include "records/signed_record.h"

namespace vesk_crypto::recovery {

class RecoveryKey {
 public:
  // Largest envelope text that decrypt reads.
  static constexpr std::size_t kMaxEnvelopeText = kMaxBlob;

  // Takes both arguments. CryptoError::Invalid for a key id of 0 or more than
  // 128 bytes; the seed argument is wiped on that path too.
  static Result<RecoveryKey> from_seed(std::string key_id, Key32 seed);

  // The key's Recipient: a copy of the key id and the 32-byte public key;
  // CryptoError::Invalid if the key pair cannot be derived.
  Result<Recipient> recipient() const;

  // Opens a recovery envelope addressed to this key and returns the history
  // record inside, checked against the expected context and sender.
  //   CryptoError::Invalid: text over 2,097,152 bytes, not an Envelope,
  //     version not 1, context other than the expected one, recipient list
  //     refused by envelope_aad, key derivation, `hpke` decoding, HPKE open,
  //     content key length, seal open, plaintext over 262,144 bytes, record
  //     reading, a broken record bound or a bad record signature;
  //   CryptoError::Unverified: no wrapped key for this key id and public key,
  //     or a record whose context or sender differs from the expected one.
  // The private key, the content key and the plaintext are wiped on every path.
  Result<SignedRecord> decrypt(ByteView envelope_text, const Context& expected_context,
                               const IdentityPin& expected_sender) const;

  const std::string& key_id() const { return key_id_; }

 private:
  RecoveryKey(std::string key_id, const Key32& seed) : key_id_(std::move(key_id)), seed_(seed) {}

  std::string key_id_;
  Key32 seed_;
};

}  // namespace vesk_crypto::recovery
