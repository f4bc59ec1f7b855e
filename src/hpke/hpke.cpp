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
  // psk_id_hash = LabeledExtract("", "psk_id_hash", psk_id)
  // info_hash = LabeledExtract("", "info_hash", info)
  // key_schedule_context = concat(mode, psk_id_hash, info_hash)
  SecretBytes psk_id_hash = labeled_extract(suite_id(), ByteView{}, "psk_id_hash", ByteView{});
  SecretBytes info_hash = labeled_extract(suite_id(), ByteView{}, "info_hash", info);
  Bytes context{kModeBase};
  append(context, view_of(psk_id_hash));
  append(context, view_of(info_hash));
  return context;
}

SecretBytes key_schedule_secret_base(const SecretBytes& shared_secret) {
  // secret = LabeledExtract(shared_secret, "secret", psk)
  return labeled_extract(suite_id(), view_of(shared_secret), "secret", ByteView{});
}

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

Result<SenderSetup> setup_base_sender_with_ephemeral(ByteView recipient_public_key, const KeyPair& ephemeral,
                                                     ByteView info) {
  // shared_secret, enc = Encap(pkR)
  VESK_ASSIGN_OR_RETURN(Encapsulation encapsulation, encap_with_ephemeral(recipient_public_key, ephemeral));
  VESK_ASSIGN_OR_RETURN(Context context, key_schedule_base(encapsulation.shared_secret, info));
  return SenderSetup{std::move(encapsulation.enc), std::move(context)};
}

Result<SenderSetup> setup_base_sender(ByteView recipient_public_key, ByteView info) {
  // Encap's GenerateKeyPair(); the recipient key is checked first so that a bad
  // key draws no entropy.
  if (recipient_public_key.size() != kPublicKeySize) return CryptoError::Invalid;
  VESK_ASSIGN_OR_RETURN(KeyPair ephemeral, generate_key_pair());
  return setup_base_sender_with_ephemeral(recipient_public_key, ephemeral, info);
}

Result<Context> setup_base_receiver(ByteView enc, const SecretBytes& recipient_private_key, ByteView info) {
  // shared_secret = Decap(enc, skR)
  VESK_ASSIGN_OR_RETURN(SecretBytes shared_secret, decap(enc, recipient_private_key));
  return key_schedule_base(shared_secret, info);
}

Result<Sealed> seal_base_with_ephemeral(ByteView recipient_public_key, const KeyPair& ephemeral, ByteView info,
                                        ByteView aad, ByteView plaintext) {
  // enc, ctx = SetupBaseS(pkR, info); ct = ctx.Seal(aad, pt)
  VESK_ASSIGN_OR_RETURN(SenderSetup setup, setup_base_sender_with_ephemeral(recipient_public_key, ephemeral, info));
  VESK_ASSIGN_OR_RETURN(Bytes ciphertext, setup.context.seal(aad, plaintext));
  return Sealed{std::move(setup.enc), std::move(ciphertext)};
}

Result<Sealed> seal_base(ByteView recipient_public_key, ByteView info, ByteView aad, ByteView plaintext) {
  VESK_ASSIGN_OR_RETURN(SenderSetup setup, setup_base_sender(recipient_public_key, info));
  VESK_ASSIGN_OR_RETURN(Bytes ciphertext, setup.context.seal(aad, plaintext));
  return Sealed{std::move(setup.enc), std::move(ciphertext)};
}

Result<SecretBytes> open_base(ByteView enc, const SecretBytes& recipient_private_key, ByteView info, ByteView aad,
                              ByteView ciphertext) {
  // ctx = SetupBaseR(enc, skR, info); return ctx.Open(aad, ct)
  VESK_ASSIGN_OR_RETURN(Context context, setup_base_receiver(enc, recipient_private_key, info));
  return context.open(aad, ciphertext);
}

}  // namespace vesk_crypto::hpke
