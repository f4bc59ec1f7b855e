// StagedCommit: a received commit that passed every check of RFC 9420 section
// 12.4.2 and waits to be merged (Group::merge_staged_commit). It lists what
// the commit does, so that the caller can check the resulting membership
// against its expectations first, and holds the state the group moves to.
// Nothing is written to the storage until the merge.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/bytes.h"
#include "mls/group/group_state.h"
#include "mls/tree/leaf_node_rules.h"
#include "mls/tree/members.h"
#include "mls/wire/types.h"

namespace vesk_crypto::mls {

// One proposal that a commit applies, in the order of the commit's list
// (proposals sent by value and by reference alike).
struct AppliedProposal {
  ProposalType type = ProposalType::Add;
  // Who proposed it: the committer for proposals sent by value.
  LeafIndex sender;
  // Add: the leaf node of the key package; Update: the new leaf node.
  std::optional<LeafNode> leaf_node;
  // Add: the leaf the new member takes; Update: the updated leaf (the
  // sender's); Remove: the removed leaf. Absent for the other types.
  std::optional<LeafIndex> leaf;
};

class StagedCommit {
 public:
  const Bytes& group_id() const { return next_.context.group_id; }
  // The epoch the commit was made in; merging moves the group to epoch() + 1.
  std::uint64_t epoch() const { return next_.context.epoch - 1; }
  LeafIndex committer() const { return committer_; }
  const std::vector<AppliedProposal>& proposals() const { return proposals_; }
  // The committer's new leaf node from the update path; nullptr when the
  // commit carries no path.
  const LeafNode* committer_leaf_node() const { return committer_leaf_ ? &*committer_leaf_ : nullptr; }
  // True when the commit removes this member: merging leaves the group inactive.
  bool removes_self() const { return next_.status == GroupStatus::Removed; }
  // The members once the commit is merged.
  std::vector<Member> members_after() const { return members_of(next_.tree); }

 private:
  friend class Group;
  StagedCommit() = default;

  LeafIndex committer_;
  std::vector<AppliedProposal> proposals_;
  std::optional<LeafNode> committer_leaf_;
  EpochState next_;  // encryption_secret still present when active
};

}  // namespace vesk_crypto::mls
