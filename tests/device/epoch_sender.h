// EpochSender: a test-only member that sends handshake messages a Device never
// makes (commits with any proposal list, standalone proposals, commits in the
// clear), signed and protected as a real member's would be.
//
// It works from the epoch state that a device's own pending commit moves the
// group to, read from the device's storage before Device::accept_commit (that
// entry still holds the epoch's encryption_secret), and keeps a secret tree of
// its own from it: its handshake generations count from 0 independently of the
// device's. Nothing of the device is changed.
#pragma once

#include <gtest/gtest.h>

#include "device_fixtures.h"
#include "mls/group/group_state.h"
#include "mls/group/proposal_list.h"
#include "mls/protection/authentication.h"
#include "mls/protection/encryption.h"
#include "mls/schedule/key_schedule.h"
#include "mls/schedule/secret_tree.h"
#include "mls/schedule/transcript_hash.h"
#include "mls/tree/tree_hash.h"
#include "mls/tree/treekem.h"
#include "mls/wire/framing.h"
#include "mls/wire/mls_message.h"

namespace vesk_device_test {

class EpochSender {
 public:
  // Call between Device::reconfigure and Device::accept_commit.
  static EpochSender after_pending_commit(const Device& device, ByteView group_id) {
    const Bytes pending_key = value_or_throw(mls::GroupEntryKeys::for_group(group_id), "keys").pending;
    const Bytes value = storage_value(device, pending_key);
    mls::EpochState state = value_or_throw(mls::decode_epoch_state(value), "pending state");
    mls::SecretTree tree = value_or_throw(
        mls::SecretTree::create(view_of(state.secrets.encryption_secret), state.tree.leaf_count()), "secret tree");
    return EpochSender(std::move(state), device.signer(), std::move(tree));
  }

  std::uint64_t epoch() const { return state_.context.epoch; }

  // A standalone proposal as a PrivateMessage.
  Bytes proposal(const mls::Proposal& proposal) {
    mls::FramedContent content = framed();
    content.body = proposal;
    return protect_private(sign(mls::WireFormat::PrivateMessage, std::move(content)));
  }

  // A commit of `proposals` by value, with an update path, as a PrivateMessage
  // (or a PublicMessage when `in_clear`).
  Bytes commit(const std::vector<mls::Proposal>& proposals, bool in_clear = false) {
    const mls::WireFormat wire_format = in_clear ? mls::WireFormat::PublicMessage : mls::WireFormat::PrivateMessage;
    std::vector<mls::ResolvedProposal> resolved;
    for (const auto& proposal : proposals) resolved.push_back(mls::ResolvedProposal{proposal, state_.own_leaf});
    mls::RatchetTree tree = state_.tree;
    const mls::TreeChanges changes = mls::apply_to_tree(tree, resolved);

    mls::GroupContext context = state_.context;
    context.epoch += 1;
    mls::Commit commit;
    for (const auto& proposal : proposals) {
      if (const auto* extensions = std::get_if<mls::GroupContextExtensions>(&proposal.body)) {
        context.extensions = extensions->extensions;
      }
      commit.proposals.push_back(mls::ProposalOrRef{proposal});
    }
    mls::UpdatePathInput input;
    input.sender = state_.own_leaf;
    input.new_members = changes.added;
    mls::CreatedUpdatePath created =
        value_or_throw(mls::create_update_path(tree, input, signer_.private_key, context), "update path");
    commit.path = created.path;
    context = created.group_context;

    mls::FramedContent content = framed();
    content.body = std::move(commit);
    mls::AuthenticatedContent authenticated = sign(wire_format, std::move(content));
    context.confirmed_transcript_hash = value_or_throw(
        mls::next_confirmed_transcript_hash(state_.interim_transcript_hash, authenticated), "transcript");
    mls::EpochKeySchedule schedule =
        value_or_throw(mls::advance_key_schedule(view_of(state_.secrets.init_secret), view_of(created.commit_secret),
                                                 view_of(mls::zero_secret()), context),
                       "key schedule");
    authenticated.auth.confirmation_tag =
        mls::make_confirmation_tag(view_of(schedule.epoch.confirmation_key), context.confirmed_transcript_hash);
    if (!in_clear) return protect_private(authenticated);
    mls::PublicMessage message = value_or_throw(
        mls::protect_public(authenticated, state_.context, view_of(state_.secrets.membership_key)), "public");
    return value_or_throw(mls::tls_encode(mls::MLSMessage{std::move(message)}), "encode");
  }

 private:
  EpochSender(mls::EpochState state, mls::SignatureKeyPair signer, mls::SecretTree tree)
      : state_(std::move(state)), signer_(std::move(signer)), secret_tree_(std::move(tree)) {}

  mls::FramedContent framed() const {
    mls::FramedContent content;
    content.group_id = state_.context.group_id;
    content.epoch = state_.context.epoch;
    content.sender = mls::Sender::member(state_.own_leaf);
    return content;
  }

  mls::AuthenticatedContent sign(mls::WireFormat wire_format, mls::FramedContent content) const {
    return value_or_throw(mls::sign_content(wire_format, std::move(content), state_.context, signer_.private_key),
                          "sign content");
  }

  Bytes protect_private(const mls::AuthenticatedContent& authenticated) {
    mls::RatchetKey key =
        value_or_throw(secret_tree_.next_key(state_.own_leaf, mls::RatchetType::Handshake), "handshake key");
    mls::PrivateMessage message =
        value_or_throw(mls::protect_private(authenticated, view_of(state_.secrets.sender_data_secret), key), "protect");
    return value_or_throw(mls::tls_encode(mls::MLSMessage{std::move(message)}), "encode");
  }

  mls::EpochState state_;
  mls::SignatureKeyPair signer_;
  mls::SecretTree secret_tree_;
};

}  // namespace vesk_device_test
