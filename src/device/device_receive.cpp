// device_receive.cpp: receiving one MLS message of a group. Application
// messages are returned with their sender; a commit is merged only when the
// membership it produces is exactly the pinned devices. Any failure after the
// checkpoint puts the storage back and reloads the group from it, so a
// refused message leaves no trace.
#include <algorithm>
#include <utility>
#include <variant>

#include "device/device.h"
#include "mls/wire/mls_message.h"

namespace vesk_crypto {

namespace {

bool leaf_matches_some_pin(const mls::LeafNode& leaf, const PinSet& pins) {
  return pins.contains(leaf.credential.content, leaf.signature_key);
}

// The commit checks, in order, on the staged commit and the members of the
// current epoch. Together, checks 3 to 7 make the membership after the commit
// exactly the set of pinned devices.
Status check_commit_pins(const mls::StagedCommit& staged, const std::vector<mls::Member>& members,
                         std::span<const IdentityPin> pins) {
  const PinSet pin_set(pins);
  // The leaves that the commit's Remove proposals remove.
  std::vector<mls::LeafIndex> removed;
  for (const mls::AppliedProposal& proposal : staged.proposals()) {
    if (proposal.type == mls::ProposalType::Remove && proposal.leaf.has_value()) removed.push_back(*proposal.leaf);
  }
  // Only Add, Update and Remove: pre-shared keys, re-initialisation,
  //    external init, group context extensions and any other type are refused.
  for (const mls::AppliedProposal& proposal : staged.proposals()) {
    if (proposal.type != mls::ProposalType::Add && proposal.type != mls::ProposalType::Update &&
        proposal.type != mls::ProposalType::Remove) {
      return CryptoError::Unverified;
    }
  }
  // Every added member is pinned (so with no pins any Add fails).
  std::size_t added = 0;
  for (const mls::AppliedProposal& proposal : staged.proposals()) {
    if (proposal.type != mls::ProposalType::Add) continue;
    ++added;
    if (!proposal.leaf_node.has_value() || !leaf_matches_some_pin(*proposal.leaf_node, pin_set)) {
      return CryptoError::Unverified;
    }
  }
  // Every updated leaf is pinned.
  for (const mls::AppliedProposal& proposal : staged.proposals()) {
    if (proposal.type != mls::ProposalType::Update) continue;
    if (!proposal.leaf_node.has_value() || !leaf_matches_some_pin(*proposal.leaf_node, pin_set)) {
      return CryptoError::Unverified;
    }
  }
  // The committer's new leaf from the update path is pinned.
  if (const mls::LeafNode* committer_leaf = staged.committer_leaf_node()) {
    if (!leaf_matches_some_pin(*committer_leaf, pin_set)) return CryptoError::Unverified;
  }
  // Every current member that stays is pinned, with its current leaf (also
  //    a member that updates its leaf).
  std::size_t staying = 0;
  for (const mls::Member& member : members) {
    if (std::find(removed.begin(), removed.end(), member.leaf) != removed.end()) continue;
    ++staying;
    if (!pin_set.contains(member.credential.content, member.signature_key)) return CryptoError::Unverified;
  }
  // The counts agree and no pin is listed twice.
  if (staying + added != pins.size() || !has_unique_pins(pins)) return CryptoError::Unverified;
  return ok_status();
}

}  // namespace

Result<Received> Device::receive(ByteView group_id, ByteView message, std::span<const IdentityPin> pins) {
  // Bounded before decoding.
  if (message.size() > kMaxMlsMessage) return CryptoError::Invalid;
  // An incoming message for a group not held is invalid input here.
  mls::Group* group = find_group(group_id);
  if (group == nullptr) return CryptoError::Invalid;
  // From here on a failure rolls back.
  VESK_ASSIGN_OR_RETURN(StorageCheckpoint checkpoint, this->checkpoint());

  auto received = [&]() -> Result<Received> {
    // Exactly one MLSMessage of version MLS 1.0 holding a PrivateMessage:
    //    handshake messages in the clear (PublicMessage), Welcomes, GroupInfos
    //    and KeyPackages are refused.
    auto decoded = mls::decode_mls_message(message);
    if (!decoded.ok()) return CryptoError::Invalid;
    if (decoded->wire_format() != mls::WireFormat::PrivateMessage) return CryptoError::Invalid;
    const std::vector<mls::Member> members = group->members();

    // Decryption, sender, signature, epoch and generation checks.
    auto processed = group->process(*store_, *decoded);
    if (!processed.ok()) return CryptoError::Invalid;

    // By the kind of content.
    if (auto* application = std::get_if<mls::ApplicationMessage>(&*processed)) {
      if (application->plaintext.size() > kMaxPlaintext) return CryptoError::Invalid;
      return Received::message(application->sender_credential.content, std::move(application->plaintext));
    }
    if (std::holds_alternative<mls::ReceivedProposal>(*processed)) {
      // Proposals are accepted only inside commits.
      return CryptoError::Invalid;
    }
    auto& staged = std::get<mls::StagedCommit>(*processed);
    // The membership after the commit is exactly the pins.
    VESK_TRY(check_commit_pins(staged, members, pins));
    // Merge: the group moves to the next epoch (inactive when the
    //     commit removed us).
    if (!group->merge_staged_commit(*store_, std::move(staged)).ok()) return CryptoError::Invalid;
    return Received::commit();
  }();
  if (received.ok()) return received;  // the checkpoint is wiped on release

  // Storage and group back as they were; a failed rollback's code wins.
  VESK_TRY(rollback(group_id, std::move(checkpoint)));
  return received.error();
}

}  // namespace vesk_crypto
