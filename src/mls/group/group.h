// Group: one MLS group (RFC 9420) as this member sees it, in its current
// epoch, backed by entries of a KeyValueStore (storage.h, docs/formats.md).
//
// A Group is a value: every operation computes the next state first and
// replaces the current one, in memory and in the store, only when it
// succeeded, so a failed operation leaves both unchanged. Operations take the
// store they write to; each store call takes the store's lock for itself.
//
//   create            a one-member group at epoch 0 (this member at leaf 0)
//   load              the group of a given id from the store
//   encrypt_application / process
//                     application messages of the current epoch (PrivateMessage,
//                     padding from the config, no authenticated data); received
//                     proposals are cached for commits by reference; a received
//                     commit comes back as a StagedCommit, written nowhere (a
//                     commit with PreSharedKey proposals needs the external
//                     PSKs from the caller, external_psks.h)
//   merge_staged_commit
//                     moves to the commit's epoch (inactive when it removed us)
//   commit            Adds and Removes by value, always with an update path,
//                     sent as PrivateMessage with a Welcome for the new members;
//                     kept as the pending commit (in memory and in the store)
//   merge_pending_commit / discard_pending_commit
//
// Time ("now", seconds since the Unix epoch) comes from the caller. Errors:
// CryptoError::Unavailable for a poisoned store or a group missing from it;
// CryptoError::Invalid for everything malformed, unauthenticated, refused by
// the protocol's rules or out of sequence; the layer never gives
// CryptoError::Unverified (identity checks are the caller's).
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"
#include "mls/crypto/crypto.h"
#include "mls/group/group_config.h"
#include "mls/group/group_state.h"
#include "mls/group/staged_commit.h"
#include "mls/group/key_value_store.h"
#include "mls/group/storage_keys.h"
#include "mls/schedule/external_psks.h"
#include "mls/schedule/secret_tree.h"
#include "mls/wire/framing.h"
#include "mls/group/key_package_rules.h"
#include "mls/wire/mls_message.h"
#include "mls/wire/types.h"

namespace vesk_crypto::mls {

// An application message of another member.
struct ApplicationMessage {
  LeafIndex sender;
  Credential sender_credential;
  SecretBytes plaintext;
  Bytes authenticated_data;
};

// A proposal of another member, cached for a later commit by reference.
struct ReceivedProposal {
  LeafIndex sender;
  ProposalType type = ProposalType::Add;
  ProposalRef ref;
};

using ProcessedMessage = std::variant<ApplicationMessage, ReceivedProposal, StagedCommit>;

struct CommitOutput {
  Bytes commit;                  // MLSMessage (PrivateMessage)
  std::optional<Bytes> welcome;  // MLSMessage (Welcome), when members are added
};

class StagedWelcome;

class Group {
 public:
  // A new group with this member alone at leaf 0, epoch 0: a leaf of source
  // key_package with default capabilities and default_lifetime(now), a fresh
  // random epoch secret. CryptoError::Invalid for an empty group id, a group
  // id the store already holds, or a signer whose public key is not 32 bytes.
  static Result<Group> create(KeyValueStore& store, ByteView group_id, const Credential& credential,
                              const SignatureKeyPair& signer, const GroupConfig& config, std::uint64_t now);

  // The group stored under `group_id`: CryptoError::Unavailable when it is
  // not there, CryptoError::Invalid when its entries do not decode or do not
  // agree with each other.
  static Result<Group> load(const KeyValueStore& store, ByteView group_id);

  const Bytes& group_id() const { return state_.context.group_id; }
  std::uint64_t epoch() const { return state_.context.epoch; }
  const GroupContext& context() const { return state_.context; }
  const RatchetTree& tree() const { return state_.tree; }
  const GroupConfig& config() const { return state_.config; }
  LeafIndex own_leaf() const { return state_.own_leaf; }
  // Members of the current epoch in leaf order (a pending commit changes nothing).
  std::vector<Member> members() const { return members_of(state_.tree); }
  GroupStatus status() const { return state_.status; }
  bool active() const { return state_.status == GroupStatus::Active; }
  bool has_pending_commit() const { return pending_.has_value(); }
  // The epoch authenticator (empty for an inactive group).
  const SecretBytes& epoch_authenticator() const { return state_.secrets.epoch_authenticator; }

