/*
 * Computes tree hashes by recursing from a node down to its leaves, encoding each position's
 * TreeHashInput and hashing it. Subtrees untouched by the removed-leaf list read their digests
 * from the tree's memo and write new ones back, so repeated calls reuse earlier work. When a
 * removed list is given, leaves in it hash as blank and are dropped from the unmerged_leaves of
 * parents in affected subtrees. Those recomputed digests are never memoised, because they describe
 * a different tree than the one stored.
 */
#include "mls/tree/tree_hash.h"

#include <algorithm>

#include "mls/crypto/crypto.h"
#include "mls/tree/tree_math.h"

namespace vesk_crypto::mls {

namespace {

bool is_removed(const std::vector<LeafIndex>& removed, LeafIndex leaf) {
  return std::find(removed.begin(), removed.end(), leaf) != removed.end();
}

// Whether any removed leaf lies under head; for example, removed {3} puts node 6 under head 5
// (nodes 4 to 6) but not under head 1.
bool subtree_has_removed(NodeIndex head, const std::vector<LeafIndex>& removed) {
  return std::any_of(removed.begin(), removed.end(), [&](LeafIndex leaf) { return in_subtree(to_node(leaf), head); });
}

// Hash(TreeHashInput) of a leaf position; `leaf` is nullptr for a blank leaf.
Result<Bytes> hash_leaf_position(LeafIndex index, const LeafNode* leaf) {
  // struct { NodeType node_type = leaf; uint32 leaf_index; optional<LeafNode> leaf_node; }
  TlsWriter writer;
  writer.write_u8(static_cast<std::uint8_t>(NodeType::Leaf));
  writer.write_u32(index.value);
  writer.write_presence(leaf != nullptr);
  if (leaf != nullptr) write(writer, *leaf);
  VESK_ASSIGN_OR_RETURN(Bytes input, std::move(writer).finish());
  return hash(input);
}

// Hash(TreeHashInput) of a parent position with its children's tree hashes;
// `parent` is nullptr for a blank parent.
Result<Bytes> hash_parent_position(const ParentNode* parent, ByteView left_hash, ByteView right_hash) {
  // struct { NodeType node_type = parent; optional<ParentNode> parent_node;
  //          opaque left_hash<V>; opaque right_hash<V>; }
  TlsWriter writer;
  writer.write_u8(static_cast<std::uint8_t>(NodeType::Parent));
  writer.write_presence(parent != nullptr);
  if (parent != nullptr) write(writer, *parent);
  writer.write_opaque(left_hash);
  writer.write_opaque(right_hash);
  VESK_ASSIGN_OR_RETURN(Bytes input, std::move(writer).finish());
  return hash(input);
}

// The recursion depth is the tree's height (below 32).
Result<Bytes> hash_node(const RatchetTree& tree, NodeIndex index, const std::vector<LeafIndex>& removed) {
  // This check runs at each recursion level, so an index outside the tree fails the whole hash.
  if (!tree.contains(index)) return CryptoError::Invalid;
  // A subtree with no removed leaf hashes the same as in the stored tree, so only then may the
  // memo be read or written.
  const bool pristine = removed.empty() || !subtree_has_removed(index, removed);
  if (pristine) {
    if (const auto* memo = tree.memoised_hash(index)) return Bytes(memo->begin(), memo->end());
  }

  Bytes digest;
  if (is_leaf(index)) {
    const LeafIndex leaf = to_leaf(index);
    // A removed leaf is hashed as a blank position, with its leaf index still encoded.
    const LeafNode* value = is_removed(removed, leaf) ? nullptr : tree.leaf(leaf);
    VESK_ASSIGN_OR_RETURN(digest, hash_leaf_position(leaf, value));
  } else {
    VESK_ASSIGN_OR_RETURN(Bytes left, hash_node(tree, left_child(index), removed));
    VESK_ASSIGN_OR_RETURN(Bytes right, hash_node(tree, right_child(index), removed));
    const ParentNode* value = tree.parent(index);
    if (value != nullptr && !pristine) {
      ParentNode filtered = *value;
      std::erase_if(filtered.unmerged_leaves, [&](LeafIndex leaf) { return is_removed(removed, leaf); });
      VESK_ASSIGN_OR_RETURN(digest, hash_parent_position(&filtered, left, right));
    } else {
      VESK_ASSIGN_OR_RETURN(digest, hash_parent_position(value, left, right));
    }
  }

  // Only pristine digests of exactly the memo's 32-byte size are stored; a digest of any other
  // size is returned without being memoised.
  if (pristine && digest.size() == kHashSize) {
    RatchetTree::Digest memo{};
    std::copy(digest.begin(), digest.end(), memo.begin());
    tree.memoise_hash(index, memo);
  }
  return digest;
}

}  // namespace

Result<Bytes> subtree_hash(const RatchetTree& tree, NodeIndex node) { return hash_node(tree, node, {}); }

Result<Bytes> tree_hash(const RatchetTree& tree) {
  if (tree.empty()) return CryptoError::Invalid;
  return hash_node(tree, tree.root(), {});
}

Result<Bytes> subtree_hash_without(const RatchetTree& tree, NodeIndex node, const std::vector<LeafIndex>& removed) {
  return hash_node(tree, node, removed);
}

}  // namespace vesk_crypto::mls
