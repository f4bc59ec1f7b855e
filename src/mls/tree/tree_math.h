// private to src/mls
// Tree math: index arithmetic of the array-form ratchet tree (RFC 9420,
// appendix C). Trees are complete: the leaf count is a power of two, leaf i is
// node 2i, parents sit at odd indices. All functions are pure; callers pass
// indices inside the tree (the functions assert in debug builds).
#pragma once

#include <cstdint>
#include <vector>

#include "mls/wire/types.h"

namespace vesk_crypto::mls {

// Level of a node: leaves 0, their parents 1, ...
std::uint32_t node_level(NodeIndex node);
// Nodes of a tree with `leaves` leaves: 2 * (leaves - 1) + 1, 0 for none.
std::uint32_t node_width(LeafCount leaves);
NodeIndex tree_root(LeafCount leaves);
NodeIndex left_child(NodeIndex node);   // parent nodes only
NodeIndex right_child(NodeIndex node);  // parent nodes only
NodeIndex parent_of(NodeIndex node, LeafCount leaves);  // not the root
NodeIndex sibling_of(NodeIndex node, LeafCount leaves);  // not the root
// Parents from the node's parent up to the root, in that order.
std::vector<NodeIndex> direct_path(NodeIndex node, LeafCount leaves);
// Siblings of the node and of each direct-path node below the root.
std::vector<NodeIndex> copath(NodeIndex node, LeafCount leaves);
// Lowest node whose subtree holds both nodes.
NodeIndex common_ancestor(NodeIndex a, NodeIndex b);
// True when `node` is in the subtree rooted at `ancestor` (or equal to it).
bool in_subtree(NodeIndex node, NodeIndex ancestor);
// Smallest power of two that is at least `leaves` (1 for 0 or 1).
LeafCount full_leaf_count(std::uint32_t leaves);

}  // namespace vesk_crypto::mls
