// private to src/mls
// Tree-level validation (RFC 9420 sections 7.3 and 12.4.3.1): the checks that
// compare nodes of one ratchet tree with each other, and the whole check a
// joiner runs on a tree received with a Welcome.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

#include "base/result.h"
#include "mls/tree/leaf_node_rules.h"
#include "mls/tree/ratchet_tree.h"
#include "mls/wire/types.h"

namespace vesk_crypto::mls {

// True when `leaf`, placed at `position` (replacing what is there, or a new
// leaf when position is empty), shares neither its signature key with another
// member nor its encryption key with any other non-blank node.
bool leaf_keys_unique(const RatchetTree& tree, const LeafNode& leaf, std::optional<LeafIndex> position);

// True when every other member supports the leaf's credential type and the
// leaf supports every credential type other members use (section 7.3).
// Linear in the size of the group; to check many leaves against one tree,
// use CredentialTypeCensus.
bool credential_types_compatible(const RatchetTree& tree, const LeafNode& leaf, std::optional<LeafIndex> position);

// CredentialTypeCensus: how many members of one tree use and support each
// credential type (repeated capabilities counted once), counted in one pass,
// so that each compatibility check afterwards costs the length of the leaf's
// capabilities rather than the size of the group: a joiner checks every
// member of the tree, a commit every member it adds. It borrows the tree,
// which must outlive it unchanged.
class CredentialTypeCensus {
 public:
  explicit CredentialTypeCensus(const RatchetTree& tree);

  // credential_types_compatible(tree, leaf, position): the leaf, as a new
  // member or in place of the member at `position`, against all the others.
  bool compatible(const LeafNode& leaf, std::optional<LeafIndex> position) const;

 private:
  static std::size_t count(const std::map<std::uint16_t, std::size_t>& counts, std::uint16_t type);

  const RatchetTree& tree_;
  std::size_t members_ = 0;
  std::map<std::uint16_t, std::size_t> users_;       // members whose credential has the type
  std::map<std::uint16_t, std::size_t> supporters_;  // members whose capabilities list it
};

// Which rule failed, in the order check_tree runs them.
enum class TreeFault {
  None,
  TreeHash,             // the root tree hash is not GroupContext.tree_hash
  ParentHash,           // a non-blank parent is not parent-hash valid
  Leaf,                 // a leaf fails section 7.3 (see leaf_fault and leaf)
  CredentialTypes,      // a member's credential type is not supported by another
  DuplicateSignatureKey,
  DuplicateEncryptionKey,
  UnmergedLeaves,       // an unmerged entry that is unsorted, blank, not below, or not listed by nodes between
};

struct TreeCheck {
  TreeFault fault = TreeFault::None;
  LeafNodeFault leaf_fault = LeafNodeFault::None;
  std::optional<LeafIndex> leaf;  // the leaf concerned, for Leaf faults
  bool ok() const { return fault == TreeFault::None; }
};

// Signature keys unique among members; encryption keys unique among all
// non-blank nodes.
TreeFault check_unique_keys(const RatchetTree& tree);

// For every non-blank parent: unmerged_leaves strictly increasing; each entry
// a non-blank leaf below the parent; every non-blank parent between that leaf
// and the parent lists it too.
bool unmerged_leaves_consistent(const RatchetTree& tree);

// The integrity checks of a tree received when joining: tree hash against
// `context.tree_hash`, parent hashes, every leaf under section 7.3 (its
// signature with context.group_id and its own index, its capabilities against
// the context's version, suite and extensions, the lifetime of key_package
// leaves when `now` is given), credential types, key uniqueness and the
// unmerged-leaves rules.
TreeCheck check_tree(const RatchetTree& tree, const GroupContext& context, std::optional<std::uint64_t> now);

}  // namespace vesk_crypto::mls
