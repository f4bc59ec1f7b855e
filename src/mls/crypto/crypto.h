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
#include "base/ed25519.h"
#include "base/result.h"
#include "base/secret.h"
#include "hpke/hpke.h"
#include "mls/wire/codec.h"
#include "mls/wire/types.h"

namespace vesk_crypto::mls {

inline constexpr std::size_t kHashSize = 32;        // Nh of SHA-256 / HKDF-SHA256
inline constexpr std::size_t kAeadKeySize = 16;     // AES-128-GCM
inline constexpr std::size_t kAeadNonceSize = 12;
inline constexpr std::size_t kAeadTagSize = 16;
inline constexpr std::size_t kSignaturePublicKeySize = 32;  // Ed25519
inline constexpr std::size_t kHpkePublicKeySize = 32;  // X25519

// Hash
Bytes hash(ByteView data);

// KDF
SecretBytes kdf_extract(ByteView salt, ByteView ikm);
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
// generate_signature_key_pair and signature_key_pair_from_seed also keep the
// seed expanded for signing (signing_key), so that a signer's signatures skip
// that step; a pair assembled by hand may leave it empty.
struct SignatureKeyPair {
  SecretBytes private_key;
  Bytes public_key;
  ed25519::SigningKey signing_key;
};
Result<SignatureKeyPair> generate_signature_key_pair();
// The key pair of a 32-byte Ed25519 seed (for loading stored keys and tests).
Result<SignatureKeyPair> signature_key_pair_from_seed(ByteView seed);
// The key pair of a stored seed and the public key it was stored under,
// taken as they are (ed25519::SigningKey::from_stored_pair): no base-point
// multiplication, no check that the key is the seed's.
Result<SignatureKeyPair> signature_key_pair_from_stored(ByteView seed, ByteView public_key);

// SigningKeyRef: the key a signing function signs with, borrowed for the
// call. Made from a SignatureKeyPair, it signs with the pair's expanded key
// when that key is the expansion of the pair's seed; made from a bare seed
// (or from a pair without it), it expands the seed for each signature.
class SigningKeyRef {
 public:
  SigningKeyRef(const SignatureKeyPair& pair)  // NOLINT: implicit, signers pass their pair
      : seed_(&pair.private_key), expanded_(&pair.signing_key) {}
  SigningKeyRef(const SecretBytes& seed)  // NOLINT: implicit, callers holding only a seed
      : seed_(&seed) {}

  // A 64-byte Ed25519 signature; CryptoError::Invalid for a seed that is not 32 bytes.
  Result<Bytes> sign(ByteView message) const;

 private:
  const SecretBytes* seed_;
  const ed25519::SigningKey* expanded_ = nullptr;
};

// Plain Ed25519 over a message (no MLS label); used by the system's own signed formats.
Result<Bytes> sign_raw(SigningKeyRef private_key, ByteView message);
// Strict verification: cofactorless equation, small-order public keys and
// signature points refused (libsodium).
bool verify_raw(ByteView public_key, ByteView message, ByteView signature);
// SignWithLabel / VerifyWithLabel over SignContent { label<V>, content<V> }.
Result<Bytes> sign_with_label(SigningKeyRef private_key, std::string_view label, ByteView content);
bool verify_with_label(ByteView public_key, std::string_view label, ByteView content, ByteView signature);

// Public-key encryption: EncryptWithLabel / DecryptWithLabel over
// EncryptContext { label<V>, context<V> } as HPKE info, empty aad. The
// ciphertext is an HpkeCiphertext (wire/types.h).
Result<HpkeCiphertext> encrypt_with_label(ByteView public_key, std::string_view label, ByteView context,
                                          ByteView plaintext);
// EncryptContext { label, context } as HPKE info, prepared once for many
// EncryptWithLabel calls under the same label and context (one ciphertext
// per recipient of a path secret, one per joiner of a Welcome): the context,
// however long, is hashed once.
Result<hpke::PreparedInfo> prepare_encrypt_context(std::string_view label, ByteView context);
Result<HpkeCiphertext> encrypt_with_label(ByteView public_key, const hpke::PreparedInfo& encrypt_context,
                                          ByteView plaintext);
Result<SecretBytes> decrypt_with_label(const SecretBytes& private_key, std::string_view label, ByteView context,
                                       ByteView kem_output, ByteView ciphertext);
// The same for a caller that also holds the private key's public key, which
// spares computing it; with a key that is not the private key's, nothing
// decrypts (CryptoError::Invalid).
Result<SecretBytes> decrypt_with_label(const SecretBytes& private_key, ByteView public_key, std::string_view label,
                                       ByteView context, ByteView kem_output, ByteView ciphertext);

// DeriveKeyPair of the suite's KEM (HPKE DHKEM(X25519, HKDF-SHA256)).
Result<hpke::KeyPair> derive_hpke_key_pair(ByteView ikm);

}  // namespace vesk_crypto::mls
