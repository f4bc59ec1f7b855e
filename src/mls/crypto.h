// Suite operations of cipher suite 0x0001 (RFC 9420 section 5):
// SHA-256, HKDF-SHA256, HMAC-SHA256, AES-128-GCM, Ed25519 and HPKE, wrapped in
// the labelled constructions MLS defines (ExpandWithLabel, DeriveSecret,
// DeriveTreeSecret, RefHash, SignWithLabel, VerifyWithLabel, EncryptWithLabel,
// DecryptWithLabel). Labels are passed without the "MLS 1.0 " prefix; the
// functions add it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"
#include "hpke/hpke.h"
#include "mls/tls_codec.h"

namespace vesk_crypto::mls {

inline constexpr std::size_t kHashSize = 32;        // Nh of SHA-256 / HKDF-SHA256
inline constexpr std::size_t kAeadKeySize = 16;     // AES-128-GCM
inline constexpr std::size_t kAeadNonceSize = 12;
inline constexpr std::size_t kAeadTagSize = 16;
inline constexpr std::size_t kSignaturePublicKeySize = 32;  // Ed25519
inline constexpr std::size_t kSignatureSize = 64;
inline constexpr std::size_t kHpkePublicKeySize = 32;  // X25519

// Hash
Bytes hash(ByteView data);

// KDF
SecretBytes kdf_extract(ByteView salt, ByteView ikm);
Result<SecretBytes> kdf_expand(ByteView prk, ByteView info, std::size_t length);
// ExpandWithLabel(Secret, Label, Context, Length) = KDF.Expand(Secret, KDFLabel, Length)
Result<SecretBytes> expand_with_label(ByteView secret, std::string_view label, ByteView context, std::size_t length);
// DeriveSecret(Secret, Label) = ExpandWithLabel(Secret, Label, "", Nh)
Result<SecretBytes> derive_secret(ByteView secret, std::string_view label);
// DeriveTreeSecret(Secret, Label, Generation, Length): the generation as uint32 context.
Result<SecretBytes> derive_tree_secret(ByteView secret, std::string_view label, std::uint32_t generation,
                                       std::size_t length);

// RefHash(label, value) = Hash(RefHashInput); the label is used as given.
Bytes ref_hash(std::string_view label, ByteView value);
Bytes make_key_package_ref(ByteView encoded_key_package);
Bytes make_proposal_ref(ByteView encoded_authenticated_content);

// MAC (HMAC-SHA256)
Bytes mac(ByteView key, ByteView data);
// Constant-time comparison of two byte strings of equal length.
bool equal_constant_time(ByteView a, ByteView b);

// AEAD (AES-128-GCM); the ciphertext carries its tag at the end.
Result<Bytes> aead_seal(ByteView key, ByteView nonce, ByteView aad, ByteView plaintext);
Result<SecretBytes> aead_open(ByteView key, ByteView nonce, ByteView aad, ByteView ciphertext);

// Signatures (Ed25519, scheme 0x0807). The private key is the 32-byte seed.
struct SignatureKeyPair {
  SecretBytes private_key;
  Bytes public_key;
};
Result<SignatureKeyPair> generate_signature_key_pair();
// The key pair of a 32-byte Ed25519 seed (for loading stored keys and tests).
Result<SignatureKeyPair> signature_key_pair_from_seed(ByteView seed);
// Plain Ed25519 over a message (no MLS label); used by the system's own signed formats.
Result<Bytes> sign_raw(const SecretBytes& private_key, ByteView message);
// Strict verification: cofactorless equation, small-order public keys and
// signature points refused (libsodium).
bool verify_raw(ByteView public_key, ByteView message, ByteView signature);
// SignWithLabel / VerifyWithLabel over SignContent { label<V>, content<V> }.
Result<Bytes> sign_with_label(const SecretBytes& private_key, std::string_view label, ByteView content);
bool verify_with_label(ByteView public_key, std::string_view label, ByteView content, ByteView signature);

// Public-key encryption: EncryptWithLabel / DecryptWithLabel over
// EncryptContext { label<V>, context<V> } as HPKE info, empty aad.
struct HpkeCiphertext {
  Bytes kem_output;
  Bytes ciphertext;
  bool operator==(const HpkeCiphertext&) const = default;
};
void write(TlsWriter& writer, const HpkeCiphertext& ciphertext);
bool read(TlsReader& reader, HpkeCiphertext& ciphertext);
Result<HpkeCiphertext> encrypt_with_label(ByteView public_key, std::string_view label, ByteView context,
                                          ByteView plaintext);
Result<SecretBytes> decrypt_with_label(const SecretBytes& private_key, std::string_view label, ByteView context,
                                       ByteView kem_output, ByteView ciphertext);

// DeriveKeyPair of the suite's KEM (HPKE DHKEM(X25519, HKDF-SHA256)).
Result<hpke::KeyPair> derive_hpke_key_pair(ByteView ikm);

}  // namespace vesk_crypto::mls
