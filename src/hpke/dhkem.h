// DHKEM(X25519, HKDF-SHA256), KEM id 0x0020 (RFC 9180 section 4.1): Encap and
// Decap of the base mode. DeriveKeyPair is declared in hpke/hpke.h.
#pragma once

#include <cstdint>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"
#include "hpke/hpke.h"

namespace vesk_crypto::hpke {

inline constexpr std::size_t kSharedSecretSize = 32;  // Nsecret

// suite_id = concat("KEM", I2OSP(kem_id, 2)), used inside the KEM.
ByteView kem_suite_id();

struct Encapsulation {
  SecretBytes shared_secret;
  Bytes enc;  // SerializePublicKey(pkE)
};

// Encap(pkR) with the given ephemeral key pair (skE, pkE). The ephemeral
// public key must be the one of its private key. CryptoError::Invalid for
// keys of the wrong size, a mismatched ephemeral pair or a refused DH.
Result<Encapsulation> encap_with_ephemeral(ByteView recipient_public_key, const KeyPair& ephemeral);

// Decap(enc, skR); CryptoError::Invalid for an enc or key of the wrong size or
// a refused DH (an all-zero shared secret).
Result<SecretBytes> decap(ByteView enc, const SecretBytes& recipient_private_key);

}  // namespace vesk_crypto::hpke
