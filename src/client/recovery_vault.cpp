#include "client/recovery_vault.h"

#include <utility>

#include "base/random.h"
#include "base/seal.h"
#include "client/enrollment.h"
#include "client/vault_aad.h"
#include "json/record_writer.h"
#include "records/vault_state.h"
#include "recovery/envelope_encrypt.h"
#include "recovery/recovery_transfer.h"

namespace vesk_crypto::client {

namespace {

// A 32-byte key argument as a Key32; the argument itself is wiped by its owner.
bool key_from(const SecretBytes& bytes, Key32& key) { return Key32::from_view(view_of(bytes), key); }

}  // namespace

RecoveryVault::RecoveryVault(std::string id, Bytes label, Inner inner)
    : id_(std::move(id)),
      label_(std::move(label)),
      mutex_(std::make_unique<std::mutex>()),
      inner_(std::move(inner)) {}

RecoveryVault::RecoveryVault(RecoveryVault&&) noexcept = default;
RecoveryVault& RecoveryVault::operator=(RecoveryVault&&) noexcept = default;
RecoveryVault::~RecoveryVault() = default;

template <class Operation>
auto RecoveryVault::with_inner(Operation&& operation) const -> decltype(operation(std::declval<const Inner&>())) {
  // A moved-from vault has neither mutex nor state.
  if (!mutex_) return CryptoError::Unavailable;
  std::lock_guard<std::mutex> lock(*mutex_);
  if (!inner_.has_value()) return CryptoError::Unavailable;
  return operation(*inner_);
}

Result<RecoveryVault> RecoveryVault::create(std::string id, Bytes label) {
  // The seed (wiped on every failure below: Key32).
  VESK_ASSIGN_OR_RETURN(Key32 seed, random_key());
  // The id is 1 to 128 bytes.
  if (id.empty() || id.size() > kMaxId) return CryptoError::Invalid;
  // The recovery key: a copy of the id and of the seed.
  VESK_ASSIGN_OR_RETURN(recovery::RecoveryKey key, recovery::RecoveryKey::from_seed(id, seed));
  // The signing device, whose identity is the label (1 to 256 bytes).
  VESK_ASSIGN_OR_RETURN(Device device, Device::create(label));
  return RecoveryVault(std::move(id), std::move(label), Inner{std::move(device), seed, std::move(key)});
}

Result<RecoveryVault> RecoveryVault::restore(std::string id, Bytes label, SecretBytes key_argument,
                                             ByteView sealed) {
  // Never opened past 64 MiB.
  if (sealed.size() > kMaxSealedVault) return CryptoError::Invalid;
  // A 32-byte key.
  Key32 key;
  if (!key_from(key_argument, key)) return CryptoError::Invalid;
  // 3, 4. Opens only for the id and label it was sealed for; the plaintext
  //       lives in a wiping buffer.
  auto plaintext = open(key, vault_aad(id, label), sealed);
  if (!plaintext.ok()) return CryptoError::Invalid;
  // One whole VaultState of version 1 with a 32-byte seed (its seed
  //         and signer are wiped with it).
  auto state = VaultState::from_json(view_of(*plaintext));
  if (!state.ok()) return CryptoError::Invalid;
  if (state->version != kVersion) return CryptoError::Invalid;
  Key32 seed;
  if (!Key32::from_view(view_of(state->seed), seed)) return CryptoError::Invalid;
  // The recovery key (an id of 0 or more than 128 bytes is refused here).
  VESK_ASSIGN_OR_RETURN(recovery::RecoveryKey recovery_key, recovery::RecoveryKey::from_seed(id, seed));
  // The signing device, sealed for the label as its identity.
  VESK_ASSIGN_OR_RETURN(Device device, Device::open_state(key, label, view_of(state->signer)));
  // A signing identity only: a device holding a group is not a vault's.
  if (device.group_count() != 0) return CryptoError::Invalid;
  // 11.
  return RecoveryVault(std::move(id), std::move(label), Inner{std::move(device), seed, std::move(recovery_key)});
}

Result<Bytes> RecoveryVault::seal_vault(SecretBytes key_argument) const {
  // A 32-byte key; the argument is wiped when it is released, either way.
  Key32 key;
  if (!key_from(key_argument, key)) return CryptoError::Invalid;
  // Under the lock.
  return with_inner([&](const Inner& inner) -> Result<Bytes> {
    // The signing device's sealed state under the same key, kept in a
    //    wiping buffer.
    VESK_ASSIGN_OR_RETURN(Bytes sealed_device, inner.device.seal_state(key));
    const SecretBytes signer = secret_copy(sealed_device);
    secure_wipe(sealed_device.data(), sealed_device.size());
    // {"version":1,"seed":…,"signer":…} in a wiping buffer.
    json::RecordWriter writer;
    write_vault_state_json(writer, kVersion, inner.seed.view(), view_of(signer));
    const SecretBytes text = std::move(writer).take();
    // Sealed under the vault's associated data.
    return seal(key, vault_aad(id_, label_), view_of(text));
    // Text, signer and key copy are wiped on release.
  });
}

Result<Recipient> RecoveryVault::recipient() const {
  return with_inner([](const Inner& inner) { return inner.key.recipient(); });
}

Result<IdentityPin> RecoveryVault::signing_identity() const {
  return with_inner([](const Inner& inner) -> Result<IdentityPin> { return inner.device.identity(); });
}

Result<Bytes> RecoveryVault::sign_action(ByteView action) const {
  return with_inner([&](const Inner& inner) { return inner.device.sign_recovery_action(action); });
}

Result<Bytes> RecoveryVault::sign_transfer(ByteView action, std::string_view archive_id,
                                           std::string_view source_digest, ByteView blob) const {
  return with_inner([&](const Inner& inner) {
    return recovery::sign_transfer(inner.device.signer().private_key, action, archive_id, source_digest, blob);
  });
}

Result<Bytes> RecoveryVault::sign_enrollment(ByteView statement) const {
  // The statement's form and strings 1 to 5, before the lock.
  VESK_ASSIGN_OR_RETURN(std::vector<std::string> strings, check_enrollment_statement(statement, id_, label_));
  // Under the lock.
  return with_inner([&](const Inner& inner) -> Result<Bytes> {
    // 5, 6. Strings 6 and 7 are this vault's recovery and signing keys.
    VESK_ASSIGN_OR_RETURN(Recipient own, inner.key.recipient());
    VESK_TRY(check_enrollment_keys(strings, own.public_key, inner.device.signer().public_key));
    // The signature over the statement exactly as received.
    return sign_enrollment_statement(inner.device.signer().private_key, statement);
  });
}

Result<SecretBytes> RecoveryVault::read_history(const Context& context, const IdentityPin& sender,
                                                ByteView envelope, std::string_view user) const {
  return with_inner([&](const Inner& inner) -> Result<SecretBytes> {
    // The record's body is wiped when the record is released.
    VESK_ASSIGN_OR_RETURN(SignedRecord record, inner.key.decrypt(envelope, context, sender));
    VESK_TRY(record.require_recipient(user));
    return json::record_text(record);
  });
}

Result<Bytes> RecoveryVault::rewrap(const Context& context, const IdentityPin& sender, ByteView envelope,
                                    const Recipient& target, std::string_view user) const {
  return with_inner([&](const Inner& inner) -> Result<Bytes> {
    VESK_ASSIGN_OR_RETURN(SignedRecord record, inner.key.decrypt(envelope, context, sender));
    VESK_TRY(record.require_recipient(user));
    // The unchanged record, still signed by its sender, for the one target.
    return recovery::encrypt(record, std::span<const Recipient>(&target, 1));
  });
}

}  // namespace vesk_crypto::client
