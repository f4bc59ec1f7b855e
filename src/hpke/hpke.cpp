#include "hpke/hpke.h"

#include <array>
#include <limits>

#include "hpke/aes128_gcm.h"
#include "hpke/dhkem.h"
#include "hpke/kdf.h"

namespace vesk_crypto::hpke {

namespace {

// suite_id = concat("HPKE", I2OSP(kem_id, 2), I2OSP(kdf_id, 2), I2OSP(aead_id, 2))
constexpr std::array<std::uint8_t, 10> kHpkeSuiteId = {'H', 'P', 'K', 'E', 0x00, 0x20, 0x00, 0x01, 0x00, 0x01};
constexpr std::uint8_t kModeBase = 0x00;

ByteView suite_id() { return ByteView(kHpkeSuiteId.data(), kHpkeSuiteId.size()); }

}  // namespace

Context::Context(SecretBytes key, SecretBytes base_nonce, SecretBytes exporter_secret)
    : key_(std::move(key)), base_nonce_(std::move(base_nonce)), exporter_secret_(std::move(exporter_secret)) {}

SecretBytes Context::compute_nonce(std::uint64_t sequence_number) const {
  // seq_bytes = I2OSP(seq, Nn); return xor(self.base_nonce, seq_bytes)
  SecretBytes nonce = base_nonce_;
  for (std::size_t i = 0; i < 8 && i < nonce.size(); ++i) {
    nonce[nonce.size() - 1 - i] ^= static_cast<std::uint8_t>(sequence_number >> (8 * i));
  }
  return nonce;
}

Result<Bytes> Context::seal_at(std::uint64_t sequence_number, ByteView aad, ByteView plaintext) const {
  SecretBytes nonce = compute_nonce(sequence_number);
  return aes128_gcm_seal(view_of(key_), view_of(nonce), aad, plaintext);
}

Result<SecretBytes> Context::open_at(std::uint64_t sequence_number, ByteView aad, ByteView ciphertext) const {
  SecretBytes nonce = compute_nonce(sequence_number);
  return aes128_gcm_open(view_of(key_), view_of(nonce), aad, ciphertext);
}

// The sequence number is 64 bits, shorter than Nn; RFC 9180 section 5.2 then
// requires an error where it would overflow, so the last value is never used.
Result<Bytes> Context::seal(ByteView aad, ByteView plaintext) {
  if (sequence_number_ == std::numeric_limits<std::uint64_t>::max()) return CryptoError::Invalid;
  VESK_ASSIGN_OR_RETURN(Bytes ciphertext, seal_at(sequence_number_, aad, plaintext));
  ++sequence_number_;
  return ciphertext;
}

Result<SecretBytes> Context::open(ByteView aad, ByteView ciphertext) {
  if (sequence_number_ == std::numeric_limits<std::uint64_t>::max()) return CryptoError::Invalid;
  // pt = Open(key, ComputeNonce(seq), aad, ct); if pt == OpenError: raise OpenError
  VESK_ASSIGN_OR_RETURN(SecretBytes plaintext, open_at(sequence_number_, aad, ciphertext));
  ++sequence_number_;
  return plaintext;
}

Result<SecretBytes> Context::export_secret(ByteView exporter_context, std::size_t length) const {
  if (length > kMaxExpandLength) return CryptoError::Invalid;
  return labeled_expand(suite_id(), view_of(exporter_secret_), "sec", exporter_context, length);
}

Bytes key_schedule_context_base(ByteView info) {
  // psk_id_hash = LabeledExtract("", "psk_id_hash", psk_id), with the empty
  // psk_id of the base mode: the same for every call, computed once.
  static const Bytes psk_id_hash =
      to_public_copy(labeled_extract(suite_id(), ByteView{}, "psk_id_hash", ByteView{}));
  // info_hash = LabeledExtract("", "info_hash", info)
  // key_schedule_context = concat(mode, psk_id_hash, info_hash)
  SecretBytes info_hash = labeled_extract(suite_id(), ByteView{}, "info_hash", info);
  Bytes context{kModeBase};
  append(context, psk_id_hash);
  append(context, view_of(info_hash));
  return context;
}

SecretBytes key_schedule_secret_base(const SecretBytes& shared_secret) {
  // secret = LabeledExtract(shared_secret, "secret", psk)
  return labeled_extract(suite_id(), view_of(shared_secret), "secret", ByteView{});
}

namespace {

// The whole key schedule: the context with sequence number 0.
Result<Context> key_schedule_base(const SecretBytes& shared_secret, ByteView info) {
  const Bytes context = key_schedule_context_base(info);
  SecretBytes secret = key_schedule_secret_base(shared_secret);
  // key = LabeledExpand(secret, "key", key_schedule_context, Nk)
  VESK_ASSIGN_OR_RETURN(SecretBytes key, labeled_expand(suite_id(), view_of(secret), "key", context, kKeySize));
  // base_nonce = LabeledExpand(secret, "base_nonce", key_schedule_context, Nn)
  VESK_ASSIGN_OR_RETURN(SecretBytes base_nonce,
                        labeled_expand(suite_id(), view_of(secret), "base_nonce", context, kNonceSize));
  // exporter_secret = LabeledExpand(secret, "exp", key_schedule_context, Nh)
  VESK_ASSIGN_OR_RETURN(SecretBytes exporter_secret,
                        labeled_expand(suite_id(), view_of(secret), "exp", context, kHashSize));
  return Context(std::move(key), std::move(base_nonce), std::move(exporter_secret));
}

// What a single-shot Seal or Open needs of the key schedule: key and
// base_nonce. The exporter secret is never used there, so it is not derived.
struct SingleShotKeys {
  SecretBytes key;
  SecretBytes nonce;  // ComputeNonce(0) = base_nonce
};

Result<SingleShotKeys> single_shot_keys(const SecretBytes& shared_secret, ByteView key_schedule_context) {
  SecretBytes secret = key_schedule_secret_base(shared_secret);
  SingleShotKeys keys;
  VESK_ASSIGN_OR_RETURN(keys.key,
                        labeled_expand(suite_id(), view_of(secret), "key", key_schedule_context, kKeySize));
  VESK_ASSIGN_OR_RETURN(keys.nonce, labeled_expand(suite_id(), view_of(secret), "base_nonce",
                                                   key_schedule_context, kNonceSize));
  return keys;
}

// ct = ctx.Seal(aad, pt) at sequence number 0, from the encapsulation.
Result<Sealed> seal_single_shot(Encapsulation encapsulation, ByteView key_schedule_context, ByteView aad,
                                ByteView plaintext) {
  VESK_ASSIGN_OR_RETURN(SingleShotKeys keys, single_shot_keys(encapsulation.shared_secret, key_schedule_context));
  VESK_ASSIGN_OR_RETURN(Bytes ciphertext, aes128_gcm_seal(view_of(keys.key), view_of(keys.nonce), aad, plaintext));
  return Sealed{std::move(encapsulation.enc), std::move(ciphertext)};
}

// pt = ctx.Open(aad, ct) at sequence number 0, from the decapsulated secret.
Result<SecretBytes> open_single_shot(const SecretBytes& shared_secret, ByteView info, ByteView aad,
                                     ByteView ciphertext) {
  const Bytes key_schedule_context = key_schedule_context_base(info);
  VESK_ASSIGN_OR_RETURN(SingleShotKeys keys, single_shot_keys(shared_secret, key_schedule_context));
  return aes128_gcm_open(view_of(keys.key), view_of(keys.nonce), aad, ciphertext);
}

}  // namespace

Result<SenderSetup> setup_base_sender_with_ephemeral(ByteView recipient_public_key, const KeyPair& ephemeral,
                                                     ByteView info) {
  // shared_secret, enc = Encap(pkR)
  VESK_ASSIGN_OR_RETURN(Encapsulation encapsulation, encap_with_ephemeral(recipient_public_key, ephemeral));
  VESK_ASSIGN_OR_RETURN(Context context, key_schedule_base(encapsulation.shared_secret, info));
  return SenderSetup{std::move(encapsulation.enc), std::move(context)};
}

Result<SenderSetup> setup_base_sender(ByteView recipient_public_key, ByteView info) {
  // shared_secret, enc = Encap(pkR), with a fresh ephemeral key
  VESK_ASSIGN_OR_RETURN(Encapsulation encapsulation, encap(recipient_public_key));
  VESK_ASSIGN_OR_RETURN(Context context, key_schedule_base(encapsulation.shared_secret, info));
  return SenderSetup{std::move(encapsulation.enc), std::move(context)};
}

Result<Context> setup_base_receiver(ByteView enc, const SecretBytes& recipient_private_key, ByteView info) {
  // shared_secret = Decap(enc, skR)
  VESK_ASSIGN_OR_RETURN(SecretBytes shared_secret, decap(enc, recipient_private_key));
  return key_schedule_base(shared_secret, info);
}

Result<Context> setup_base_receiver(ByteView enc, const SecretBytes& recipient_private_key,
                                    ByteView recipient_public_key, ByteView info) {
  VESK_ASSIGN_OR_RETURN(SecretBytes shared_secret, decap(enc, recipient_private_key, recipient_public_key));
  return key_schedule_base(shared_secret, info);
}

Result<Sealed> seal_base_with_ephemeral(ByteView recipient_public_key, const KeyPair& ephemeral, ByteView info,
                                        ByteView aad, ByteView plaintext) {
  // enc, ctx = SetupBaseS(pkR, info); ct = ctx.Seal(aad, pt)
  VESK_ASSIGN_OR_RETURN(Encapsulation encapsulation, encap_with_ephemeral(recipient_public_key, ephemeral));
  return seal_single_shot(std::move(encapsulation), key_schedule_context_base(info), aad, plaintext);
}

Result<Sealed> seal_base(ByteView recipient_public_key, ByteView info, ByteView aad, ByteView plaintext) {
  VESK_ASSIGN_OR_RETURN(Encapsulation encapsulation, encap(recipient_public_key));
  return seal_single_shot(std::move(encapsulation), key_schedule_context_base(info), aad, plaintext);
}

Result<Sealed> seal_base(ByteView recipient_public_key, const PreparedInfo& info, ByteView aad, ByteView plaintext) {
  VESK_ASSIGN_OR_RETURN(Encapsulation encapsulation, encap(recipient_public_key));
  return seal_single_shot(std::move(encapsulation), info.key_schedule_context(), aad, plaintext);
}

Result<SecretBytes> open_base(ByteView enc, const SecretBytes& recipient_private_key, ByteView info, ByteView aad,
                              ByteView ciphertext) {
  // ctx = SetupBaseR(enc, skR, info); return ctx.Open(aad, ct)
  VESK_ASSIGN_OR_RETURN(SecretBytes shared_secret, decap(enc, recipient_private_key));
  return open_single_shot(shared_secret, info, aad, ciphertext);
}

Result<SecretBytes> open_base(ByteView enc, const SecretBytes& recipient_private_key, ByteView recipient_public_key,
                              ByteView info, ByteView aad, ByteView ciphertext) {
  VESK_ASSIGN_OR_RETURN(SecretBytes shared_secret, decap(enc, recipient_private_key, recipient_public_key));
  return open_single_shot(shared_secret, info, aad, ciphertext);
}

}  // namespace vesk_crypto::hpke
