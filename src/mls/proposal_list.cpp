#include "mls/proposal_list.h"

#include <algorithm>
#include <set>

#include "mls/crypto.h"
#include "mls/key_package.h"
#include "mls/leaf_node.h"
#include "mls/tree_validation.h"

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

Result<AppliedProposalList> apply_proposal_list(const RatchetTree& tree, const GroupContext& context,
                                                LeafIndex committer, const std::vector<ResolvedProposal>& proposals,
                                                std::optional<std::uint64_t> now) {
  AppliedProposalList result;
  result.extensions = context.extensions;
  // A commit with no proposals at all must carry a path.
  result.path_required = proposals.empty();

  // --- section 12.2: the list as a whole ---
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

  // --- GroupContextExtensions: replaces the extensions, used for the rest ---
  for (const auto& resolved : proposals) {
    if (resolved.proposal.type() != ProposalType::GroupContextExtensions) continue;
    const auto& extensions = body_of<GroupContextExtensions>(resolved).extensions;
    if (!extension_types_unique(extensions)) return CryptoError::Invalid;
    result.extensions = extensions;
  }

  // --- ReInit: version not below the group's ---
  for (const auto& resolved : proposals) {
    if (resolved.proposal.type() != ProposalType::ReInit) continue;
    const ReInit& reinit = body_of<ReInit>(resolved);
    if (reinit.version < context.version || !extension_types_unique(reinit.extensions)) return CryptoError::Invalid;
    result.reinit = true;
  }

  // --- PreSharedKey: valid ids (section 12.1.4), each named once ---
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

  // --- Updates and Removes: each names a distinct member other than the committer ---
  std::set<std::uint32_t> touched_leaves;
  for (const auto& resolved : proposals) {
    const ProposalType type = resolved.proposal.type();
    if (type == ProposalType::Update) {
      // It contains an Update proposal generated by the committer.
      if (resolved.sender == committer) return CryptoError::Invalid;
      const LeafNode* current = tree.leaf(resolved.sender);
      if (current == nullptr) return CryptoError::Invalid;
      const LeafNode& leaf = *body_of<Update>(resolved).leaf_node;
      // The LeafNode is valid for an Update (section 7.3): source update,
      // signed for this group and the sender's leaf, against the extensions
      // as the list leaves them.
      LeafNodeContext leaf_context = member_leaf_context(context, LeafNodeSource::Update, resolved.sender, now);
      leaf_context.group_extensions = result.extensions;
      if (check_leaf_node(leaf, leaf_context) != LeafNodeFault::None) return CryptoError::Invalid;
      // ... and its encryption_key differs from the leaf it replaces.
      if (leaf.encryption_key == current->encryption_key) return CryptoError::Invalid;
      // Multiple Update and/or Remove proposals that apply to the same leaf.
      if (!touched_leaves.insert(resolved.sender.value).second) return CryptoError::Invalid;
    } else if (type == ProposalType::Remove) {
      const LeafIndex removed = body_of<Remove>(resolved).removed;
      // The removed field identifies a non-blank leaf ...
      if (tree.leaf(removed) == nullptr) return CryptoError::Invalid;
      // ... that is not the committer's ...
      if (removed == committer) return CryptoError::Invalid;
      // ... and that no other Update or Remove names.
      if (!touched_leaves.insert(removed.value).second) return CryptoError::Invalid;
    }
  }

  // --- Adds: valid key packages of distinct clients not in the group ---
  std::set<Bytes> added_signature_keys;
  for (const auto& resolved : proposals) {
    if (resolved.proposal.type() != ProposalType::Add) continue;
    const KeyPackage& key_package = *body_of<Add>(resolved).key_package;
    // The KeyPackage is valid (section 10.1) for this group's extensions ...
    const KeyPackageCheck check = check_key_package(key_package, now, result.extensions);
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

  // --- section 12.3: apply Updates, Removes, then Adds in list order ---
  result.tree = tree;
  RatchetTree& next = result.tree;
  TreeChanges changes = apply_to_tree(next, proposals);
  result.added = std::move(changes.added);
  result.removed = std::move(changes.removed);

  // The tree afterwards is valid (section 7.3): signature keys unique among
  // the members, encryption keys among all nodes, and each new leaf's
  // credential type acceptable to the other members and the reverse.
  if (check_unique_keys(next) != TreeFault::None) return CryptoError::Invalid;
  const CredentialTypeCensus credential_types(next);
  for (const auto& resolved : proposals) {
    if (resolved.proposal.type() == ProposalType::Update &&
        !credential_types.compatible(*body_of<Update>(resolved).leaf_node, resolved.sender)) {
      return CryptoError::Invalid;
    }
  }
  for (LeafIndex added : result.added) {
    if (!credential_types.compatible(*next.leaf(added), added)) return CryptoError::Invalid;
  }

  // A GroupContextExtensions change must be supported by every member of the
  // group it leaves (those added included, those removed excluded).
  if (context_extension_proposals > 0) {
    for (LeafIndex member : next.members()) {
      if (!supports_group_extensions(next.leaf(member)->capabilities, result.extensions)) {
        return CryptoError::Invalid;
      }
    }
  }

  // The applied list, in the commit's order.
  std::size_t add_number = 0;
  for (const auto& resolved : proposals) {
    AppliedProposal applied;
    applied.type = resolved.proposal.type();
    applied.sender = resolved.sender;
    switch (applied.type) {
      case ProposalType::Add:
        applied.leaf_node = body_of<Add>(resolved).key_package->leaf_node;
        applied.leaf = result.added[add_number++];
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
    result.applied.push_back(std::move(applied));
  }
  return result;
}

}  // namespace vesk_crypto::mls
