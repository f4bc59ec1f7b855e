#include "mls/group/proposal_list.h"

#include <algorithm>
#include <set>

#include "mls/crypto/crypto.h"
#include "mls/tree/leaf_node_rules.h"
#include "mls/tree/tree_validation.h"
#include "mls/group/key_package_rules.h"

namespace vesk_crypto::mls {

namespace {

template <class T>
const T& body_of(const ResolvedProposal& resolved) {
  return std::get<T>(resolved.proposal.body);
}

}  // namespace

TreeChanges apply_to_tree(RatchetTree& tree, const std::vector<ResolvedProposal>& proposals) {
  TreeChanges changes;
  // Update: replace the sender's LeafNode, blank the intermediate nodes above it.
  for (const auto& resolved : proposals) {
    if (resolved.proposal.type() != ProposalType::Update) continue;
    tree.set_leaf(resolved.sender, *body_of<Update>(resolved).leaf_node);
    tree.blank_direct_path(resolved.sender);
  }
  // Remove: blank the leaf and its direct path, truncate the tree.
  for (const auto& resolved : proposals) {
    if (resolved.proposal.type() != ProposalType::Remove) continue;
    const LeafIndex removed = body_of<Remove>(resolved).removed;
    tree.remove_leaf(removed);
    changes.removed.push_back(removed);
  }
  // Add: the leftmost blank leaf (or a new one), listed as unmerged above it.
  for (const auto& resolved : proposals) {
    if (resolved.proposal.type() != ProposalType::Add) continue;
    changes.added.push_back(tree.add_leaf(body_of<Add>(resolved).key_package->leaf_node));
  }
  return changes;
}

namespace {

// Section 12.2, the list as a whole: no ExternalInit (only external commits
// may carry one), at most one GroupContextExtensions, and a ReInit only on its
// own. Also decides whether the commit must carry a path.
Status check_list_shape(const std::vector<ResolvedProposal>& proposals, AppliedProposalList& result) {
  // A commit with no proposals at all must carry a path.
  result.path_required = proposals.empty();
  std::size_t context_extension_proposals = 0;
  std::size_t reinit_proposals = 0;
  for (const auto& resolved : proposals) {
    switch (resolved.proposal.type()) {
      case ProposalType::ExternalInit:
        // It contains an ExternalInit proposal (only external commits may).
        return CryptoError::Invalid;
      case ProposalType::ReInit:
        ++reinit_proposals;
        break;
      case ProposalType::GroupContextExtensions:
        ++context_extension_proposals;
        break;
      default:
        break;
    }
    // pathRequiredTypes = [update, remove, external_init, group_context_extensions]
    const ProposalType type = resolved.proposal.type();
    if (type == ProposalType::Update || type == ProposalType::Remove ||
        type == ProposalType::GroupContextExtensions) {
      result.path_required = true;
    }
  }
  // It contains multiple GroupContextExtensions proposals.
  if (context_extension_proposals > 1) return CryptoError::Invalid;
  // It contains a ReInit proposal together with any other proposal.
  if (reinit_proposals > 0 && proposals.size() != 1) return CryptoError::Invalid;
  return ok_status();
}

bool has_proposal_of(const std::vector<ResolvedProposal>& proposals, ProposalType type) {
  return std::any_of(proposals.begin(), proposals.end(),
                     [type](const ResolvedProposal& resolved) { return resolved.proposal.type() == type; });
}

// GroupContextExtensions: its extensions (each type once) replace the group's
// and are the ones every later check uses.
Status apply_context_extensions(const std::vector<ResolvedProposal>& proposals, AppliedProposalList& result) {
  for (const auto& resolved : proposals) {
    if (resolved.proposal.type() != ProposalType::GroupContextExtensions) continue;
    const auto& extensions = body_of<GroupContextExtensions>(resolved).extensions;
    if (!extension_types_unique(extensions)) return CryptoError::Invalid;
    result.extensions = extensions;
  }
  return ok_status();
}

// ReInit: a version not below the group's, extensions of distinct types.
Status check_reinit(const std::vector<ResolvedProposal>& proposals, const GroupContext& context,
                    AppliedProposalList& result) {
  for (const auto& resolved : proposals) {
    if (resolved.proposal.type() != ProposalType::ReInit) continue;
    const ReInit& reinit = body_of<ReInit>(resolved);
    if (reinit.version < context.version || !extension_types_unique(reinit.extensions)) return CryptoError::Invalid;
    result.reinit = true;
  }
  return ok_status();
}

// PreSharedKey: valid ids (section 12.1.4), each named once.
Status collect_psks(const std::vector<ResolvedProposal>& proposals, AppliedProposalList& result) {
  // Ids are compared by their encoding, which is one to one; a set keeps a
  // list of many thousands cheap.
  std::set<Bytes> psk_ids;
  for (const auto& resolved : proposals) {
    if (resolved.proposal.type() != ProposalType::PreSharedKey) continue;
    const PreSharedKeyID& id = *body_of<PreSharedKey>(resolved).psk;
    if (id.psk_type == PskType::Resumption) {
      // A resumption PSK of usage reinit or branch outside a reinitialization
      // or a branch is invalid.
      if (id.usage != ResumptionPskUsage::Application) return CryptoError::Invalid;
      // Any other resumption PSK comes from a past epoch, which is not kept.
      return CryptoError::Invalid;
    }
    // The psk_nonce is of length KDF.Nh.
    if (id.psk_nonce.size() != kHashSize) return CryptoError::Invalid;
    // Multiple PreSharedKey proposals that reference the same PreSharedKeyID.
    VESK_ASSIGN_OR_RETURN(Bytes encoded_id, tls_encode(id));
    if (!psk_ids.insert(std::move(encoded_id)).second) return CryptoError::Invalid;
    result.psks.push_back(id);
  }
  return ok_status();
}

// Update: not the committer's own, a valid LeafNode for an Update (section
// 7.3: source update, signed for this group and the sender's leaf, against the
// extensions as the list leaves them) with a new encryption_key.
Status check_update(const RatchetTree& tree, const GroupContext& context, LeafIndex committer,
                    const ResolvedProposal& resolved, const std::vector<Extension>& extensions,
                    std::optional<std::uint64_t> now) {
  // It contains an Update proposal generated by the committer.
  if (resolved.sender == committer) return CryptoError::Invalid;
  const LeafNode* current = tree.leaf(resolved.sender);
  if (current == nullptr) return CryptoError::Invalid;
  const LeafNode& leaf = *body_of<Update>(resolved).leaf_node;
  LeafNodeContext leaf_context = member_leaf_context(context, LeafNodeSource::Update, resolved.sender, now);
  leaf_context.group_extensions = extensions;
  if (check_leaf_node(leaf, leaf_context) != LeafNodeFault::None) return CryptoError::Invalid;
  // ... and its encryption_key differs from the leaf it replaces.
  if (leaf.encryption_key == current->encryption_key) return CryptoError::Invalid;
  return ok_status();
}

// Remove: the removed field identifies a non-blank leaf that is not the
// committer's.
Status check_remove(const RatchetTree& tree, LeafIndex committer, LeafIndex removed) {
  if (tree.leaf(removed) == nullptr) return CryptoError::Invalid;
  if (removed == committer) return CryptoError::Invalid;
  return ok_status();
}

// Updates and Removes, in list order: each valid, and no two of them apply to
// the same leaf. Returns the leaves they touch.
Result<std::set<std::uint32_t>> check_updates_and_removes(const RatchetTree& tree, const GroupContext& context,
                                                          LeafIndex committer,
                                                          const std::vector<ResolvedProposal>& proposals,
                                                          const std::vector<Extension>& extensions,
                                                          std::optional<std::uint64_t> now) {
  std::set<std::uint32_t> touched_leaves;
  for (const auto& resolved : proposals) {
    const ProposalType type = resolved.proposal.type();
    LeafIndex touched{};
    if (type == ProposalType::Update) {
      VESK_TRY(check_update(tree, context, committer, resolved, extensions, now));
      touched = resolved.sender;
    } else if (type == ProposalType::Remove) {
      touched = body_of<Remove>(resolved).removed;
      VESK_TRY(check_remove(tree, committer, touched));
    } else {
      continue;
    }
    // Multiple Update and/or Remove proposals that apply to the same leaf.
    if (!touched_leaves.insert(touched.value).second) return CryptoError::Invalid;
  }
  return touched_leaves;
}

// Adds: valid key packages of distinct clients not in the group (a member the
// list removes or updates may be added again).
Status check_adds(const RatchetTree& tree, const GroupContext& context,
                  const std::vector<ResolvedProposal>& proposals, const std::vector<Extension>& extensions,
                  const std::set<std::uint32_t>& touched_leaves, std::optional<std::uint64_t> now) {
  std::set<Bytes> added_signature_keys;
  for (const auto& resolved : proposals) {
    if (resolved.proposal.type() != ProposalType::Add) continue;
    const KeyPackage& key_package = *body_of<Add>(resolved).key_package;
    // The KeyPackage is valid (section 10.1) for this group's extensions ...
    const KeyPackageCheck check = check_key_package(key_package, now, extensions);
    if (!check.ok()) return CryptoError::Invalid;
    // ... and of the group's cipher suite and version.
    if (key_package.cipher_suite != context.cipher_suite || key_package.version != context.version) {
      return CryptoError::Invalid;
    }
    // Multiple Adds of the same client (identical signature keys).
    const Bytes& signature_key = key_package.leaf_node.signature_key;
    if (!added_signature_keys.insert(signature_key).second) return CryptoError::Invalid;
    // An Add of a client already in the group, unless the list removes it.
    for (LeafIndex member : tree.members()) {
      if (tree.leaf(member)->signature_key == signature_key && touched_leaves.count(member.value) == 0) {
        return CryptoError::Invalid;
      }
    }
  }
  return ok_status();
}

// The tree afterwards is valid (section 7.3): signature keys unique among the
// members, encryption keys among all nodes, and each new leaf's credential
// type acceptable to the other members and the reverse.
Status check_resulting_tree(const RatchetTree& next, const std::vector<ResolvedProposal>& proposals,
                            const std::vector<LeafIndex>& added) {
  if (check_unique_keys(next) != TreeFault::None) return CryptoError::Invalid;
  const CredentialTypeCensus credential_types(next);
  for (const auto& resolved : proposals) {
    if (resolved.proposal.type() == ProposalType::Update &&
        !credential_types.compatible(*body_of<Update>(resolved).leaf_node, resolved.sender)) {
      return CryptoError::Invalid;
    }
  }
  for (LeafIndex leaf : added) {
    if (!credential_types.compatible(*next.leaf(leaf), leaf)) return CryptoError::Invalid;
  }
  return ok_status();
}

// A GroupContextExtensions change must be supported by every member of the
// group it leaves (those added included, those removed excluded).
Status check_extensions_supported(const RatchetTree& next, const std::vector<Extension>& extensions) {
  for (LeafIndex member : next.members()) {
    if (!supports_group_extensions(next.leaf(member)->capabilities, extensions)) return CryptoError::Invalid;
  }
  return ok_status();
}

// The applied list, in the commit's order.
std::vector<AppliedProposal> list_applied(const std::vector<ResolvedProposal>& proposals,
                                          const std::vector<LeafIndex>& added) {
  std::vector<AppliedProposal> applied_list;
  std::size_t add_number = 0;
  for (const auto& resolved : proposals) {
    AppliedProposal applied;
    applied.type = resolved.proposal.type();
    applied.sender = resolved.sender;
    switch (applied.type) {
      case ProposalType::Add:
        applied.leaf_node = body_of<Add>(resolved).key_package->leaf_node;
        applied.leaf = added[add_number++];
        break;
      case ProposalType::Update:
        applied.leaf_node = *body_of<Update>(resolved).leaf_node;
        applied.leaf = resolved.sender;
        break;
      case ProposalType::Remove:
        applied.leaf = body_of<Remove>(resolved).removed;
        break;
      default:
        break;
    }
    applied_list.push_back(std::move(applied));
  }
  return applied_list;
}

}  // namespace

Result<AppliedProposalList> apply_proposal_list(const RatchetTree& tree, const GroupContext& context,
                                                LeafIndex committer, const std::vector<ResolvedProposal>& proposals,
                                                std::optional<std::uint64_t> now) {
  AppliedProposalList result;
  result.extensions = context.extensions;

  // Section 12.2: the checks, in this order (each refusal is Invalid).
  VESK_TRY(check_list_shape(proposals, result));
  VESK_TRY(apply_context_extensions(proposals, result));
  VESK_TRY(check_reinit(proposals, context, result));
  VESK_TRY(collect_psks(proposals, result));
  VESK_ASSIGN_OR_RETURN(std::set<std::uint32_t> touched_leaves,
                        check_updates_and_removes(tree, context, committer, proposals, result.extensions, now));
  VESK_TRY(check_adds(tree, context, proposals, result.extensions, touched_leaves, now));

  // Section 12.3: apply Updates, Removes, then Adds in list order.
  result.tree = tree;
  TreeChanges changes = apply_to_tree(result.tree, proposals);
  result.added = std::move(changes.added);
  result.removed = std::move(changes.removed);

  VESK_TRY(check_resulting_tree(result.tree, proposals, result.added));
  if (has_proposal_of(proposals, ProposalType::GroupContextExtensions)) {
    VESK_TRY(check_extensions_supported(result.tree, result.extensions));
  }
  result.applied = list_applied(proposals, result.added);
  return result;
}

}  // namespace vesk_crypto::mls
