#include "recovery/recovery_key.h"

#include <utility>

#include "hpke/hpke.h"
#include "recovery/envelope_aad.h"

namespace vesk_crypto::recovery {

Result<RecoveryKey> RecoveryKey::from_seed(std::string key_id, Key32 seed) {
  // `seed` is wiped by its destructor on both paths; the key keeps a copy.
  if (key_id.empty() || key_id.size() > kMaxKeyId) return CryptoError::Invalid;
  return RecoveryKey(std::move(key_id), seed);
}

Result<Recipient> RecoveryKey::recipient() const {
  // DeriveKeyPair(seed); the private key is wiped when the pair is released.
  Result<hpke::KeyPair> pair = hpke::derive_key_pair(seed_.view());
  if (!pair.ok()) return CryptoError::Invalid;
  return Recipient{key_id_, std::move(pair->public_key)};
}

}  // namespace vesk_crypto::recovery
