/*
 * Implements the array-index arithmetic of a complete binary tree: a node's level is its count of
 * trailing one bits, and parent, child and sibling indices come from flipping bits at that level.
 * direct_path and copath walk parent_of up to tree_root, so both need the leaf count; the other
 * functions work from the index alone.
 */
#include "mls/tree/tree_math.h"

#include <cassert>

namespace vesk_crypto::mls {

namespace {

// The exponent of the largest power of 2 not above x (0 for x == 0).
std::uint32_t log2_floor(std::uint32_t x) {
  if (x == 0) return 0;
  std::uint32_t k = 0;
  while ((x >> k) > 1) ++k;
  return k;
}

}  // namespace

std::uint32_t node_level(NodeIndex node) {
  std::uint32_t k = 0;
  while (((node.value >> k) & 1u) == 1u) ++k;
  return k;
}

std::uint32_t node_width(LeafCount leaves) { return leaves.value == 0 ? 0 : 2 * (leaves.value - 1) + 1; }

NodeIndex tree_root(LeafCount leaves) {
  const std::uint32_t width = node_width(leaves);
  // With 4 leaves the width is 7 and log2_floor gives 2, so the root is node 3; 1 leaf gives node
  // 0.
  return NodeIndex{(1u << log2_floor(width)) - 1};
}

NodeIndex left_child(NodeIndex node) {
  const std::uint32_t k = node_level(node);
  assert(k > 0);
  return NodeIndex{node.value ^ (1u << (k - 1))};
}

NodeIndex right_child(NodeIndex node) {
  const std::uint32_t k = node_level(node);
  assert(k > 0);
  return NodeIndex{node.value ^ (3u << (k - 1))};
}

NodeIndex parent_of(NodeIndex node, LeafCount leaves) {
  assert(node != tree_root(leaves));
  (void)leaves;
  const std::uint32_t k = node_level(node);
  // b is 1 for a right child: node 5 (level 1) has b 1, so (5|2)^4 gives parent 3; node 1 has b 0
  // and also gives 3.
  const std::uint32_t b = (node.value >> (k + 1)) & 1u;
  return NodeIndex{(node.value | (1u << k)) ^ (b << (k + 1))};
}

NodeIndex sibling_of(NodeIndex node, LeafCount leaves) {
  const NodeIndex parent = parent_of(node, leaves);
  return node < parent ? right_child(parent) : left_child(parent);
}

std::vector<NodeIndex> direct_path(NodeIndex node, LeafCount leaves) {
  std::vector<NodeIndex> path;
  const NodeIndex root = tree_root(leaves);
  while (node != root) {
    node = parent_of(node, leaves);
    path.push_back(node);
  }
  return path;
}

std::vector<NodeIndex> copath(NodeIndex node, LeafCount leaves) {
  std::vector<NodeIndex> result;
  const NodeIndex root = tree_root(leaves);
  while (node != root) {
    result.push_back(sibling_of(node, leaves));
    node = parent_of(node, leaves);
  }
  return result;
}

NodeIndex common_ancestor(NodeIndex a, NodeIndex b) {
  // One may be an ancestor of the other.
  const std::uint32_t la = node_level(a) + 1;
  const std::uint32_t lb = node_level(b) + 1;
  if (la <= lb && (a.value >> lb) == (b.value >> lb)) return b;
  if (lb <= la && (a.value >> la) == (b.value >> la)) return a;
  std::uint32_t x = a.value;
  std::uint32_t y = b.value;
  std::uint32_t k = 0;
  while (x != y) {
    x >>= 1;
    y >>= 1;
    ++k;
  }
  // Leaves 0 and 4 agree after three shifts, with x at 0, giving (0<<3)+4-1 = node 3.
  return NodeIndex{(x << k) + (1u << (k - 1)) - 1};
}

bool in_subtree(NodeIndex node, NodeIndex ancestor) {
  const std::uint32_t k = node_level(ancestor);
  // The subtree of a level-k node spans the 2^(k+1) - 1 indices centred on it.
  const std::uint32_t half = (1u << k) - 1;
  // Adding half on the left side avoids the unsigned underflow of ancestor - half; ancestor 3
  // covers nodes 0 to 6.
  return node.value + half >= ancestor.value && node.value <= ancestor.value + half;
}

LeafCount full_leaf_count(std::uint32_t leaves) {
  std::uint32_t full = 1;
  while (full < leaves) full <<= 1;
  return LeafCount{full};
}

}  // namespace vesk_crypto::mls
