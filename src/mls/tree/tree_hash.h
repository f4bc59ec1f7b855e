// private to src/mls
// Tree hashes (RFC 9420 section 7.8): the hash of each node's TreeHashInput,
// computed from the leaves up. Results are memoised in the tree, so after a
// path update only the changed path and its ancestors are hashed again.
//
// Every function returns CryptoError::Invalid when a node cannot be encoded
// or the index is outside the tree (an empty tree has no tree hash).
#pragma once

#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "mls/tree/leaf_node_rules.h"
#include "mls/tree/ratchet_tree.h"
#include "mls/wire/types.h"

namespace vesk_crypto::mls {

// The tree hash of the subtree headed by `node`.
Result<Bytes> subtree_hash(const RatchetTree& tree, NodeIndex node);
// The tree hash of the root: the value of GroupContext.tree_hash.
Result<Bytes> tree_hash(const RatchetTree& tree);
// The tree hash of `node` in the tree where each leaf of `removed` is blank
// and listed in no unmerged_leaves: the "original sibling tree hash" of a
// parent whose unmerged leaves are `removed`.
Result<Bytes> subtree_hash_without(const RatchetTree& tree, NodeIndex node, const std::vector<LeafIndex>& removed);

}  // namespace vesk_crypto::mls
