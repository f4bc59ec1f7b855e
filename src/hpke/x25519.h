// private to src/hpke
// X25519 (RFC 7748): the Diffie-Hellman group of DHKEM(X25519, HKDF-SHA256).
// Keys are raw 32-byte strings; private keys are clamped inside the scalar
// multiplication, so any 32 bytes are a private key. Each function is exactly
// one scalar multiplication, done by libsodium: measured here it matches
// OpenSSL's, without the public-key computation OpenSSL adds whenever a raw
// private key is loaded. This file is the only place that names the library.
#pragma once

#include <cstddef>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"

namespace vesk_crypto::hpke {

inline constexpr std::size_t kX25519KeySize = 32;

// pk(sk): the public key of a 32-byte private key (base-point
// multiplication); CryptoError::Invalid for another size.
Result<Bytes> x25519_public_key(ByteView private_key);

// DH(sk, pk): the 32-byte shared secret. CryptoError::Invalid for keys of the
// wrong size or an all-zero result (a small-order peer key; RFC 7748 section
// 6.1 and RFC 9180 section 7.1.4 require refusing it).
Result<SecretBytes> x25519(ByteView private_key, ByteView peer_public_key);

}  // namespace vesk_crypto::hpke
