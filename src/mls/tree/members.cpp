/*
 * Lists a ratchet tree's non-blank leaves in leaf order, each with its index, credential and
 * signature key.
 */
#include "mls/tree/members.h"

namespace vesk_crypto::mls {

std::vector<Member> members_of(const RatchetTree& tree) {
  std::vector<Member> members;
  for (LeafIndex index : tree.members()) {
    const LeafNode* leaf = tree.leaf(index);
    // Never null: members() returns only indices whose leaf() is non-null.
    members.push_back(Member{index, leaf->credential, leaf->signature_key});
  }
  return members;
}

}  // namespace vesk_crypto::mls
