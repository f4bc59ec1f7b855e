#include "hpke/dhkem.h"

#include <array>

#include "base/random.h"
#include "hpke/kdf.h"
#include "hpke/x25519.h"

namespace vesk_crypto::hpke {

namespace {

constexpr std::array<std::uint8_t, 5> kKemSuiteId = {'K', 'E', 'M', 0x00, 0x20};

// ExtractAndExpand(dh, kem_context):
//   eae_prk = LabeledExtract("", "eae_prk", dh)
//   shared_secret = LabeledExpand(eae_prk, "shared_secret", kem_context, Nsecret)
Result<SecretBytes> extract_and_expand(const SecretBytes& dh, ByteView enc, ByteView recipient_public_key) {
  // kem_context = concat(enc, pkRm)
  Bytes kem_context(enc.begin(), enc.end());
  append(kem_context, recipient_public_key);
  SecretBytes eae_prk = labeled_extract(kem_suite_id(), ByteView{}, "eae_prk", view_of(dh));
  return labeled_expand(kem_suite_id(), view_of(eae_prk), "shared_secret", kem_context, kSharedSecretSize);
}

// Encap(pkR) once the ephemeral pair is known to belong together:
//   dh = DH(skE, pkR)
//   enc = SerializePublicKey(pkE)
//   shared_secret = ExtractAndExpand(dh, concat(enc, pkRm))
Result<Encapsulation> encap_with_trusted_ephemeral(ByteView recipient_public_key, const KeyPair& ephemeral) {
  if (recipient_public_key.size() != kPublicKeySize) return CryptoError::Invalid;
  VESK_ASSIGN_OR_RETURN(SecretBytes dh, x25519(view_of(ephemeral.private_key), recipient_public_key));
  VESK_ASSIGN_OR_RETURN(SecretBytes shared_secret, extract_and_expand(dh, ephemeral.public_key, recipient_public_key));
  return Encapsulation{std::move(shared_secret), ephemeral.public_key};
}

}  // namespace

ByteView kem_suite_id() { return ByteView(kKemSuiteId.data(), kKemSuiteId.size()); }

Result<KeyPair> derive_key_pair(ByteView ikm) {
  // dkp_prk = LabeledExtract("", "dkp_prk", ikm)
  // sk = LabeledExpand(dkp_prk, "sk", "", Nsk)
  SecretBytes dkp_prk = labeled_extract(kem_suite_id(), ByteView{}, "dkp_prk", ikm);
  VESK_ASSIGN_OR_RETURN(SecretBytes private_key,
                        labeled_expand(kem_suite_id(), view_of(dkp_prk), "sk", ByteView{}, kPrivateKeySize));
  // return (sk, pk(sk))
  VESK_ASSIGN_OR_RETURN(Bytes public_key, x25519_public_key(view_of(private_key)));
  return KeyPair{std::move(private_key), std::move(public_key)};
}

Result<KeyPair> generate_key_pair() {
  // GenerateKeyPair() = DeriveKeyPair(random(Nsk))
  SecretBytes ikm(kPrivateKeySize);
  VESK_TRY(random_fill(ikm.data(), ikm.size()));
  return derive_key_pair(view_of(ikm));
}

Result<Bytes> public_key_of(const SecretBytes& private_key) { return x25519_public_key(view_of(private_key)); }

Result<Encapsulation> encap(ByteView recipient_public_key) {
  // The recipient key is checked first so that a bad key draws no entropy.
  if (recipient_public_key.size() != kPublicKeySize) return CryptoError::Invalid;
  // skE, pkE = GenerateKeyPair(): pkE comes from DeriveKeyPair, so the pair
  // needs no second look.
  VESK_ASSIGN_OR_RETURN(KeyPair ephemeral, generate_key_pair());
  return encap_with_trusted_ephemeral(recipient_public_key, ephemeral);
}

Result<Encapsulation> encap_with_ephemeral(ByteView recipient_public_key, const KeyPair& ephemeral) {
  if (recipient_public_key.size() != kPublicKeySize) return CryptoError::Invalid;
  // A pair from outside: its public key must be the one of its private key.
  VESK_ASSIGN_OR_RETURN(Bytes ephemeral_public, x25519_public_key(view_of(ephemeral.private_key)));
  if (!equal_bytes(ephemeral_public, ephemeral.public_key)) return CryptoError::Invalid;
  return encap_with_trusted_ephemeral(recipient_public_key, ephemeral);
}

Result<SecretBytes> decap(ByteView enc, const SecretBytes& recipient_private_key) {
  // pkRm = SerializePublicKey(pk(skR)); the private key's size is checked by
  // the public key computation, the enc's by decap below.
  if (enc.size() != kEncSize) return CryptoError::Invalid;
  VESK_ASSIGN_OR_RETURN(Bytes recipient_public_key, x25519_public_key(view_of(recipient_private_key)));
  return decap(enc, recipient_private_key, recipient_public_key);
}

Result<SecretBytes> decap(ByteView enc, const SecretBytes& recipient_private_key, ByteView recipient_public_key) {
  if (enc.size() != kEncSize || recipient_public_key.size() != kPublicKeySize) return CryptoError::Invalid;
  // pkE = DeserializePublicKey(enc); dh = DH(skR, pkE)
  VESK_ASSIGN_OR_RETURN(SecretBytes dh, x25519(view_of(recipient_private_key), enc));
  // kem_context = concat(enc, pkRm); shared_secret = ExtractAndExpand(dh, kem_context)
  return extract_and_expand(dh, enc, recipient_public_key);
}

}  // namespace vesk_crypto::hpke
