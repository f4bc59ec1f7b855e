// private to src/mls
// proposal_list.h: validating the proposal list of a regular (member) commit
// (RFC 9420 section 12.2) and applying it to the ratchet tree and the group
// context's extensions (section 12.3). Committer and receivers run the same
// code on the same list.
//
// Supported: Add, Update, Remove, GroupContextExtensions and PreSharedKey of
// an external PSK, and a ReInit alone. Resumption PSKs need past epochs, which
// this layer does not keep, and ExternalInit never belongs in a member's
// commit: a list with either is refused. The PSKs themselves are looked up
// by the caller (external_psks.h). Every failure is CryptoError::Invalid.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.h"
#include "mls/group/staged_commit.h"
#include "mls/tree/ratchet_tree.h"
#include "mls/wire/messages.h"
#include "mls/wire/types.h"

namespace vesk_crypto::mls {

// A proposal of the commit with its sender (the committer for proposals sent
// by value, the proposal's own sender for those sent by reference).
struct ResolvedProposal {
  Proposal proposal;
  LeafIndex sender;
};

struct AppliedProposalList {
  RatchetTree tree;                       // the tree with every proposal applied
  std::vector<Extension> extensions;      // the GroupContext extensions afterwards
  std::vector<LeafIndex> added;           // the leaves of the Adds, in list order
  std::vector<LeafIndex> removed;         // the removed leaves, in list order
  std::vector<AppliedProposal> applied;   // every proposal, in list order
  std::vector<PreSharedKeyID> psks;       // the PreSharedKey proposals' ids, in list order
  bool path_required = false;             // section 12.4: an UpdatePath must come with it
  bool reinit = false;                    // the list is one ReInit
};

// Section 12.3's changes to the tree for a list that has been validated:
// Updates (the sender's leaf replaced, its direct path blanked), Removes (leaf
// and direct path blanked, tree truncated), then Adds in list order (leftmost
// blank leaf or a new one). Other proposal types do not touch the tree. Leaf
// positions must be inside the tree (validation ensures it).
struct TreeChanges {
  std::vector<LeafIndex> added;
  std::vector<LeafIndex> removed;
};
TreeChanges apply_to_tree(RatchetTree& tree, const std::vector<ResolvedProposal>& proposals);

// Validates `proposals` for a commit by `committer` on `tree` and `context`,
// then applies them: GroupContextExtensions, Updates, Removes, then Adds in
// list order. Key packages and the leaves of Updates are checked at `now`
// when it is given (the committer does; a receiver skips the lifetime, which
// RFC 9420 section 7.3 allows).
Result<AppliedProposalList> apply_proposal_list(const RatchetTree& tree, const GroupContext& context,
                                                LeafIndex committer, const std::vector<ResolvedProposal>& proposals,
                                                std::optional<std::uint64_t> now);

}  // namespace vesk_crypto::mls
