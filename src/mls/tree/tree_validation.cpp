#include "mls/tree/tree_validation.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "mls/tree/parent_hash.h"
#include "mls/tree/tree_hash.h"
#include "mls/tree/tree_math.h"

namespace vesk_crypto::mls {

namespace {

// The credential types a leaf supports, each once.
std::vector<std::uint16_t> supported_types(const LeafNode& leaf) {
  std::vector<std::uint16_t> types = leaf.capabilities.credentials;
  std::sort(types.begin(), types.end());
  types.erase(std::unique(types.begin(), types.end()), types.end());
  return types;
}

bool supports(const LeafNode& leaf, std::uint16_t type) {
  const auto& listed = leaf.capabilities.credentials;
  return std::find(listed.begin(), listed.end(), type) != listed.end();
}

}  // namespace

bool leaf_keys_unique(const RatchetTree& tree, const LeafNode& leaf, std::optional<LeafIndex> position) {
  for (std::uint32_t i = 0; i < tree.width(); ++i) {
    const NodeIndex index{i};
    if (position.has_value() && index == to_node(*position)) continue;
    const Bytes* key = tree.encryption_key(index);
    if (key != nullptr && *key == leaf.encryption_key) return false;
    if (is_leaf(index)) {
      const LeafNode* other = tree.leaf(to_leaf(index));
      if (other != nullptr && other->signature_key == leaf.signature_key) return false;
    }
  }
  return true;
}

CredentialTypeCensus::CredentialTypeCensus(const RatchetTree& tree) : tree_(tree) {
  for (LeafIndex member : tree.members()) {
    const LeafNode* leaf = tree.leaf(member);
    ++members_;
    ++users_[leaf->credential.credential_type];
    for (std::uint16_t type : supported_types(*leaf)) ++supporters_[type];
  }
}

std::size_t CredentialTypeCensus::count(const std::map<std::uint16_t, std::size_t>& counts, std::uint16_t type) {
  auto found = counts.find(type);
  return found == counts.end() ? 0 : found->second;
}

bool CredentialTypeCensus::compatible(const LeafNode& leaf, std::optional<LeafIndex> position) const {
  // The member the leaf replaces, if any, is not one of the others.
  const LeafNode* replaced = position.has_value() ? tree_.leaf(*position) : nullptr;
  const std::size_t others = members_ - (replaced != nullptr ? 1 : 0);

  // Every other member supports the leaf's credential type.
  const std::uint16_t type = leaf.credential.credential_type;
  const std::size_t replaced_supports = replaced != nullptr && supports(*replaced, type) ? 1 : 0;
  if (count(supporters_, type) - replaced_supports != others) return false;

  // The leaf supports the type of every other member: the types in use
  // among the others are those counted, less the replaced member's type
  // when it was its only user.
  const std::uint16_t replaced_type = replaced != nullptr ? replaced->credential.credential_type : 0;
  std::size_t types_in_use = users_.size();
  if (replaced != nullptr && count(users_, replaced_type) == 1) --types_in_use;
  std::size_t supported_in_use = 0;
  for (std::uint16_t supported : supported_types(leaf)) {
    const std::size_t replaced_uses = replaced != nullptr && replaced_type == supported ? 1 : 0;
    if (count(users_, supported) - replaced_uses > 0) ++supported_in_use;
  }
  return supported_in_use == types_in_use;
}

bool credential_types_compatible(const RatchetTree& tree, const LeafNode& leaf, std::optional<LeafIndex> position) {
  return CredentialTypeCensus(tree).compatible(leaf, position);
}

TreeFault check_unique_keys(const RatchetTree& tree) {
  std::set<Bytes> signature_keys;
  std::set<Bytes> encryption_keys;
  for (std::uint32_t i = 0; i < tree.width(); ++i) {
    const NodeIndex index{i};
    if (is_leaf(index)) {
      const LeafNode* leaf = tree.leaf(to_leaf(index));
      if (leaf != nullptr && !signature_keys.insert(leaf->signature_key).second) {
        return TreeFault::DuplicateSignatureKey;
      }
    }
    const Bytes* key = tree.encryption_key(index);
    if (key != nullptr && !encryption_keys.insert(*key).second) return TreeFault::DuplicateEncryptionKey;
  }
  return TreeFault::None;
}

bool unmerged_leaves_consistent(const RatchetTree& tree) {
  for (std::uint32_t i = 1; i < tree.width(); i += 2) {
    const NodeIndex index{i};
    const ParentNode* parent = tree.parent(index);
    if (parent == nullptr) continue;
    // The entries MUST be sorted in increasing order (and so hold no duplicate).
    if (!std::is_sorted(parent->unmerged_leaves.begin(), parent->unmerged_leaves.end()) ||
        std::adjacent_find(parent->unmerged_leaves.begin(), parent->unmerged_leaves.end()) !=
            parent->unmerged_leaves.end()) {
      return false;
    }
    for (LeafIndex unmerged : parent->unmerged_leaves) {
      // A non-blank leaf that is a descendant of the parent ...
      if (tree.leaf(unmerged) == nullptr || !in_subtree(to_node(unmerged), index)) return false;
      const NodeIndex leaf_node = to_node(unmerged);
      // ... and every non-blank parent between them lists it as well.
      for (NodeIndex between : direct_path(leaf_node, tree.leaf_count())) {
        if (between == index) break;
        const ParentNode* middle = tree.parent(between);
        if (middle != nullptr && !std::binary_search(middle->unmerged_leaves.begin(), middle->unmerged_leaves.end(),
                                                     unmerged)) {
          return false;
        }
      }
    }
  }
  return true;
}

TreeCheck check_tree(const RatchetTree& tree, const GroupContext& context, std::optional<std::uint64_t> now) {
  TreeCheck check;
  // The tree hash matches the tree_hash of the GroupContext.
  auto root_hash = tree_hash(tree);
  if (!root_hash.ok() || *root_hash != context.tree_hash) {
    check.fault = TreeFault::TreeHash;
    return check;
  }
  // Each non-blank parent node is parent-hash valid.
  if (!verify_parent_hashes(tree).ok()) {
    check.fault = TreeFault::ParentHash;
    return check;
  }
  // Each non-blank leaf is a valid LeafNode for this group; a leaf in the
  // tree may carry any source.
  const CredentialTypeCensus credential_types(tree);
  for (LeafIndex member : tree.members()) {
    const LeafNode* leaf = tree.leaf(member);
    check.leaf_fault = check_leaf_node(*leaf, member_leaf_context(context, leaf->source, member, now));
    if (check.leaf_fault != LeafNodeFault::None) {
      check.fault = TreeFault::Leaf;
      check.leaf = member;
      return check;
    }
    if (!credential_types.compatible(*leaf, member)) {
      check.fault = TreeFault::CredentialTypes;
      check.leaf = member;
      return check;
    }
  }
  // signature_key and encryption_key are unique among the members, and no
  // parent's encryption key appears in any other node.
  check.fault = check_unique_keys(tree);
  if (check.fault != TreeFault::None) return check;
  // The unmerged_leaves entries are consistent.
  if (!unmerged_leaves_consistent(tree)) check.fault = TreeFault::UnmergedLeaves;
  return check;
}

}  // namespace vesk_crypto::mls
