// RecoveryVault: the company recovery key (a RecoveryKey) and the recovery
// signing identity (a Device of its own, holding no group) of one
// installation, account and vault id. With them it opens and re-encrypts
// history envelopes, signs recovery actions and transfers, and signs custodian
// enrollment statements. Its whole state is one sealed VaultState:
//
//   seal(key, vault_aad(id, label), {"version":1,"seed":S,"signer":G})
//
// with S the 32-byte recovery seed and G the vault Device's sealed state
// (Device::seal_state under the same key), both base64. A sealed vault of more
// than 67,108,864 bytes is never opened.
//
// Constructors: `new` is a C++ keyword, so the operation that makes a fresh
// vault is RecoveryVault::create; RecoveryVault::restore rebuilds one.
//
// The id (1 to 128 bytes) and the label (the identity label
// "vesk/recovery/v1/<installation>/<account>/<id>", which becomes the vault
// Device's credential) are fixed at construction and live outside the lock.
// The Device, the seed and the RecoveryKey live inside a mutex that every
// operation takes (sign_enrollment only after its statement checks) and holds
// until it returns; none takes another lock of its own, and the Device's
// storage lock is taken only inside it. A vault is never changed after it is
// made. Every operation answers CryptoError::Unavailable when the inner state
// is missing (a moved-from vault). On release the seeds and the signing key
// are wiped; id and label are not.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"
#include "device/device.h"
#include "records/context.h"
#include "records/identity_pin.h"
#include "records/recipient.h"
#include "recovery/recovery_key.h"

namespace vesk_crypto::client {

class RecoveryVault {
 public:
  static constexpr std::size_t kMaxSealedVault = 67'108'864;
  static constexpr std::size_t kMaxId = 128;
  static constexpr std::uint8_t kVersion = 1;

  // A fresh seed and a fresh signing device. The seed's generator failure is
  // returned; CryptoError::Invalid for an id of 0 or more than 128 bytes or a
  // label of 0 or more than 256 bytes.
  static Result<RecoveryVault> create(std::string id, Bytes label);

  // Opens a sealed vault, in this order: over 67,108,864 bytes, a key that is
  // not 32 bytes, a blob that does not open under key, id and label, not a
  // VaultState, version other than 1, a seed that is not 32 bytes, an id of 0
  // or more than 128 bytes: CryptoError::Invalid; a signing state that
  // Device::open_state refuses for the label: its code; a signing device that
  // holds a group: CryptoError::Invalid. The key is wiped on every path.
  static Result<RecoveryVault> restore(std::string id, Bytes label, SecretBytes key, ByteView sealed);

  RecoveryVault(RecoveryVault&&) noexcept;
  RecoveryVault& operator=(RecoveryVault&&) noexcept;
  RecoveryVault(const RecoveryVault&) = delete;
  RecoveryVault& operator=(const RecoveryVault&) = delete;
  ~RecoveryVault();

  const std::string& id() const { return id_; }
  const Bytes& label() const { return label_; }

  // The sealed vault under `key` (a fresh nonce each time). CryptoError::Invalid
  // for a key that is not 32 bytes (the key is wiped either way); the codes of
  // Device::seal_state and seal otherwise.
  Result<Bytes> seal_vault(SecretBytes key) const;

  // The vault's Recipient: the id and the 32-byte X25519 public key.
  Result<Recipient> recipient() const;

  // The vault Device's IdentityPin (credential = the label).
  Result<IdentityPin> signing_identity() const;

  // 64-byte signature over the recovery action signing bytes.
  Result<Bytes> sign_action(ByteView action) const;

  // 64-byte signature over the transfer signing bytes; CryptoError::Invalid
  // when the inputs are refused or signing fails.
  Result<Bytes> sign_transfer(ByteView action, std::string_view archive_id, std::string_view source_digest,
                              ByteView blob) const;

  // 64-byte signature over the enrollment signing bytes of a custodian
  // enrollment statement naming this vault and its two keys:
  // CryptoError::Invalid for a statement or label of the wrong form,
  // CryptoError::Unverified when string 6 or 7 is not this vault's key.
  Result<Bytes> sign_enrollment(ByteView statement) const;

  // The history record of an envelope addressed to this vault, as its JSON
  // text, when `user` is in its audience. The codes of RecoveryKey::decrypt,
  // then CryptoError::Unverified for a user outside the audience.
  Result<SecretBytes> read_history(const Context& context, const IdentityPin& sender, ByteView envelope,
                                   std::string_view user) const;

  // The same record, with its sender's signature, encrypted anew for the one
  // target recipient: the decryption and audience rules of read_history, then
  // the codes of recovery::encrypt (a target key that is not 32 bytes:
  // CryptoError::Invalid).
  Result<Bytes> rewrap(const Context& context, const IdentityPin& sender, ByteView envelope, const Recipient& target,
                       std::string_view user) const;

 private:
  struct Inner {
    Device device;
    Key32 seed;
    recovery::RecoveryKey key;
  };

  RecoveryVault(std::string id, Bytes label, Inner inner);

  // Runs `operation` on the inner state under the mutex; CryptoError::Unavailable
  // when there is none.
  template <class Operation>
  auto with_inner(Operation&& operation) const -> decltype(operation(std::declval<const Inner&>()));

  std::string id_;
  Bytes label_;
  std::unique_ptr<std::mutex> mutex_;
  std::optional<Inner> inner_;
};

}  // namespace vesk_crypto::client
