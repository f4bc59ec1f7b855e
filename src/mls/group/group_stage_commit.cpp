// group_stage_commit.cpp: processing a received commit (RFC 9420 section
// 12.4.2) into a StagedCommit, without touching the group.
#include <algorithm>

#include "mls/group/group.h"
#include "mls/group/proposal_list.h"
#include "mls/schedule/transcript_hash.h"
#include "mls/tree/tree_hash.h"
#include "mls/tree/tree_validation.h"
#include "mls/tree/treekem.h"

namespace vesk_crypto::mls {

namespace {

// The checks that process_update_path makes on the committer's new leaf and
// path keys, for a member who cannot decrypt the path because the commit
// removes it: section 7.3 for a commit leaf, unique keys, a new encryption
// key, fresh path keys; then the merge with its parent-hash check.
Result<RatchetTree> merge_path_unread(const RatchetTree& tree, LeafIndex committer, const UpdatePath& path,
                                      const GroupContext& context) {
  const LeafNode* current = tree.leaf(committer);
  if (current == nullptr) return CryptoError::Invalid;
  const LeafNodeContext leaf_context = member_leaf_context(context, LeafNodeSource::Commit, committer);
  if (check_leaf_node(path.leaf_node, leaf_context) != LeafNodeFault::None ||
      !leaf_keys_unique(tree, path.leaf_node, committer) ||
      !credential_types_compatible(tree, path.leaf_node, committer) ||
      path.leaf_node.encryption_key == current->encryption_key) {
    return CryptoError::Invalid;
  }
  std::vector<Bytes> keys{path.leaf_node.encryption_key};
  for (const auto& node : path.nodes) {
    if (node.encryption_key.size() != kHpkePublicKeySize) return CryptoError::Invalid;
    keys.push_back(node.encryption_key);
  }
  std::sort(keys.begin(), keys.end());
  if (std::adjacent_find(keys.begin(), keys.end()) != keys.end()) return CryptoError::Invalid;
  for (std::uint32_t i = 0; i < tree.width(); ++i) {
    const Bytes* key = tree.encryption_key(NodeIndex{i});
    if (key != nullptr && std::binary_search(keys.begin(), keys.end(), *key)) return CryptoError::Invalid;
  }
  return merge_update_path(tree, committer, path);
}

}  // namespace

Result<StagedCommit> Group::stage_commit(const AuthenticatedContent& content, LeafIndex committer,
                                         const ExternalPsks& psks) const {
  const Commit& commit = std::get<Commit>(content.content.body);

  // Resolve the proposals: by value from the committer, by reference from
  // the cache of this epoch.
  std::vector<ResolvedProposal> proposals;
  proposals.reserve(commit.proposals.size());
  for (const auto& entry : commit.proposals) {
    if (const Proposal* proposal = entry.proposal()) {
      proposals.push_back(ResolvedProposal{*proposal, committer});
      continue;
    }
    auto cached = std::find_if(proposals_.begin(), proposals_.end(),
                               [&](const CachedProposal& candidate) { return candidate.ref == *entry.reference(); });
    if (cached == proposals_.end()) return CryptoError::Invalid;
    proposals.push_back(ResolvedProposal{cached->proposal, cached->sender});
  }

  // Verify the list (section 12.2) and apply it (section 12.3).
  VESK_ASSIGN_OR_RETURN(AppliedProposalList applied,
                        apply_proposal_list(state_.tree, state_.context, committer, proposals, std::nullopt));
  // The path is populated when the proposals require it (or there are none).
  if (applied.path_required && !commit.path.has_value()) return CryptoError::Invalid;
  // psk_secret from the PSKs of the PreSharedKey proposals, in list order; a
  // PSK we do not hold makes the commit unusable, even one that removes us.
  VESK_ASSIGN_OR_RETURN(SecretBytes psk_secret, resolve_psk_secret(applied.psks, psks));
  const bool removes_self =
      std::find(applied.removed.begin(), applied.removed.end(), state_.own_leaf) != applied.removed.end();

  StagedCommit staged;
  staged.committer_ = committer;
  staged.proposals_ = std::move(applied.applied);
  EpochState& next = staged.next_;
  next.config = state_.config;
  next.own_leaf = state_.own_leaf;
  // The provisional GroupContext: same group id, the new epoch, the old
  // confirmed transcript hash, the new extensions (tree hash added below).
  next.context = state_.context;
  next.context.epoch = state_.context.epoch + 1;
  next.context.extensions = applied.extensions;

  SecretBytes commit_secret = zero_secret();
  if (commit.path.has_value()) {
    staged.committer_leaf_ = commit.path->leaf_node;
    if (removes_self) {
      VESK_ASSIGN_OR_RETURN(next.tree, merge_path_unread(applied.tree, committer, *commit.path, next.context));
    } else {
      // Validate the path, merge it, decrypt our path secret with the
      // provisional context and derive commit_secret = path_secret[n+1].
      VESK_ASSIGN_OR_RETURN(ProcessedUpdatePath processed,
                            process_update_path(applied.tree, committer, *commit.path, state_.private_state,
                                                next.context, applied.added));
      next.tree = std::move(processed.tree);
      next.private_state = std::move(processed.private_state);
      commit_secret = std::move(processed.commit_secret);
    }
  } else {
    // Without a path, commit_secret is the all-zero vector; keys of nodes that
    // the proposals blanked are outdated.
    next.tree = std::move(applied.tree);
    next.private_state = state_.private_state;
    next.private_state.drop_stale(next.tree);
  }
  VESK_ASSIGN_OR_RETURN(next.context.tree_hash, tree_hash(next.tree));
  // Update the confirmed transcript hash with the commit.
  VESK_ASSIGN_OR_RETURN(next.context.confirmed_transcript_hash,
                        next_confirmed_transcript_hash(state_.interim_transcript_hash, content));

  if (removes_self) {
    // A removed member gets no path secret, so it cannot compute the new
    // epoch's secrets (nor check the confirmation tag): the group becomes
    // inactive with the new public state and no secrets.
    next.status = GroupStatus::Removed;
    VESK_ASSIGN_OR_RETURN(next.interim_transcript_hash,
                          next_interim_transcript_hash(next.context.confirmed_transcript_hash,
                                                       content.auth.confirmation_tag));
    return staged;
  }

  // The new epoch's secrets from init_secret_[n-1], commit_secret and
  // psk_secret, then the confirmation tag check.
  VESK_ASSIGN_OR_RETURN(EpochKeySchedule schedule,
                        advance_key_schedule(view_of(state_.secrets.init_secret), view_of(commit_secret),
                                             view_of(psk_secret), next.context));
  VESK_TRY(verify_confirmation_tag(view_of(schedule.epoch.confirmation_key), next.context.confirmed_transcript_hash,
                                   content.auth.confirmation_tag));
  VESK_ASSIGN_OR_RETURN(next.interim_transcript_hash,
                        next_interim_transcript_hash(next.context.confirmed_transcript_hash,
                                                     content.auth.confirmation_tag));
  next.secrets = std::move(schedule.epoch);
  // After a ReInit the group must not be used to send any more.
  next.status = applied.reinit ? GroupStatus::ReInitialized : GroupStatus::Active;
  return staged;
}

}  // namespace vesk_crypto::mls
