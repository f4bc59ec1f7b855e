// group_welcome.h: joining a group from a Welcome (RFC 9420 section
// 12.4.3.1). process_welcome does every check and builds the group's state
// without writing anything; the caller looks at the result (group id,
// members) and only then makes it live with StagedWelcome::into_group, which
// writes the group's entries and deletes the key package's private keys.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "mls/group/group.h"
#include "mls/group/group_config.h"
#include "mls/group/key_package_store.h"
#include "mls/group/key_value_store.h"
#include "mls/schedule/external_psks.h"
#include "mls/tree/ratchet_tree.h"
#include "mls/wire/messages.h"

namespace vesk_crypto::mls {

// The first steps of joining, up to the decrypted GroupInfo: our key package
// entry (found by its reference), the decrypted GroupSecrets, the psk_secret
// of the PSKs they name (resolved through `psks`; CryptoError::Invalid for
// one that `psks` does not hold, and always for a resumption PSK) and the
// GroupInfo, whose signature is not checked yet (its key is in the tree).
struct OpenedWelcome {
  Bytes key_package_ref;
  StoredKeyPackage key_package;
  GroupSecrets secrets;
  SecretBytes psk_secret;
  GroupInfo info;
};
Result<OpenedWelcome> open_welcome(const KeyValueStore& store, const Welcome& welcome, const ExternalPsks& psks = {});

// The epoch's secrets from the opened Welcome's joiner_secret and
// psk_secret, once the GroupInfo's confirmation tag checks out against them.
Result<EpochSecrets> welcome_epoch_secrets(const OpenedWelcome& opened);

class StagedWelcome {
 public:
  const Bytes& group_id() const { return state_.context.group_id; }
  std::uint64_t epoch() const { return state_.context.epoch; }
  std::vector<Member> members() const { return members_of(state_.tree); }
  LeafIndex own_leaf() const { return state_.own_leaf; }
  const SecretBytes& epoch_authenticator() const { return state_.secrets.epoch_authenticator; }

  // Writes the group to the store and deletes the key package entry the
  // Welcome was for, in one batch. CryptoError::Invalid when the store
  // already holds a group of this id, CryptoError::Unavailable when the store
  // is poisoned.
  Result<Group> into_group(KeyValueStore& store) &&;

 private:
  friend Result<StagedWelcome> process_welcome(const KeyValueStore&, const Welcome&, const GroupConfig&,
                                               const std::optional<RatchetTree>&, const ExternalPsks&);
  StagedWelcome() = default;
  EpochState state_;
  Bytes key_package_ref_;
};

// Processes a Welcome for one of our key packages (found in `store` by its
// reference): decrypts the GroupSecrets and the GroupInfo, verifies the
// GroupInfo's signature, takes the ratchet tree from its ratchet_tree
// extension (or, when given, from `tree`: test vectors pass it separately),
// validates the whole tree, finds our leaf, takes our path secret, runs the
// key schedule (with the PSKs the GroupSecrets name, from `psks`) and
// verifies the confirmation tag. Every failure is CryptoError::Invalid (a
// Welcome that needs a PSK that `psks` does not hold included), except a
// poisoned store (CryptoError::Unavailable).
Result<StagedWelcome> process_welcome(const KeyValueStore& store, const Welcome& welcome, const GroupConfig& config,
                                      const std::optional<RatchetTree>& tree = std::nullopt,
                                      const ExternalPsks& psks = {});

}  // namespace vesk_crypto::mls
