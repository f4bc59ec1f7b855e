/*
 * Runs the MLS key schedule on byte secrets that must each be exactly kHashSize long, checked at
 * each entry point. advance_key_schedule chains the steps: the joiner secret from the old init
 * secret, the commit secret and the new context, then the welcome secret and the epoch's secrets,
 * both from the extract of joiner and psk secret. for_each_secret is the one table that pairs each
 * EpochSecrets field with its label and fixes the storage order, so derivation, encoding and
 * decoding stay in step.
 */
#include "mls/schedule/key_schedule.h"

#include <array>

#include "base/random.h"
#include "mls/crypto/crypto.h"

namespace vesk_crypto::mls {

namespace {

bool is_secret_size(ByteView secret) { return secret.size() == kHashSize; }

// The fields of EpochSecrets in storage order, with their DeriveSecret labels.
template <class Secrets, class Visit>
void for_each_secret(Secrets& secrets, Visit visit) {
  // Changing this order changes the stored encoding, so secrets written before such a change would
  // decode into the wrong fields.
  visit(secrets.sender_data_secret, "sender data");
  visit(secrets.encryption_secret, "encryption");
  visit(secrets.exporter_secret, "exporter");
  visit(secrets.external_secret, "external");
  visit(secrets.confirmation_key, "confirm");
  visit(secrets.membership_key, "membership");
  visit(secrets.resumption_psk, "resumption");
  visit(secrets.epoch_authenticator, "authentication");
  visit(secrets.init_secret, "init");
}

// KDF.Extract(joiner_secret, psk_secret): the secret from which both the
// welcome_secret and the epoch_secret are taken.
Result<SecretBytes> member_secret(ByteView joiner_secret, ByteView psk_secret) {
  // zero_secret() has this size, so an epoch without PSKs passes.
  if (!is_secret_size(joiner_secret) || !is_secret_size(psk_secret)) return CryptoError::Invalid;
  return kdf_extract(joiner_secret, psk_secret);
}

// joiner_secret = ExpandWithLabel(KDF.Extract(init_secret_[n-1], commit_secret),
//                                 "joiner", GroupContext_[n], KDF.Nh)
Result<SecretBytes> derive_joiner_secret(ByteView init_secret, ByteView commit_secret, const GroupContext& context) {
  if (!is_secret_size(init_secret) || !is_secret_size(commit_secret)) return CryptoError::Invalid;
  VESK_ASSIGN_OR_RETURN(Bytes encoded_context, tls_encode(context));
  // KDF.Extract takes init_secret_[n-1] as salt and commit_secret as IKM.
  SecretBytes extracted = kdf_extract(init_secret, commit_secret);
  // The joiner secret is tied to the exact encoding of the new GroupContext, so members that
  // disagree on any context field derive different secrets.
  return expand_with_label(view_of(extracted), "joiner", encoded_context, kHashSize);
}

}  // namespace

SecretBytes zero_secret() { return SecretBytes(kHashSize, 0); }

Result<SecretBytes> compute_psk_secret(const std::vector<PskInput>& psks) {
  // PSKLabel stores the count as uint16; 65,536 PSKs would wrap to 0, so larger lists are refused
  // before the cast.
  if (psks.size() > 0xFFFF) return CryptoError::Invalid;
  const auto count = static_cast<std::uint16_t>(psks.size());
  // psk_secret_[0] = 0
  SecretBytes secret = zero_secret();
  for (std::uint16_t index = 0; index < count; ++index) {
    // struct { PreSharedKeyID id; uint16 index; uint16 count; } PSKLabel;
    TlsWriter label;
    // The id arrives already TLS-encoded, so it is copied raw rather than wrapped as opaque.
    label.write_raw(psks[index].encoded_psk_id);
    label.write_u16(index);
    label.write_u16(count);
    VESK_ASSIGN_OR_RETURN(Bytes psk_label, std::move(label).finish());
    // psk_extracted_[i] = KDF.Extract(0, psk_[i])
    SecretBytes extracted = kdf_extract(view_of(zero_secret()), view_of(psks[index].psk));
    // psk_input_[i] = ExpandWithLabel(psk_extracted_[i], "derived psk", PSKLabel, KDF.Nh)
    VESK_ASSIGN_OR_RETURN(SecretBytes input, expand_with_label(view_of(extracted), "derived psk", psk_label, kHashSize));
    // psk_secret_[i] = KDF.Extract(psk_input_[i-1], psk_secret_[i-1])
    secret = kdf_extract(view_of(input), view_of(secret));
  }
  // With no PSKs the loop never runs and the result stays zero_secret().
  return secret;
}

Result<SecretBytes> derive_welcome_secret(ByteView joiner_secret, ByteView psk_secret) {
  VESK_ASSIGN_OR_RETURN(SecretBytes member, member_secret(joiner_secret, psk_secret));
  return derive_secret(view_of(member), "welcome");
}

Result<AeadKeyNonce> derive_welcome_key(ByteView welcome_secret) {
  if (!is_secret_size(welcome_secret)) return CryptoError::Invalid;
  // Both values expand from the same secret with different labels and an empty context, so their
  // order of derivation does not affect the result.
  VESK_ASSIGN_OR_RETURN(SecretBytes nonce, expand_with_label(welcome_secret, "nonce", ByteView{}, kAeadNonceSize));
  VESK_ASSIGN_OR_RETURN(SecretBytes key, expand_with_label(welcome_secret, "key", ByteView{}, kAeadKeySize));
  return AeadKeyNonce{std::move(key), std::move(nonce)};
}

Result<EpochSecrets> derive_from_epoch_secret(ByteView epoch_secret) {
  if (!is_secret_size(epoch_secret)) return CryptoError::Invalid;
  EpochSecrets secrets;
  bool ok = true;
  // <secret> = DeriveSecret(epoch_secret, <label>) for each row of the table,
  // and init_secret_[n] = DeriveSecret(epoch_secret, "init").
  for_each_secret(secrets, [&](SecretBytes& field, std::string_view label) {
    // After the first failure the remaining fields are skipped, and the partly filled struct is
    // discarded below.
    if (!ok) return;
    auto derived = derive_secret(epoch_secret, label);
    if (!derived.ok()) {
      ok = false;
      return;
    }
    field = std::move(derived).value();
  });
  if (!ok) return CryptoError::Invalid;
  return secrets;
}

Result<EpochSecrets> derive_epoch_secrets(ByteView joiner_secret, ByteView psk_secret, const GroupContext& context) {
  VESK_ASSIGN_OR_RETURN(SecretBytes member, member_secret(joiner_secret, psk_secret));
  VESK_ASSIGN_OR_RETURN(Bytes encoded_context, tls_encode(context));
  // epoch_secret = ExpandWithLabel(., "epoch", GroupContext_[n], KDF.Nh)
  VESK_ASSIGN_OR_RETURN(SecretBytes epoch_secret, expand_with_label(view_of(member), "epoch", encoded_context, kHashSize));
  return derive_from_epoch_secret(view_of(epoch_secret));
}

Result<EpochKeySchedule> advance_key_schedule(ByteView init_secret, ByteView commit_secret, ByteView psk_secret,
                                              const GroupContext& context) {
  // joiner_secret must come first since both later steps take it; the welcome and epoch steps each
  // redo the member extract from it.
  VESK_ASSIGN_OR_RETURN(SecretBytes joiner_secret, derive_joiner_secret(init_secret, commit_secret, context));
  VESK_ASSIGN_OR_RETURN(SecretBytes welcome_secret, derive_welcome_secret(view_of(joiner_secret), psk_secret));
  VESK_ASSIGN_OR_RETURN(EpochSecrets epoch, derive_epoch_secrets(view_of(joiner_secret), psk_secret, context));
  return EpochKeySchedule{std::move(joiner_secret), std::move(welcome_secret), std::move(epoch)};
}

Result<EpochSecrets> create_first_epoch_secrets() {
  // Epoch 0 has no joiner or PSK input; a random failure is returned before any derivation.
  SecretBytes epoch_secret(kHashSize);
  VESK_TRY(random_fill(epoch_secret.data(), epoch_secret.size()));
  return derive_from_epoch_secret(view_of(epoch_secret));
}

Result<hpke::KeyPair> derive_external_key_pair(ByteView external_secret) {
  if (!is_secret_size(external_secret)) return CryptoError::Invalid;
  return derive_hpke_key_pair(external_secret);
}

Result<SecretBytes> mls_exporter(ByteView exporter_secret, ByteView label, ByteView context, std::size_t length) {
  if (!is_secret_size(exporter_secret)) return CryptoError::Invalid;
  // The label bytes are taken as text for DeriveSecret, and the context is hashed first, so a
  // context of any length becomes a fixed-size input.
  VESK_ASSIGN_OR_RETURN(SecretBytes label_secret, derive_secret(exporter_secret, as_text(label)));
  const Bytes context_hash = hash(context);
  return expand_with_label(view_of(label_secret), "exported", context_hash, length);
}

Result<SecretBytes> encode_epoch_secrets(const EpochSecrets& secrets) {
  SecretTlsWriter writer;
  for_each_secret(secrets, [&](const SecretBytes& field, std::string_view) {
    // A varint length followed by the bytes is the opaque<V> form that read_opaque expects in
    // decode_epoch_secrets.
    writer.write_varint(field.size());
    writer.write_raw(view_of(field));
  });
  return std::move(writer).finish();
}

Result<EpochSecrets> decode_epoch_secrets(ByteView encoded) {
  TlsReader reader(encoded);
  EpochSecrets secrets;
  for_each_secret(secrets, [&](SecretBytes& field, std::string_view) { reader.read_opaque(field); });
  // Reader errors from any field surface here, along with bytes left over after the nine secrets.
  VESK_TRY(reader.finish());
  bool sizes_ok = true;
  for_each_secret(secrets, [&](const SecretBytes& field, std::string_view label) {
    // Only encryption_secret may be empty; each other field must be exactly kHashSize bytes.
    const bool may_be_empty = label == "encryption";
    sizes_ok = sizes_ok && (field.size() == kHashSize || (may_be_empty && field.empty()));
  });
  if (!sizes_ok) return CryptoError::Invalid;
  return secrets;
}

}  // namespace vesk_crypto::mls
