// private to src/mls
// Parent hashes (RFC 9420 section 7.9): ParentHashInput, the parent hashes set
// along a filtered direct path by an UpdatePath, and the join-time check that
// every non-blank parent node is parent-hash valid.
#pragma once

#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "mls/tree/ratchet_tree.h"
#include "mls/wire/types.h"

namespace vesk_crypto::mls {

// Hash(ParentHashInput { encryption_key, parent_hash<V>, original_sibling_tree_hash<V> }).
Result<Bytes> hash_parent_hash_input(ByteView encryption_key, ByteView parent_hash,
                                     ByteView original_sibling_tree_hash);

// The parent hash of the non-blank parent `parent` with copath child `sibling`
// (one of its children): its key, its own parent_hash field, and the tree hash
// of `sibling` with the parent's unmerged leaves taken out of the tree.
Result<Bytes> parent_hash_with_sibling(const RatchetTree& tree, NodeIndex parent, NodeIndex sibling);

// After an UpdatePath has set the keys of `filtered_path` (the leaf's filtered
// direct path, leaf to root, each node non-blank with no unmerged leaves):
// sets each node's parent_hash field from root to leaf (the root's is empty)
// and returns the value the leaf's parent_hash must carry (empty for an empty
// path). CryptoError::Invalid if a path node is blank.
Result<Bytes> set_path_parent_hashes(RatchetTree& tree, LeafIndex leaf, const std::vector<NodeIndex>& filtered_path);

// True when the parent_hash field of `child` (a non-blank leaf with source
// commit, or a non-blank parent) links it to the non-blank parent `parent`:
// `child` is in the resolution of the child C of `parent` above it, its
// parent_hash equals the parent hash of `parent` with the other child as
// copath child, and the parent's unmerged leaves under C are exactly the
// resolution of C without `child`.
bool parent_hash_links(const RatchetTree& tree, NodeIndex parent, NodeIndex child);

// The check made when joining: each non-blank parent node has exactly one
// descendant whose parent hash links to it (so every such node is chained to
// a leaf). CryptoError::Invalid otherwise.
Status verify_parent_hashes(const RatchetTree& tree);

}  // namespace vesk_crypto::mls
