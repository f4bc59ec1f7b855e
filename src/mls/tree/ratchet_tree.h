// RatchetTree: the public state of an MLS ratchet tree in array form (RFC 9420
// sections 4, 7 and appendix C): ParentNode, Node, the ratchet_tree extension
// codec, the membership operations (add, remove, truncate), resolutions,
// filtered direct paths and member lookup.
//
// The tree is a value: copies are cheap (nodes are immutable and shared) and
// every change replaces whole nodes, so a caller can stage changes on a copy
// and drop it on failure. The width is always that of a complete tree
// (2^d leaves); node and leaf indices outside it are refused by the accessors
// (blank / nullptr) and must not be passed to the mutators.
//
// Tree hashes of the nodes are memoised inside the tree (tree_hash.h fills the
// memo); every mutator clears the memo along the path of the node it changed.
//
// A tree read from its encoding checks every node there, but builds each node
// only when it is first used: a group loaded from storage reads its whole
// tree yet most requests touch none of it, or only this member's leaf. The
// encoding is kept until every node is built; a mutator builds them all
// first. Because the memo and the node building change the tree under const
// calls, one tree must not be used from two threads at once; copies are
// independent.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "mls/tree/leaf_node_rules.h"
#include "mls/wire/codec.h"
#include "mls/wire/types.h"

namespace vesk_crypto::mls {

enum class NodeType : std::uint8_t { Leaf = 1, Parent = 2 };

struct ParentNode {
  Bytes encryption_key;  // HPKEPublicKey
  Bytes parent_hash;
  std::vector<LeafIndex> unmerged_leaves;  // sorted, increasing
  bool operator==(const ParentNode&) const = default;
};

// struct { NodeType node_type; select { leaf: LeafNode; parent: ParentNode } } Node;
struct Node {
  std::variant<LeafNode, ParentNode> content;
  bool operator==(const Node&) const = default;
};

void write(TlsWriter& writer, const ParentNode& parent);
bool read(TlsReader& reader, ParentNode& parent);
void write(TlsWriter& writer, const Node& node);
bool read(TlsReader& reader, Node& node);

class RatchetTree {
 public:
  RatchetTree() = default;

  // A tree of one leaf holding `leaf` (a new group's creator).
  static RatchetTree with_leaf(LeafNode leaf);

  // Leaves of the complete tree (a power of two; 0 for an empty tree).
  LeafCount leaf_count() const { return LeafCount{static_cast<std::uint32_t>((nodes_.size() + 1) / 2)}; }
  // Nodes of the complete tree: 2 * leaf_count - 1.
  std::uint32_t width() const { return static_cast<std::uint32_t>(nodes_.size()); }
  bool empty() const { return nodes_.empty(); }
  bool contains(NodeIndex node) const { return node.value < nodes_.size(); }
  NodeIndex root() const;

  bool is_blank(NodeIndex node) const { return !contains(node) || !holds(node.value); }
  const Node* node(NodeIndex node) const;
  // nullptr for a blank leaf or an index outside the tree.
  const LeafNode* leaf(LeafIndex leaf) const;
  const ParentNode* parent(NodeIndex node) const;
  // The encryption key of a non-blank node, leaf or parent.
  const Bytes* encryption_key(NodeIndex node) const;

  // Mutators. Indices must be inside the tree (a parent at an odd index);
  // debug builds assert it, release builds ignore a call that breaks it.
  void set_leaf(LeafIndex leaf, LeafNode value);
  void set_parent(NodeIndex node, ParentNode value);
  void blank(NodeIndex node);

  // Add (section 12.1.1): the leftmost blank leaf, or the first new leaf after
  // extending the tree; the leaf index is added to the unmerged_leaves of
  // every non-blank parent above it.
  LeafIndex add_leaf(LeafNode value);
  // Blanks every parent on the leaf's direct path.
  void blank_direct_path(LeafIndex leaf);
  // Remove (section 12.1.3): blank the leaf and its direct path, then truncate.
  void remove_leaf(LeafIndex leaf);
  // Halves the tree while its right subtree holds no non-blank leaf (keeping
  // at least one leaf).
  void truncate();
  // Doubles the tree: the old tree becomes the left subtree of a blank root.
  void extend();

  // The resolution of a node (section 4.1.1); leaves in `excluded` (and their
  // appearance as unmerged leaves) are left out.
  std::vector<NodeIndex> resolution(NodeIndex node, const std::vector<LeafIndex>& excluded = {}) const;
  // The direct path of the leaf without the nodes whose copath child has an
  // empty resolution, from the leaf's parent up to the root.
  std::vector<NodeIndex> filtered_direct_path(LeafIndex leaf) const;
  // The child of `parent_node` that is not an ancestor of (or equal to) `leaf`.
  NodeIndex copath_child(NodeIndex parent_node, LeafIndex leaf) const;

  // Non-blank leaves in increasing leaf index.
  std::vector<LeafIndex> members() const;
  // The first member whose credential content and signature key equal the
  // given bytes (the credential type is not compared).
  std::optional<LeafIndex> find_member(ByteView credential_content, ByteView signature_key) const;

  bool operator==(const RatchetTree& other) const;

  // Tree-hash memo used by tree_hash.cpp: one optional digest per node.
  using Digest = std::array<std::uint8_t, 32>;
  const Digest* memoised_hash(NodeIndex node) const;
  void memoise_hash(NodeIndex node, const Digest& digest) const;

  // For the decoder: `entries` holds, per node in array order (padded to full
  // width), the offset in `encoding` of that node's checked encoding plus
  // one, or 0 for a blank node.
  static RatchetTree from_encoding(std::shared_ptr<const Bytes> encoding, std::vector<std::size_t> entries);
  // Every node, all of them built (the encoding is released then).
  const std::vector<std::shared_ptr<const Node>>& nodes() const;

 private:
  // Whether the node at `index` (inside the tree) is not blank, built or not.
  bool holds(std::size_t index) const {
    return nodes_[index] != nullptr || (!unbuilt_.empty() && unbuilt_[index] != 0);
  }
  // Builds the node at `index` from the encoding if it is not built yet.
  void build(std::size_t index) const;
  void forget_hashes_from(NodeIndex node);

  mutable std::vector<std::shared_ptr<const Node>> nodes_;
  // Nodes not built yet: their offset in encoding_ plus one (0 for the rest);
  // empty once every node is built, and encoding_ is then released.
  mutable std::vector<std::size_t> unbuilt_;
  mutable std::size_t unbuilt_count_ = 0;
  mutable std::shared_ptr<const Bytes> encoding_;
  mutable std::vector<Digest> memo_;
  mutable std::vector<bool> memo_valid_;
};

// The ratchet_tree extension (section 12.4.3.3): optional<Node> ratchet_tree<V>,
// in array order, with the blank nodes after the last non-blank one left out.
// Reading refuses an empty list, a last entry that is blank, an entry count
// that cannot end with a leaf (even), a leaf at an odd position or a parent at
// an even one; it then pads the tree with blanks to full width.
void write(TlsWriter& writer, const RatchetTree& tree);
bool read(TlsReader& reader, RatchetTree& tree);

}  // namespace vesk_crypto::mls
