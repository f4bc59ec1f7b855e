#include "mls/tree/parent_hash.h"

#include <algorithm>
#include <optional>

#include "mls/crypto/crypto.h"
#include "mls/tree/tree_hash.h"
#include "mls/tree/tree_math.h"

namespace vesk_crypto::mls {

namespace {

// The parent_hash field of a node, or nullptr when it carries none (a blank
// node, or a leaf whose source is not commit).
const Bytes* parent_hash_field(const RatchetTree& tree, NodeIndex index) {
  if (is_leaf(index)) {
    const LeafNode* leaf = tree.leaf(to_leaf(index));
    if (leaf == nullptr || leaf->source != LeafNodeSource::Commit) return nullptr;
    return &leaf->parent_hash;
  }
  const ParentNode* parent = tree.parent(index);
  return parent == nullptr ? nullptr : &parent->parent_hash;
}

std::vector<NodeIndex> sorted(std::vector<NodeIndex> nodes) {
  std::sort(nodes.begin(), nodes.end());
  return nodes;
}

}  // namespace

Result<Bytes> hash_parent_hash_input(ByteView encryption_key, ByteView parent_hash,
                                     ByteView original_sibling_tree_hash) {
  TlsWriter writer;
  writer.write_opaque(encryption_key);
  writer.write_opaque(parent_hash);
  writer.write_opaque(original_sibling_tree_hash);
  VESK_ASSIGN_OR_RETURN(Bytes input, std::move(writer).finish());
  return hash(input);
}

Result<Bytes> parent_hash_with_sibling(const RatchetTree& tree, NodeIndex parent, NodeIndex sibling) {
  const ParentNode* value = tree.parent(parent);
  if (value == nullptr || !tree.contains(sibling)) return CryptoError::Invalid;
  // original_sibling_tree_hash: the tree hash of S with each leaf of
  // P.unmerged_leaves blanked and removed from every unmerged_leaves list.
  VESK_ASSIGN_OR_RETURN(Bytes sibling_hash, subtree_hash_without(tree, sibling, value->unmerged_leaves));
  return hash_parent_hash_input(value->encryption_key, value->parent_hash, sibling_hash);
}

Result<Bytes> set_path_parent_hashes(RatchetTree& tree, LeafIndex leaf, const std::vector<NodeIndex>& filtered_path) {
  // Computed from the root down, so that each hash covers every non-blank
  // node above it; the root's parent_hash is the empty string.
  Bytes next_hash;
  for (auto it = filtered_path.rbegin(); it != filtered_path.rend(); ++it) {
    const ParentNode* current = tree.parent(*it);
    if (current == nullptr) return CryptoError::Invalid;
    ParentNode updated = *current;
    updated.parent_hash = next_hash;
    tree.set_parent(*it, std::move(updated));
    VESK_ASSIGN_OR_RETURN(next_hash, parent_hash_with_sibling(tree, *it, tree.copath_child(*it, leaf)));
  }
  return next_hash;
}

namespace {

// The nodes of the resolution of `above` (a child of `parent`) whose parent
// hash links them to `parent`; `only` narrows the search to one candidate.
std::vector<NodeIndex> linked_from_side(const RatchetTree& tree, NodeIndex parent, NodeIndex above,
                                        std::optional<NodeIndex> only) {
  std::vector<NodeIndex> linked;
  const ParentNode* parent_value = tree.parent(parent);
  if (parent_value == nullptr) return linked;
  const NodeIndex left = left_child(parent);
  const NodeIndex sibling = above == left ? right_child(parent) : left;

  // D is in the resolution of C, and P's unmerged leaves under C are exactly
  // the resolution of C with D removed.
  const std::vector<NodeIndex> resolution = tree.resolution(above);
  std::vector<NodeIndex> unmerged_below;
  for (LeafIndex leaf : parent_value->unmerged_leaves) {
    if (in_subtree(to_node(leaf), above)) unmerged_below.push_back(to_node(leaf));
  }
  unmerged_below = sorted(std::move(unmerged_below));
  if (resolution.size() != unmerged_below.size() + 1) return linked;

  std::optional<Bytes> expected;
  for (std::size_t i = 0; i < resolution.size(); ++i) {
    const NodeIndex candidate = resolution[i];
    if (only.has_value() && candidate != *only) continue;
    const Bytes* candidate_hash = parent_hash_field(tree, candidate);
    if (candidate_hash == nullptr) continue;
    std::vector<NodeIndex> rest = resolution;
    rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(i));
    if (sorted(std::move(rest)) != unmerged_below) continue;
    // D's parent_hash is the parent hash of P with copath child S.
    if (!expected.has_value()) {
      auto computed = parent_hash_with_sibling(tree, parent, sibling);
      if (!computed.ok()) return linked;
      expected = std::move(computed).value();
    }
    if (*candidate_hash == *expected) linked.push_back(candidate);
  }
  return linked;
}

}  // namespace

bool parent_hash_links(const RatchetTree& tree, NodeIndex parent, NodeIndex child) {
  if (tree.parent(parent) == nullptr || child == parent || !tree.contains(child) || !in_subtree(child, parent)) {
    return false;
  }
  const NodeIndex left = left_child(parent);
  const NodeIndex above = in_subtree(child, left) ? left : right_child(parent);
  return !linked_from_side(tree, parent, above, child).empty();
}

Status verify_parent_hashes(const RatchetTree& tree) {
  for (std::uint32_t index = 1; index < tree.width(); index += 2) {
    const NodeIndex parent{index};
    if (tree.is_blank(parent)) continue;
    // Exactly one node below, on either side, links to this parent.
    const std::size_t links = linked_from_side(tree, parent, left_child(parent), std::nullopt).size() +
                              linked_from_side(tree, parent, right_child(parent), std::nullopt).size();
    if (links != 1) return CryptoError::Invalid;
  }
  return ok_status();
}

}  // namespace vesk_crypto::mls
