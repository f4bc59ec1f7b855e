#include "mls/crypto/crypto.h"

#include <openssl/crypto.h>

#include <array>

#include "base/digest.h"
#include "base/ed25519.h"
#include "hpke/aes128_gcm.h"
#include "base/internal_failure.h"
#include "hpke/kdf.h"

namespace vesk_crypto::mls {

namespace {

constexpr std::string_view kLabelPrefix = "MLS 1.0 ";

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

// KDF.Expand: HKDF-Expand with SHA-256.
Result<SecretBytes> kdf_expand(ByteView prk, ByteView info, std::size_t length) {
  return hpke::hkdf_expand(prk, info, length);
}

}  // namespace

Bytes hash(ByteView data) {
  const Sha256Digest digest = sha256(data);
  return Bytes(digest.begin(), digest.end());
}

SecretBytes kdf_extract(ByteView salt, ByteView ikm) { return hpke::hkdf_extract(salt, ikm); }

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
  if (writer.failed()) internal_failure("RefHash encoding");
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

// Ed25519 itself lives in base/ed25519 (libsodium), shared with the system's
// own signed formats; its verification is the strict one (S canonical, A and R
// not of small order, cofactorless equation).
Result<SignatureKeyPair> generate_signature_key_pair() {
  VESK_ASSIGN_OR_RETURN(ed25519::KeyPair pair, ed25519::generate());
  return SignatureKeyPair{std::move(pair.seed), std::move(pair.public_key), std::move(pair.signing_key)};
}

Result<SignatureKeyPair> signature_key_pair_from_seed(ByteView seed) {
  VESK_ASSIGN_OR_RETURN(ed25519::KeyPair pair, ed25519::from_seed(seed));
  return SignatureKeyPair{std::move(pair.seed), std::move(pair.public_key), std::move(pair.signing_key)};
}

Result<SignatureKeyPair> signature_key_pair_from_stored(ByteView seed, ByteView public_key) {
  VESK_ASSIGN_OR_RETURN(ed25519::SigningKey signing_key, ed25519::SigningKey::from_stored_pair(seed, public_key));
  return SignatureKeyPair{secret_copy(seed), to_bytes(public_key), std::move(signing_key)};
}

Result<Bytes> SigningKeyRef::sign(ByteView message) const {
  // The kept expansion serves only while it is still the seed's: a pair whose
  // seed was replaced after it was made signs with the new seed.
  if (expanded_ != nullptr && expanded_->expands(view_of(*seed_))) return expanded_->sign(message);
  return ed25519::sign(*seed_, message);
}

Result<Bytes> sign_raw(SigningKeyRef private_key, ByteView message) { return private_key.sign(message); }

bool verify_raw(ByteView public_key, ByteView message, ByteView signature) {
  return ed25519::verify(public_key, message, signature);
}

Result<Bytes> sign_with_label(SigningKeyRef private_key, std::string_view label, ByteView content) {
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

Result<HpkeCiphertext> encrypt_with_label(ByteView public_key, std::string_view label, ByteView context,
                                          ByteView plaintext) {
  // EncryptWithLabel(PublicKey, Label, Context, Plaintext) =
  //     SealBase(PublicKey, EncryptContext, "", Plaintext)
  VESK_ASSIGN_OR_RETURN(Bytes encrypt_context, labelled_pair(label, context));
  VESK_ASSIGN_OR_RETURN(hpke::Sealed sealed, hpke::seal_base(public_key, encrypt_context, ByteView{}, plaintext));
  return HpkeCiphertext{std::move(sealed.enc), std::move(sealed.ciphertext)};
}

Result<hpke::PreparedInfo> prepare_encrypt_context(std::string_view label, ByteView context) {
  VESK_ASSIGN_OR_RETURN(Bytes encrypt_context, labelled_pair(label, context));
  return hpke::PreparedInfo(encrypt_context);
}

Result<HpkeCiphertext> encrypt_with_label(ByteView public_key, const hpke::PreparedInfo& encrypt_context,
                                          ByteView plaintext) {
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

Result<SecretBytes> decrypt_with_label(const SecretBytes& private_key, ByteView public_key, std::string_view label,
                                       ByteView context, ByteView kem_output, ByteView ciphertext) {
  VESK_ASSIGN_OR_RETURN(Bytes encrypt_context, labelled_pair(label, context));
  return hpke::open_base(kem_output, private_key, public_key, encrypt_context, ByteView{}, ciphertext);
}

Result<hpke::KeyPair> derive_hpke_key_pair(ByteView ikm) { return hpke::derive_key_pair(ikm); }

}  // namespace vesk_crypto::mls
