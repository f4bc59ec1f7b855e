// members.h: the members of a group as its ratchet tree shows them (its
// non-blank leaves), the form in which groups, staged commits and Welcomes
// report their membership.
#pragma once

#include <vector>

#include "base/bytes.h"
#include "mls/tree/ratchet_tree.h"
#include "mls/wire/types.h"

namespace vesk_crypto::mls {

// One member of a group: a non-blank leaf.
struct Member {
  LeafIndex leaf;
  Credential credential;
  Bytes signature_key;
};

// Members of a tree, in leaf order.
std::vector<Member> members_of(const RatchetTree& tree);

}  // namespace vesk_crypto::mls
