#include "mls/crypto.h"

#include <openssl/crypto.h>
#include <sodium.h>

#include <array>
#include <mutex>

#include "base/digest.h"
#include "base/random.h"
#include "hpke/aes128_gcm.h"
#include "hpke/internal_failure.h"
#include "hpke/kdf.h"

namespace vesk_crypto::mls {

namespace {

constexpr std::string_view kLabelPrefix = "MLS 1.0 ";

// libsodium must be initialised once before its signature functions are used.
void ensure_sodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) hpke::internal_failure("libsodium initialisation");
  });
}

// "MLS 1.0 " + Label, written as an opaque<V> field.
void write_label(TlsWriter& writer, std::string_view label) {
  writer.write_varint(kLabelPrefix.size() + label.size());
  writer.write_raw(as_bytes(kLabelPrefix));
  writer.write_raw(as_bytes(label));
}

// struct { opaque label<V>; opaque content<V>; } with the prefixed label: the
// layout of SignContent and of EncryptContext.
Result<Bytes> labelled_pair(std::string_view label, ByteView content) {
  TlsWriter writer;
  write_label(writer, label);
  writer.write_opaque(content);
  return std::move(writer).finish();
}

// The 64-byte libsodium signing key (seed || public key) of a 32-byte seed,
// wiped when released.
struct ExpandedSigningKey {
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret{};
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key{};
  ~ExpandedSigningKey() { secure_wipe(secret.data(), secret.size()); }
};

bool expand_signing_key(ByteView seed, ExpandedSigningKey& out) {
  if (seed.size() != crypto_sign_SEEDBYTES) return false;
  ensure_sodium();
  return crypto_sign_seed_keypair(out.public_key.data(), out.secret.data(), seed.data()) == 0;
}

}  // namespace

Bytes hash(ByteView data) {
  const Sha256Digest digest = sha256(data);
  return Bytes(digest.begin(), digest.end());
}

SecretBytes kdf_extract(ByteView salt, ByteView ikm) { return hpke::hkdf_extract(salt, ikm); }

Result<SecretBytes> kdf_expand(ByteView prk, ByteView info, std::size_t length) {
  return hpke::hkdf_expand(prk, info, length);
}

Result<SecretBytes> expand_with_label(ByteView secret, std::string_view label, ByteView context,
                                      std::size_t length) {
  // struct { uint16 length; opaque label<V>; opaque context<V>; } KDFLabel;
  // length = Length; label = "MLS 1.0 " + Label; context = Context;
  if (length > 0xFFFF) return CryptoError::Invalid;
  TlsWriter writer;
  writer.write_u16(static_cast<std::uint16_t>(length));
  write_label(writer, label);
  writer.write_opaque(context);
  VESK_ASSIGN_OR_RETURN(Bytes kdf_label, std::move(writer).finish());
  // ExpandWithLabel(Secret, Label, Context, Length) = KDF.Expand(Secret, KDFLabel, Length)
  return kdf_expand(secret, kdf_label, length);
}

Result<SecretBytes> derive_secret(ByteView secret, std::string_view label) {
  // DeriveSecret(Secret, Label) = ExpandWithLabel(Secret, Label, "", KDF.Nh)
  return expand_with_label(secret, label, ByteView{}, kHashSize);
}

Result<SecretBytes> derive_tree_secret(ByteView secret, std::string_view label, std::uint32_t generation,
                                       std::size_t length) {
  // DeriveTreeSecret(Secret, Label, Generation, Length) =
  //     ExpandWithLabel(Secret, Label, Generation, Length), Generation as a big-endian uint32
  const std::array<std::uint8_t, 4> context = {
      static_cast<std::uint8_t>(generation >> 24), static_cast<std::uint8_t>(generation >> 16),
      static_cast<std::uint8_t>(generation >> 8), static_cast<std::uint8_t>(generation)};
  return expand_with_label(secret, label, context, length);
}

Bytes ref_hash(std::string_view label, ByteView value) {
  // RefHash(label, value) = Hash(RefHashInput), struct { opaque label<V>; opaque value<V>; }
  TlsWriter writer;
  writer.write_opaque(as_bytes(label));
  writer.write_opaque(value);
  // Both fields come from memory of at most a few MiB; only a value beyond the
  // varint range (1 GiB) could fail, and no caller hands one in.
  if (writer.failed()) hpke::internal_failure("RefHash encoding");
  return hash(writer.bytes());
}

Bytes make_key_package_ref(ByteView encoded_key_package) {
  return ref_hash("MLS 1.0 KeyPackage Reference", encoded_key_package);
}

Bytes make_proposal_ref(ByteView encoded_authenticated_content) {
  return ref_hash("MLS 1.0 Proposal Reference", encoded_authenticated_content);
}