  // The MLSMessage bytes (PrivateMessage) of an application message.
  // CryptoError::Invalid for an inactive group or a signer that is not this
  // member's.
  Result<Bytes> encrypt_application(KeyValueStore& store, const SignatureKeyPair& signer, ByteView plaintext);

  // Processes a PrivateMessage or PublicMessage of the current epoch from
  // another member. Application messages (PrivateMessage only) advance the
  // sender's ratchet in memory and in the store; proposals are cached (in the
  // store too); commits are staged without any write. A commit's PreSharedKey
  // proposals are resolved through `psks`: CryptoError::Invalid when one names
  // a PSK that `psks` does not hold (always for a resumption PSK).
  Result<ProcessedMessage> process(KeyValueStore& store, const MLSMessage& message, const ExternalPsks& psks = {});

  // Moves the group to the staged commit's epoch. CryptoError::Invalid when
  // the commit was staged for another group or epoch, or the group is inactive.
  // A pending commit of our own is dropped.
  Status merge_staged_commit(KeyValueStore& store, StagedCommit staged);

  // Creates a commit that adds the given key packages (in order) and removes
  // the given leaves (in order), with an update path, and keeps it pending.
  // Every key package and removal is checked as RFC 9420 section 12.2 asks
  // (key packages at `now`). CryptoError::Invalid when any check fails, the
  // group is inactive or already has a pending commit, or the signer is not
  // this member's.
  Result<CommitOutput> commit(KeyValueStore& store, const SignatureKeyPair& signer,
                              const std::vector<KeyPackage>& adds, const std::vector<LeafIndex>& removes,
                              std::uint64_t now);
  // CryptoError::Invalid when there is no pending commit.
  Status merge_pending_commit(KeyValueStore& store);
  // Drops the pending commit, if any; the group stays in its epoch.
  Status discard_pending_commit(KeyValueStore& store);

 private:
  friend class StagedWelcome;
  Group(GroupEntryKeys keys, EpochState state, std::optional<SecretTree> secret_tree)
      : keys_(std::move(keys)), state_(std::move(state)), secret_tree_(std::move(secret_tree)) {}

  // Builds the group of a new epoch: hands the epoch's encryption_secret to a
  // new secret tree. `batch` receives the writes that replace every entry of
  // the previous epoch.
  static Result<Group> enter_epoch(GroupEntryKeys keys, EpochState next, StorageBatch& batch);
  // Adds the secret tree's changed node and ratchet entries to `batch`.
  Status record_secret_tree_changes(StorageBatch& batch);

  struct Unprotected {
    AuthenticatedContent content;
    LeafIndex sender;
    std::optional<std::uint32_t> generation;  // PrivateMessage: the ratchet generation used
  };
  Result<Unprotected> unprotect(const MLSMessage& message) const;
  Result<StagedCommit> stage_commit(const AuthenticatedContent& content, LeafIndex committer,
                                    const ExternalPsks& psks) const;
  // Takes the key of a verified PrivateMessage from the secret tree for good.
  Status consume_key(StorageBatch& batch, const Unprotected& unprotected);

  GroupEntryKeys keys_;
  EpochState state_;
  std::optional<SecretTree> secret_tree_;  // present while active
  std::optional<EpochState> pending_;      // our own commit, not merged yet
  std::vector<CachedProposal> proposals_;
};

// Deletes every entry of the group from the store (its secrets are wiped).
// CryptoError::Unavailable for a poisoned store.
Status delete_group(KeyValueStore& store, ByteView group_id);

}  // namespace vesk_crypto::mls
