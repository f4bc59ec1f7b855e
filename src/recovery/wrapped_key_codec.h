// private to src/recovery
// Wrapped-key codec: the `hpke` value of a WrappedKey, the HPKECiphertext
// structure of RFC 9420:
//
//   struct {
//       opaque kem_output<V>;
//       opaque ciphertext<V>;
//   } HPKECiphertext;
//
// each vector behind a minimal variable-length-integer length prefix. With
// DHKEM(X25519) and AES-128-GCM over a 32-byte content key the value is 82
// bytes: 0x20, the 32-byte encapsulated key, 0x30, 48 bytes of ciphertext.
#pragma once

#include "base/bytes.h"
#include "base/result.h"

namespace vesk_crypto::recovery {

struct WrappedHpke {
  ByteView kem_output;  // views into the decoded value
  ByteView ciphertext;
};

// Encodes the two vectors; CryptoError::Invalid if a length does not fit.
Result<Bytes> encode_wrapped_hpke(ByteView kem_output, ByteView ciphertext);

// Decodes exactly two vectors with no byte left over; CryptoError::Invalid for
// a truncated value, a non-minimal length or trailing bytes.
Result<WrappedHpke> decode_wrapped_hpke(ByteView value);

}  // namespace vesk_crypto::recovery