Bytes mac(ByteView key, ByteView data) { return to_public_copy(hpke::hmac_sha256(key, data)); }

bool equal_constant_time(ByteView a, ByteView b) {
  if (a.size() != b.size()) return false;
  return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

Result<Bytes> aead_seal(ByteView key, ByteView nonce, ByteView aad, ByteView plaintext) {
  return hpke::aes128_gcm_seal(key, nonce, aad, plaintext);
}

Result<SecretBytes> aead_open(ByteView key, ByteView nonce, ByteView aad, ByteView ciphertext) {
  return hpke::aes128_gcm_open(key, nonce, aad, ciphertext);
}

Result<SignatureKeyPair> generate_signature_key_pair() {
  SecretBytes seed(crypto_sign_SEEDBYTES);
  VESK_TRY(random_fill(seed.data(), seed.size()));
  return signature_key_pair_from_seed(view_of(seed));
}

Result<SignatureKeyPair> signature_key_pair_from_seed(ByteView seed) {
  ExpandedSigningKey expanded;
  if (!expand_signing_key(seed, expanded)) return CryptoError::Invalid;
  return SignatureKeyPair{secret_copy(seed), Bytes(expanded.public_key.begin(), expanded.public_key.end())};
}

Result<Bytes> sign_raw(const SecretBytes& private_key, ByteView message) {
  ExpandedSigningKey expanded;
  if (!expand_signing_key(view_of(private_key), expanded)) return CryptoError::Invalid;
  Bytes signature(crypto_sign_BYTES);
  if (crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), expanded.secret.data()) != 0) {
    return CryptoError::Invalid;
  }
  return signature;
}

bool verify_raw(ByteView public_key, ByteView message, ByteView signature) {
  if (public_key.size() != crypto_sign_PUBLICKEYBYTES || signature.size() != crypto_sign_BYTES) return false;
  ensure_sodium();
  // libsodium's verification is the strict one: S must be canonical (below the
  // group order), the public key and R must not be of small order, the public
  // key must be canonically encoded, and the equation is the cofactorless
  // [S]B = R + [k]A.
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), public_key.data()) == 0;
}

Result<Bytes> sign_with_label(const SecretBytes& private_key, std::string_view label, ByteView content) {
  // SignWithLabel(SignatureKey, Label, Content) = Signature.Sign(SignatureKey, SignContent)
  VESK_ASSIGN_OR_RETURN(Bytes sign_content, labelled_pair(label, content));
  return sign_raw(private_key, sign_content);
}

bool verify_with_label(ByteView public_key, std::string_view label, ByteView content, ByteView signature) {
  // VerifyWithLabel(VerificationKey, Label, Content, SignatureValue) =
  //     Signature.Verify(VerificationKey, SignContent, SignatureValue)
  auto sign_content = labelled_pair(label, content);
  return sign_content.ok() && verify_raw(public_key, *sign_content, signature);
}

void write(TlsWriter& writer, const HpkeCiphertext& ciphertext) {
  writer.write_opaque(ciphertext.kem_output);
  writer.write_opaque(ciphertext.ciphertext);
}

bool read(TlsReader& reader, HpkeCiphertext& ciphertext) {
  return reader.read_opaque(ciphertext.kem_output) && reader.read_opaque(ciphertext.ciphertext);
}

Result<HpkeCiphertext> encrypt_with_label(ByteView public_key, std::string_view label, ByteView context,
                                          ByteView plaintext) {
  // EncryptWithLabel(PublicKey, Label, Context, Plaintext) =
  //     SealBase(PublicKey, EncryptContext, "", Plaintext)
  VESK_ASSIGN_OR_RETURN(Bytes encrypt_context, labelled_pair(label, context));
  VESK_ASSIGN_OR_RETURN(hpke::Sealed sealed, hpke::seal_base(public_key, encrypt_context, ByteView{}, plaintext));
  return HpkeCiphertext{std::move(sealed.enc), std::move(sealed.ciphertext)};
}

Result<SecretBytes> decrypt_with_label(const SecretBytes& private_key, std::string_view label, ByteView context,
                                       ByteView kem_output, ByteView ciphertext) {
  // DecryptWithLabel(PrivateKey, Label, Context, KEMOutput, Ciphertext) =
  //     OpenBase(KEMOutput, PrivateKey, EncryptContext, "", Ciphertext)
  VESK_ASSIGN_OR_RETURN(Bytes encrypt_context, labelled_pair(label, context));
  return hpke::open_base(kem_output, private_key, encrypt_context, ByteView{}, ciphertext);
}

Result<hpke::KeyPair> derive_hpke_key_pair(ByteView ikm) { return hpke::derive_key_pair(ikm); }

}  // namespace vesk_crypto::mls
