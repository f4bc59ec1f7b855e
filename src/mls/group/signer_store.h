// signer_store.h: the device's signature key pair (Ed25519, scheme 0x0807) as
// an entry of the KeyValueStore, so that a device rebuilt from its entries can
// read it back by its public key and scheme.
//
// Entry: key "signer" || uint16 scheme || public key; value
//   struct { uint8 format = 1; opaque private_key<V>; }   (the 32-byte seed)
#pragma once

#include <cstdint>

#include "base/bytes.h"
#include "base/result.h"
#include "mls/crypto/crypto.h"
#include "mls/group/key_value_store.h"
#include "mls/wire/types.h"

namespace vesk_crypto::mls {

// Writes (or rewrites) the pair's entry. CryptoError::Unavailable for a
// poisoned store, CryptoError::Invalid for a pair that does not encode.
Status store_signer(KeyValueStore& store, const SignatureKeyPair& signer);

// Reads the pair whose public key is `public_key`. CryptoError::Unavailable
// when the entry is missing (or the store poisoned, or the scheme is not
// Ed25519); CryptoError::Invalid when the value does not decode or its seed
// does not give that public key.
Result<SignatureKeyPair> load_signer(const KeyValueStore& store, ByteView public_key,
                                     std::uint16_t scheme = kSignatureSchemeEd25519);

// The same for a store whose entries are known to be this program's own (a
// device rebuilt from its authenticated records): the seed is taken with the
// public key it is filed under, without recomputing that key from the seed,
// which is the costly part of reading a signer. CryptoError::Invalid only when
// the value does not decode or the seed is not 32 bytes.
Result<SignatureKeyPair> load_own_signer(const KeyValueStore& store, ByteView public_key,
                                         std::uint16_t scheme = kSignatureSchemeEd25519);

}  // namespace vesk_crypto::mls
