// A test-only committer: builds a commit (as a PublicMessage) with any
// proposal list from a member's stored epoch state, signed, tagged and
// MAC'ed as a real one would be, so that receivers can be shown commits that
// the layer itself never creates (refused lists, GroupContextExtensions,
// Adds without a path). The committer's own group is not changed.
#pragma once

#include <gtest/gtest.h>

#include "group_fixtures.h"
#include "mls/group/proposal_list.h"
#include "mls/protection/authentication.h"
#include "mls/schedule/transcript_hash.h"
#include "mls/tree/tree_hash.h"
#include "mls/tree/treekem.h"
#include "mls/wire/mls_message.h"

namespace vesk_crypto::mls::testing {

inline EpochState stored_epoch_state(Client& client) {
  auto keys = GroupEntryKeys::for_group(client.g().group_id());
  EXPECT_TRUE(keys.ok());
  auto value = client.store.get(keys->epoch);
  EXPECT_TRUE(value.has_value());
  auto state = decode_epoch_state(view_of(*value));
  EXPECT_TRUE(state.ok());
  return std::move(state).value();
}

// A proposal of `sender` as a PublicMessage, and its reference.
struct CraftedProposal {
  Bytes message;
  ProposalRef ref;
  Proposal proposal;
  LeafIndex sender;
};

inline CraftedProposal craft_proposal(Client& sender, const Proposal& proposal) {
  EpochState state = stored_epoch_state(sender);
  FramedContent content;
  content.group_id = state.context.group_id;
  content.epoch = state.context.epoch;
  content.sender = Sender::member(state.own_leaf);
  content.body = proposal;
  auto authenticated =
      sign_content(WireFormat::PublicMessage, std::move(content), state.context, sender.signer.private_key);
  EXPECT_TRUE(authenticated.ok());
  auto message = protect_public(*authenticated, state.context, view_of(state.secrets.membership_key));
  EXPECT_TRUE(message.ok());
  return CraftedProposal{*tls_encode(MLSMessage{std::move(message).value()}), *proposal_ref(*authenticated), proposal,
                         state.own_leaf};
}

// `referenced` proposals are included by reference, before those by value.
// `psk_secret` enters the key schedule (empty: the zero psk_secret).
inline Bytes craft_commit(Client& committer, const std::vector<Proposal>& proposals, bool with_path,
                          const std::vector<CraftedProposal>& referenced = {}, ByteView psk_secret = {}) {
  EpochState state = stored_epoch_state(committer);
  std::vector<ResolvedProposal> resolved;
  for (const auto& crafted : referenced) resolved.push_back(ResolvedProposal{crafted.proposal, crafted.sender});
  for (const auto& proposal : proposals) resolved.push_back(ResolvedProposal{proposal, state.own_leaf});
  RatchetTree tree = state.tree;
  const TreeChanges changes = apply_to_tree(tree, resolved);

  GroupContext context = state.context;
  context.epoch += 1;
  for (const auto& proposal : proposals) {
    if (const auto* extensions = std::get_if<GroupContextExtensions>(&proposal.body)) {
      context.extensions = extensions->extensions;
    }
  }
  Commit commit;
  for (const auto& crafted : referenced) commit.proposals.push_back(ProposalOrRef{crafted.ref});
  for (const auto& proposal : proposals) commit.proposals.push_back(ProposalOrRef{proposal});
  SecretBytes commit_secret = zero_secret();
  if (with_path) {
    UpdatePathInput input;
    input.sender = state.own_leaf;
    input.new_members = changes.added;
    auto created = create_update_path(tree, input, committer.signer.private_key, context);
    // A list that removes the committer leaves no leaf to build a path from:
    // take the path over the tree before the proposals (receivers refuse the
    // list before they look at the path).
    if (!created.ok()) created = create_update_path(state.tree, input, committer.signer.private_key, context);
    EXPECT_TRUE(created.ok());
    if (!created.ok()) return {};
    commit.path = created->path;
    context = created->group_context;
    commit_secret = created->commit_secret;
  } else {
    context.tree_hash = *tree_hash(tree);
  }

  FramedContent content;
  content.group_id = state.context.group_id;
  content.epoch = state.context.epoch;
  content.sender = Sender::member(state.own_leaf);
  content.body = std::move(commit);
  auto authenticated =
      sign_content(WireFormat::PublicMessage, std::move(content), state.context, committer.signer.private_key);
  EXPECT_TRUE(authenticated.ok());
  context.confirmed_transcript_hash = *next_confirmed_transcript_hash(state.interim_transcript_hash, *authenticated);
  const SecretBytes psk = psk_secret.empty() ? zero_secret() : secret_copy(psk_secret);
  auto schedule =
      advance_key_schedule(view_of(state.secrets.init_secret), view_of(commit_secret), view_of(psk), context);
  EXPECT_TRUE(schedule.ok());
  authenticated->auth.confirmation_tag =
      make_confirmation_tag(view_of(schedule->epoch.confirmation_key), context.confirmed_transcript_hash);
  auto message = protect_public(*authenticated, state.context, view_of(state.secrets.membership_key));
  EXPECT_TRUE(message.ok());
  return *tls_encode(MLSMessage{std::move(message).value()});
}

}  // namespace vesk_crypto::mls::testing
