#include "mls/tree_validation.h"

#include <algorithm>
#include <set>

#include "mls/parent_hash.h"
#include "mls/tree_hash.h"
#include "mls/tree_math.h"

namespace vesk_crypto::mls {

namespace {

bool lists(const std::vector<std::uint16_t>& values, std::uint16_t value) {
  return std::find(values.begin(), values.end(), value) != values.end();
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

bool credential_types_compatible(const RatchetTree& tree, const LeafNode& leaf, std::optional<LeafIndex> position) {
  for (LeafIndex member : tree.members()) {
    if (position.has_value() && member == *position) continue;
    const LeafNode* other = tree.leaf(member);
    if (!lists(other->capabilities.credentials, leaf.credential.credential_type)) return false;
    if (!lists(leaf.capabilities.credentials, other->credential.credential_type)) return false;
  }
  return true;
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
  for (LeafIndex member : tree.members()) {
    const LeafNode* leaf = tree.leaf(member);
    check.leaf_fault = check_leaf_node(*leaf, member_leaf_context(context, leaf->source, member, now));
    if (check.leaf_fault != LeafNodeFault::None) {
      check.fault = TreeFault::Leaf;
      check.leaf = member;
      return check;
    }
    if (!credential_types_compatible(tree, *leaf, member)) {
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
