// Tree validation: the tree-validation.json vectors (resolutions, every node's
// tree hash, parent hashes, leaf signatures) and the faults the join-time
// check must find in trees that were tampered with.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mls/tree/parent_hash.h"
#include "mls/tree/ratchet_tree.h"
#include "mls/tree/tree_hash.h"
#include "mls/tree/tree_validation.h"
#include "support/vectors.h"
#include "mls/tree_fixtures.h"

namespace vesk_crypto::mls {
namespace {

using testing::hex;
using testing::suite_one_entries;
using vesk_test::Json;
using vesk_test::TrackedVector;

// Loaded once per process through a function-local static; the vector test and richest_vector_tree
// both read this same object.
const Json& vectors() {
  static const Json all = vesk_test::load_json("mls/tree-validation.json");
  return all;
}

// Only group_id and the tree hash of `tree` are filled in. If the hash fails, the failure is
// recorded and tree_hash keeps its default. Passing the untampered tree while checking a tampered
// one is how the TreeHash case below produces a mismatch.
GroupContext context_for(const RatchetTree& tree, const Bytes& group_id) {
  GroupContext context;
  context.group_id = group_id;
  auto root = tree_hash(tree);
  EXPECT_TRUE(root.ok());
  if (root.ok()) context.tree_hash = *root;
  return context;
}

TEST(TreeValidationVectors, ResolutionsHashesParentHashesAndSignatures) {
  int index = 0;
  // Only the entries that suite_one_entries returns are visited, and index counts those, so labels
  // number the filtered entries from 0.
  for (const Json* entry : suite_one_entries(vectors())) {
    TrackedVector v(*entry, "tree-validation #" + std::to_string(index++));
    EXPECT_EQ(v.number("cipher_suite"), kCipherSuite);
    const Bytes encoded = v.bytes("tree");
    // Exact decoding refuses trailing bytes, and the re-encode below must then reproduce the input
    // byte for byte.
    auto tree = tls_decode_exact<RatchetTree>(encoded);
    ASSERT_TRUE(tree.ok()) << v.label();
    auto again = tls_encode(*tree);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(hex(*again), hex(encoded)) << v.label();

    // The resolution and the tree hash of every node.
    const Json& resolutions = v.at("resolutions");
    const Json& hashes = v.at("tree_hashes");
    // There is one resolution and one tree hash per node, leaves and parents alike, in node-index
    // order.
    ASSERT_EQ(resolutions.size(), tree->width()) << v.label();
    ASSERT_EQ(hashes.size(), tree->width()) << v.label();
    for (std::uint32_t i = 0; i < tree->width(); ++i) {
      std::vector<std::uint32_t> expected = resolutions[i].get<std::vector<std::uint32_t>>();
      std::vector<std::uint32_t> actual;
      // The resolution is compared as an ordered sequence of node indices, so order matters as
      // well as membership.
      for (NodeIndex node : tree->resolution(NodeIndex{i})) actual.push_back(node.value);
      EXPECT_EQ(actual, expected) << v.label() << " node " << i;
      auto node_hash = subtree_hash(*tree, NodeIndex{i});
      ASSERT_TRUE(node_hash.ok());
      EXPECT_EQ(hex(*node_hash), hashes[i].get<std::string>()) << v.label() << " node " << i;
    }

    // Parent hashes as when joining, and every leaf's signature in the group.
    const Bytes group_id = v.bytes("group_id");
    // Parent hashes are checked on the decoded tree alone, as a joiner would check them before
    // trusting any node.
    EXPECT_TRUE(verify_parent_hashes(*tree).ok()) << v.label();
    // Each member's leaf is checked against a binding of this group id and that leaf's own index.
    for (LeafIndex member : tree->members()) {
      EXPECT_TRUE(verify_leaf_node_signature(*tree->leaf(member), LeafNodeBinding{group_id, member}))
          << v.label() << " leaf " << member.value;
    }
    // The whole join-time check passes on each vector tree.
    TreeCheck check = check_tree(*tree, context_for(*tree, group_id), std::nullopt);
    // The fault enums are printed as integers, so a failure shows which part of the check refused
    // the tree.
    EXPECT_TRUE(check.ok()) << v.label() << " fault " << static_cast<int>(check.fault) << " leaf fault "
                            << static_cast<int>(check.leaf_fault);
    v.expect_all_read();
  }
}

// A vector tree with unmerged leaves and blanks, to tamper with.
struct TamperFixture {
  RatchetTree tree;
  // The group_id of the vector entry the tree came from. Leaf signatures bind to it, so checks on
  // this tree must use this id.
  Bytes group_id;
};

// Keeps the widest tree among the decodable suite entries that have at least one parent with
// unmerged leaves; a strict comparison keeps the earlier entry on ties. If no entry qualifies, the
// fixture stays empty and the EXPECT reports it.
TamperFixture richest_vector_tree() {
  TamperFixture fixture;
  for (const Json* entry : suite_one_entries(vectors())) {
    auto tree = tls_decode_exact<RatchetTree>(vesk_test::hex_bytes(entry->at("tree").get<std::string>()));
    if (!tree.ok()) continue;
    bool has_unmerged = false;
    // Parent nodes sit at odd indices, so stepping by 2 from 1 visits each parent position once.
    for (std::uint32_t i = 1; i < tree->width(); i += 2) {
      const ParentNode* parent = tree->parent(NodeIndex{i});
      if (parent != nullptr && !parent->unmerged_leaves.empty()) has_unmerged = true;
    }
    if (has_unmerged && tree->width() > fixture.tree.width()) {
      fixture.tree = *tree;
      fixture.group_id = vesk_test::hex_bytes(entry->at("group_id").get<std::string>());
    }
  }
  EXPECT_FALSE(fixture.tree.empty()) << "no vector tree with unmerged leaves";
  return fixture;
}

// Returns node 0, which is a leaf, when no parent lists unmerged leaves. It is only used on the
// fixture tree, which richest_vector_tree picks for having such a parent.
NodeIndex first_parent_with_unmerged(const RatchetTree& tree) {
  for (std::uint32_t i = 1; i < tree.width(); i += 2) {
    const ParentNode* parent = tree.parent(NodeIndex{i});
    if (parent != nullptr && !parent->unmerged_leaves.empty()) return NodeIndex{i};
  }
  return NodeIndex{0};
}

// Returns the first non-blank parent, or node 0 when every parent position is blank.
NodeIndex first_parent(const RatchetTree& tree) {
  for (std::uint32_t i = 1; i < tree.width(); i += 2) {
    if (tree.parent(NodeIndex{i}) != nullptr) return NodeIndex{i};
  }
  return NodeIndex{0};
}

TEST(TreeValidation, FindsEachKindOfTampering) {
  const TamperFixture fixture = richest_vector_tree();
  ASSERT_FALSE(fixture.tree.empty());
  // The untampered fixture must pass, so each fault found below comes from its tampering alone.
  ASSERT_TRUE(check_tree(fixture.tree, context_for(fixture.tree, fixture.group_id), std::nullopt).ok());
  const std::vector<LeafIndex> members = fixture.tree.members();
  ASSERT_GE(members.size(), 3u);

  struct Case {
    const char* name;
    std::function<void(RatchetTree&)> tamper;
    TreeFault fault;
    bool keep_tree_hash = false;  // check against the untampered tree's hash
  };
  const Case cases[] = {
      {"tree hash of another tree", [&](RatchetTree& tree) { tree.blank(to_node(members.back())); },
       TreeFault::TreeHash, true},
      {"parent key replaced",
       [](RatchetTree& tree) {
         const NodeIndex node = first_parent(tree);
         ParentNode parent = *tree.parent(node);
         // One flipped bit in a parent's public key changes the input to the parent hash that the
         // node below must match, so the chain breaks.
         parent.encryption_key[0] ^= 1;
         tree.set_parent(node, parent);
       },
       TreeFault::ParentHash},
      {"parent hash field replaced",
       [](RatchetTree& tree) {
         const NodeIndex node = first_parent(tree);
         ParentNode parent = *tree.parent(node);
         // Appending a byte changes the stored parent hash, so it no longer equals the hash
         // recomputed from the node above.
         parent.parent_hash.push_back(0);
         tree.set_parent(node, parent);
       },
       TreeFault::ParentHash},
      {"unmerged leaf dropped",
       [](RatchetTree& tree) {
         const NodeIndex node = first_parent_with_unmerged(tree);
         ParentNode parent = *tree.parent(node);
         // pop_back keeps the list sorted. The parent now differs from what the parent hashes were
         // computed over, and the expected fault is ParentHash.
         parent.unmerged_leaves.pop_back();
         tree.set_parent(node, parent);
       },
       TreeFault::ParentHash},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case, so one case's tampering never carries into the next.
    RatchetTree tree = fixture.tree;
    c.tamper(tree);
    // Unless keep_tree_hash is set, the context hash is taken from the tampered tree itself, so
    // the tree-hash comparison passes and the deeper check is reached.
    const GroupContext context = context_for(c.keep_tree_hash ? fixture.tree : tree, fixture.group_id);
    TreeCheck check = check_tree(tree, context, std::nullopt);
    EXPECT_EQ(check.fault, c.fault) << c.name;
  }
}

TEST(TreeValidation, LeafSignaturesBindTheGroup) {
  const TamperFixture fixture = richest_vector_tree();
  ASSERT_FALSE(fixture.tree.empty());
  // The same tree in another group: the first update or commit leaf fails
  // its signature; parent hashes do not cover the group id.
  Bytes other_group = fixture.group_id;
  // Flipping one bit of the first byte gives a different group id of the same length.
  other_group[0] ^= 1;
  TreeCheck check = check_tree(fixture.tree, context_for(fixture.tree, other_group), std::nullopt);
  // The tree hash and parent hashes still match, so the first fault found is a leaf signature that
  // binds the original group id.
  EXPECT_EQ(check.fault, TreeFault::Leaf);
  EXPECT_EQ(check.leaf_fault, LeafNodeFault::Signature);
  ASSERT_TRUE(check.leaf.has_value());
  // The failing leaf must be an update or commit leaf, which matches the comment above:
  // key-package leaves are not the ones that fail here.
  EXPECT_NE(fixture.tree.leaf(*check.leaf)->source, LeafNodeSource::KeyPackage);
}

TEST(TreeValidation, KeyUniquenessAndUnmergedRules) {
  testing::TestMember a = testing::make_member("a");
  testing::TestMember b = testing::make_member("b");
  testing::TestMember c = testing::make_member("c");
  // Leaves 0, 1 and 2 hold a, b and c, each with its own fresh keys.
  RatchetTree tree = RatchetTree::with_leaf(a.leaf);
  tree.add_leaf(b.leaf);
  tree.add_leaf(c.leaf);
  EXPECT_EQ(check_unique_keys(tree), TreeFault::None);
  // A fresh member's keys appear nowhere in the tree, so it fits as a newcomer; nullopt means no
  // leaf is being replaced.
  EXPECT_TRUE(leaf_keys_unique(tree, testing::make_member("d").leaf, std::nullopt));
  // A leaf may keep its own keys when it replaces itself, not take another's.
  EXPECT_TRUE(leaf_keys_unique(tree, b.leaf, LeafIndex{1}));
  // At position 2, b's leaf would duplicate the keys still held at leaf 1.
  EXPECT_FALSE(leaf_keys_unique(tree, b.leaf, LeafIndex{2}));
  // As a newcomer, b's leaf collides with leaf 1, which is not excluded.
  EXPECT_FALSE(leaf_keys_unique(tree, b.leaf, std::nullopt));

  RatchetTree same_signature = tree;
  LeafNode copy = c.leaf;
  // Only the signature key is copied, so the encryption keys stay distinct and the single fault is
  // DuplicateSignatureKey.
  copy.signature_key = a.leaf.signature_key;
  same_signature.set_leaf(LeafIndex{2}, copy);
  EXPECT_EQ(check_unique_keys(same_signature), TreeFault::DuplicateSignatureKey);

  RatchetTree same_encryption = tree;
  ParentNode parent;
  // Parent node 1 takes leaf 1's encryption key, which shows that parent keys are compared with
  // leaf keys.
  parent.encryption_key = b.leaf.encryption_key;
  same_encryption.set_parent(NodeIndex{1}, parent);
  EXPECT_EQ(check_unique_keys(same_encryption), TreeFault::DuplicateEncryptionKey);

  // Unmerged leaves: sorted, non-blank, below the parent, and listed by every
  // non-blank parent in between.
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> parents;  // node -> unmerged
    bool consistent;
  };
  const Case cases[] = {
      {"none", {{1, {}}}, true},
      {"outside the tree (2 * index wraps to leaf 0)", {{1, {0x80000000u}}}, false},
      {"leaf below", {{1, {1}}}, true},
      {"leaf not below", {{1, {2}}}, false},
      {"blank leaf", {{5, {3}}}, false},
      {"unsorted", {{3, {2, 0}}}, false},
      {"repeated", {{3, {1, 1}}}, false},
      {"listed by the node between", {{3, {2}}, {5, {2}}}, true},
      {"missing at the node between", {{3, {2}}, {5, {}}}, false},
      {"blank node between is fine", {{3, {2}}}, true},
  };
  for (const auto& c : cases) {
    RatchetTree t = tree;
    // Each listed parent gets its own 32-byte key (1, 2, ...), so key uniqueness never interferes;
    // only unmerged_leaves varies between cases.
    std::uint8_t key = 1;
    for (const auto& [node, unmerged] : c.parents) {
      ParentNode p;
      p.encryption_key = Bytes(32, key++);
      for (std::uint32_t leaf : unmerged) p.unmerged_leaves.push_back(LeafIndex{leaf});
      t.set_parent(NodeIndex{node}, p);
    }
    // In the four-leaf cases, leaf 2 is node 4, its parent is 5 and its grandparent is 3. A leaf
    // listed unmerged at 3 must also be listed at 5 when 5 is non-blank, but a blank node 5
    // imposes nothing.
    EXPECT_EQ(unmerged_leaves_consistent(t), c.consistent) << c.name;
  }
}

TEST(TreeValidation, CredentialTypesMustBeSupportedBothWays) {
  testing::TestMember a = testing::make_member("a");
  testing::TestMember b = testing::make_member("b");
  RatchetTree tree = RatchetTree::with_leaf(a.leaf);
  LeafNode x509 = b.leaf;
  // The x509 leaf itself supports types 1 and 2, so any refusal comes from the member already in
  // the tree.
  x509.credential.credential_type = static_cast<std::uint16_t>(CredentialType::X509);
  x509.capabilities.credentials = {1, 2};
  // a supports only basic: it cannot accept an x509 member.
  EXPECT_FALSE(credential_types_compatible(tree, x509, std::nullopt));
  LeafNode basic_only = b.leaf;
  EXPECT_TRUE(credential_types_compatible(tree, basic_only, std::nullopt));
  // A newcomer that does not support basic cannot join members that use it.
  LeafNode no_basic = b.leaf;
  // A type-2 leaf that lists only type 2 lacks the type that member a uses.
  no_basic.credential.credential_type = 2;
  no_basic.capabilities.credentials = {2};
  EXPECT_FALSE(credential_types_compatible(tree, no_basic, std::nullopt));
  // Replacing the only member with itself compares with nobody.
  EXPECT_TRUE(credential_types_compatible(tree, x509, LeafIndex{0}));
}

// The counts behind the compatibility check: each case lists the members
// (credential type, capabilities) and a leaf checked against them, as a
// newcomer or in place of one member.
TEST(TreeValidation, CredentialTypesAgainstEveryOtherMember) {
  struct Kind {
    std::uint16_t type;
    std::vector<std::uint16_t> supported;
  };
  struct Case {
    const char* name;
    std::vector<Kind> members;
    Kind leaf;
    // nullopt checks the leaf as a newcomer. A value names the leaf being replaced, whose own type
    // and support are left out of the comparison.
    std::optional<std::uint32_t> position;
    bool compatible;
  };
  // For example, in "one member lacks the leaf's type" member 1 supports only {1}, so a type-2
  // newcomer fails even though member 0 supports type 2.
  const Case cases[] = {
      {"supported both ways", {{1, {1, 2}}, {2, {1, 2}}}, {1, {1, 2}}, std::nullopt, true},
      {"one member lacks the leaf's type", {{1, {1, 2}}, {1, {1}}}, {2, {1, 2}}, std::nullopt, false},
      {"the leaf lacks a type in use", {{1, {1, 2}}, {2, {1, 2}}}, {1, {1}}, std::nullopt, false},
      {"a repeated capability counts once", {{1, {1, 2, 2}}, {1, {1}}}, {2, {1, 2}}, std::nullopt, false},
      {"a repeated capability of the leaf counts once", {{1, {1, 2}}, {2, {1, 2}}}, {1, {1, 1}}, std::nullopt,
       false},
      {"its own type unlisted, used by nobody else", {{1, {1, 2}}}, {2, {1}}, std::nullopt, true},
      {"the replaced member's support does not count", {{1, {1, 2}}, {1, {1}}}, {2, {1, 2}}, 0u, false},
      {"replacing the member that lacked the type", {{1, {1, 2}}, {1, {1}}}, {2, {1, 2}}, 1u, true},
      {"a type only the replaced member used", {{2, {1, 2}}, {1, {1, 2}}}, {1, {1}}, 0u, true},
      {"the same type as a newcomer", {{2, {1, 2}}, {1, {1, 2}}}, {1, {1}}, std::nullopt, false},
      {"a type the replaced member shares with another", {{2, {1, 2}}, {2, {1, 2}}, {1, {1, 2}}}, {1, {1}}, 0u,
       false},
      {"a position without a member replaces nobody", {{1, {1}}}, {2, {1, 2}}, 5u, false},
  };
  const testing::TestMember base = testing::make_member("base");
  for (const Case& c : cases) {
    // Every leaf is base.leaf with only its credential type and capability list changed, so the
    // cases differ in nothing else.
    auto with_kind = [&](const Kind& kind) {
      LeafNode leaf = base.leaf;
      leaf.credential.credential_type = kind.type;
      leaf.capabilities.credentials = kind.supported;
      return leaf;
    };
    // The first member starts the tree and the rest are added in order, so members[i] sits at leaf
    // i and position values index into that order.
    RatchetTree tree = RatchetTree::with_leaf(with_kind(c.members.front()));
    for (std::size_t i = 1; i < c.members.size(); ++i) tree.add_leaf(with_kind(c.members[i]));
    std::optional<LeafIndex> position;
    if (c.position.has_value()) position = LeafIndex{*c.position};
    EXPECT_EQ(credential_types_compatible(tree, with_kind(c.leaf), position), c.compatible) << c.name;
  }
}

// The join-time check names the first member, in leaf order, whose credential
// type another member does not support or who does not support another's.
TEST(TreeValidation, CheckTreeNamesTheFirstIncompatibleMember) {
  struct Kind {
    std::uint16_t type;
    std::vector<std::uint16_t> supported;
  };
  // Leaf 3 does not support the type of leaf 2: both fail, leaf 2 first.
  const Kind kinds[] = {{1, {1, 2}}, {1, {1, 2}}, {2, {1, 2}}, {1, {1}}, {1, {1, 2}}};
  std::optional<RatchetTree> tree;
  for (const Kind& kind : kinds) {
    testing::TestMember member = testing::make_member("member " + std::to_string(kind.type));
    member.leaf.credential.credential_type = kind.type;
    member.leaf.capabilities.credentials = kind.supported;
    // Each leaf is re-signed after its type and capabilities change, so signatures stay valid and
    // the first fault check_tree reports is the credential mismatch.
    ASSERT_TRUE(sign_leaf_node(member.leaf, member.signature, std::nullopt).ok());
    if (tree.has_value()) {
      tree->add_leaf(member.leaf);
    } else {
      tree = RatchetTree::with_leaf(member.leaf);
    }
  }
  // The tree hash comes from this same tree, so hash and parent-hash checks pass and credential
  // types decide the result.
  const TreeCheck check = check_tree(*tree, context_for(*tree, to_bytes(as_bytes("group"))), std::nullopt);
  EXPECT_EQ(check.fault, TreeFault::CredentialTypes);
  ASSERT_TRUE(check.leaf.has_value());
  // Leaf 2 is reported rather than leaf 3, although both are incompatible, because it comes first
  // in leaf order.
  EXPECT_EQ(check.leaf->value, 2u);
}

}  // namespace
}  // namespace vesk_crypto::mls
