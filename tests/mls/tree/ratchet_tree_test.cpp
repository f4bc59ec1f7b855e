// RatchetTree: the ratchet_tree extension codec (refused shapes, padding to
// full width), adding, removing and truncating, unmerged-leaves bookkeeping,
// resolutions and filtered direct paths of the RFC's example trees, member
// lookup, and the tree-hash memo staying correct across changes.
#include <gtest/gtest.h>

#include <functional>

#include "mls/tree/ratchet_tree.h"
#include "mls/tree/tree_hash.h"
#include "mls/tree_fixtures.h"

namespace vesk_crypto::mls {
namespace {

using testing::hex;

// A leaf that only needs to be distinct (no valid signature).
LeafNode dummy_leaf(std::uint8_t id) {
  LeafNode leaf;
  leaf.encryption_key = Bytes(32, id);
  leaf.signature_key = Bytes(32, static_cast<std::uint8_t>(id + 100));
  leaf.credential.content = {id};
  leaf.capabilities = default_capabilities();
  leaf.signature = Bytes(64, id);
  return leaf;
}

ParentNode dummy_parent(std::uint8_t id, std::vector<std::uint32_t> unmerged = {}) {
  ParentNode parent;
  parent.encryption_key = Bytes(32, static_cast<std::uint8_t>(id + 200));
  for (std::uint32_t leaf : unmerged) parent.unmerged_leaves.push_back(LeafIndex{leaf});
  return parent;
}

// Builds a tree of the given width: 'L' leaf, 'P' parent, '_' blank.
RatchetTree tree_of(const std::string& shape) {
  RatchetTree tree;
  while (tree.width() < shape.size()) tree.extend();
  for (std::uint32_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == 'L') tree.set_leaf(LeafIndex{i / 2}, dummy_leaf(static_cast<std::uint8_t>(i)));
    if (shape[i] == 'P') tree.set_parent(NodeIndex{i}, dummy_parent(static_cast<std::uint8_t>(i)));
  }
  return tree;
}

std::vector<std::uint32_t> values(const std::vector<NodeIndex>& nodes) {
  std::vector<std::uint32_t> out;
  for (NodeIndex node : nodes) out.push_back(node.value);
  return out;
}

// Encodes a list of optional nodes as a ratchet_tree vector, shape unchecked.
Bytes encode_entries(const std::vector<std::optional<Node>>& entries) {
  TlsWriter writer;
  writer.write_vector([&](TlsWriter& body) {
    for (const auto& entry : entries) {
      body.write_presence(entry.has_value());
      if (entry.has_value()) write(body, *entry);
    }
  });
  return writer.bytes();
}

TEST(RatchetTreeCodec, RefusesImpossibleShapes) {
  const Node leaf{dummy_leaf(1)};
  const Node parent{dummy_parent(1)};
  struct Case {
    const char* name;
    std::vector<std::optional<Node>> entries;
  };
  const Case cases[] = {
      {"no node", {}},
      {"only a blank", {std::nullopt}},
      {"last node blank", {leaf, std::nullopt, leaf, std::nullopt}},
      {"ends with a parent", {leaf, parent}},
      {"leaf at an odd position", {leaf, leaf, leaf}},
      {"parent at an even position", {parent}},
      {"parent in a leaf's place", {leaf, parent, parent}},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(tls_decode_exact<RatchetTree>(encode_entries(c.entries)).ok()) << c.name;
  }
  // Bad node type and bad presence octet.
  Bytes valid = encode_entries({leaf});
  ASSERT_TRUE(tls_decode_exact<RatchetTree>(valid).ok());
  Bytes bad_type = valid;
  bad_type[2] = 3;  // length, presence, node_type
  EXPECT_FALSE(tls_decode_exact<RatchetTree>(bad_type).ok());
  Bytes bad_presence = valid;
  bad_presence[1] = 2;
  EXPECT_FALSE(tls_decode_exact<RatchetTree>(bad_presence).ok());
}

TEST(RatchetTreeCodec, PadsToFullWidthAndWritesNoTrailingBlanks) {
  const Node leaf{dummy_leaf(1)};
  const Node other{dummy_leaf(2)};
  const Node third{dummy_leaf(3)};
  const Node parent{dummy_parent(1)};
  struct Case {
    std::vector<std::optional<Node>> entries;
    std::uint32_t width;
  };
  const Case cases[] = {
      {{leaf}, 1},
      {{leaf, parent, other}, 3},
      {{leaf, std::nullopt, other, std::nullopt, third}, 7},
      {{leaf, parent, other, std::nullopt, third, std::nullopt, std::nullopt, std::nullopt, leaf}, 15},
  };
  for (const auto& c : cases) {
    const Bytes encoded = encode_entries(c.entries);
    auto tree = tls_decode_exact<RatchetTree>(encoded);
    ASSERT_TRUE(tree.ok()) << c.width;
    EXPECT_EQ(tree->width(), c.width);
    EXPECT_TRUE(tree->is_blank(NodeIndex{c.width - 1}) || c.entries.size() == c.width);
    auto again = tls_encode(*tree);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(hex(*again), hex(encoded));
    // Every truncation and one extra byte are refused.
    for (std::size_t size = 0; size < encoded.size(); ++size) {
      EXPECT_FALSE(tls_decode_exact<RatchetTree>(ByteView(encoded.data(), size)).ok()) << size;
    }
    Bytes longer = encoded;
    longer.push_back(0);
    EXPECT_FALSE(tls_decode_exact<RatchetTree>(longer).ok());
  }
}

// A decoded tree builds its nodes as they are used; whichever node is used
// first, whatever is changed before the rest is built, it behaves as the tree
// it was encoded from, and copies taken half-built go their own way.
TEST(RatchetTreeCodec, NodesBuiltOnFirstUseGiveTheEncodedTree) {
  const RatchetTree original = tree_of("LPLPL_L");
  const Bytes encoded = *tls_encode(original);
  struct Case {
    const char* name;
    std::function<void(RatchetTree&)> first_use;
  };
  const Case cases[] = {
      {"nothing used", [](RatchetTree&) {}},
      {"one leaf", [](RatchetTree& t) { EXPECT_NE(t.leaf(LeafIndex{1}), nullptr); }},
      {"a parent and a blank", [](RatchetTree& t) {
         EXPECT_NE(t.parent(NodeIndex{3}), nullptr);
         EXPECT_TRUE(t.is_blank(NodeIndex{5}));
       }},
      {"the resolution of the root", [](RatchetTree& t) { EXPECT_EQ(values(t.resolution(NodeIndex{3})).size(), 1u); }},
      {"the tree hash", [](RatchetTree& t) { EXPECT_TRUE(tree_hash(t).ok()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RatchetTree tree = *tls_decode_exact<RatchetTree>(encoded);
    c.first_use(tree);
    RatchetTree copy = tree;
    EXPECT_TRUE(tree == original);
    EXPECT_EQ(hex(*tree_hash(tree)), hex(*tree_hash(original)));
    EXPECT_EQ(tree.members(), original.members());
    // A change to the half-built copy leaves the tree as it was.
    copy.set_leaf(LeafIndex{3}, dummy_leaf(99));
    EXPECT_FALSE(copy == original);
    EXPECT_EQ(hex(*tls_encode(tree)), hex(encoded));
    EXPECT_EQ(copy.leaf(LeafIndex{3})->encryption_key, dummy_leaf(99).encryption_key);
    EXPECT_EQ(copy.leaf(LeafIndex{0})->encryption_key, original.leaf(LeafIndex{0})->encryption_key);
  }
}

TEST(RatchetTreeCodec, ManyBlanksCostNoMoreThanTheirBytes) {
  // 2^16 entries, all blank but the last: decodes to a tree of 2^17 - 1 nodes.
  std::vector<std::optional<Node>> entries((1u << 16) + 1);
  entries.back() = Node{dummy_leaf(1)};
  auto tree = tls_decode_exact<RatchetTree>(encode_entries(entries));
  ASSERT_TRUE(tree.ok());
  EXPECT_EQ(tree->width(), (1u << 17) - 1);
  EXPECT_EQ(tree->members().size(), 1u);
  EXPECT_TRUE(tree_hash(*tree).ok());
}

TEST(RatchetTree, AddsToTheLeftmostBlankOrExtends) {
  RatchetTree tree = RatchetTree::with_leaf(dummy_leaf(0));
  EXPECT_EQ(tree.width(), 1u);
  EXPECT_EQ(tree.add_leaf(dummy_leaf(1)).value, 1u);
  EXPECT_EQ(tree.width(), 3u);
  EXPECT_EQ(tree.add_leaf(dummy_leaf(2)).value, 2u);
  EXPECT_EQ(tree.width(), 7u);
  EXPECT_EQ(tree.add_leaf(dummy_leaf(3)).value, 3u);
  EXPECT_EQ(tree.add_leaf(dummy_leaf(4)).value, 4u);
  EXPECT_EQ(tree.width(), 15u);
  tree.remove_leaf(LeafIndex{1});
  EXPECT_EQ(tree.add_leaf(dummy_leaf(5)).value, 1u);
  EXPECT_EQ(tree.width(), 15u);

  // Non-blank parents above the new leaf list it as unmerged, in order.
  auto unmerged = [](const RatchetTree& t, std::uint32_t node) {
    std::vector<std::uint32_t> out;
    for (LeafIndex leaf : t.parent(NodeIndex{node})->unmerged_leaves) out.push_back(leaf.value);
    return out;
  };
  RatchetTree with_parents = tree_of("LPLPL_LP_______");
  with_parents.set_parent(NodeIndex{3}, dummy_parent(3, {3}));
  with_parents.blank(NodeIndex{2});  // leaf 1 is blank, its parents are not
  EXPECT_EQ(with_parents.add_leaf(dummy_leaf(9)).value, 1u);
  EXPECT_EQ(unmerged(with_parents, 1), (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(unmerged(with_parents, 3), (std::vector<std::uint32_t>{1, 3}));
  EXPECT_EQ(unmerged(with_parents, 7), (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(with_parents.add_leaf(dummy_leaf(10)).value, 4u);
  EXPECT_EQ(unmerged(with_parents, 7), (std::vector<std::uint32_t>{1, 4}));
  EXPECT_EQ(unmerged(with_parents, 3), (std::vector<std::uint32_t>{1, 3}));

  // Extending puts the old tree under a new blank root; the old root is not
  // above the new leaf.
  RatchetTree full = tree_of("LPL");
  EXPECT_EQ(full.add_leaf(dummy_leaf(11)).value, 2u);
  EXPECT_EQ(full.width(), 7u);
  EXPECT_TRUE(full.is_blank(NodeIndex{3}));
  EXPECT_TRUE(unmerged(full, 1).empty());
}

TEST(RatchetTree, RemovalBlanksThePathAndTruncates) {
  RatchetTree tree = tree_of("LPLPLPLPL______");
  ASSERT_EQ(tree.width(), 15u);
  // Removing leaf 4 empties the right half: the tree halves.
  tree.remove_leaf(LeafIndex{4});
  EXPECT_EQ(tree.width(), 7u);
  // Removing leaf 1 blanks it and its direct path (nodes 1 and 3).
  tree.remove_leaf(LeafIndex{1});
  EXPECT_EQ(tree.width(), 7u);
  EXPECT_TRUE(tree.is_blank(NodeIndex{2}));
  EXPECT_TRUE(tree.is_blank(NodeIndex{1}));
  EXPECT_TRUE(tree.is_blank(NodeIndex{3}));
  EXPECT_FALSE(tree.is_blank(NodeIndex{5}));
  // Removing leaves 3 and 2: only leaf 0 is left.
  tree.remove_leaf(LeafIndex{3});
  EXPECT_EQ(tree.width(), 7u);
  tree.remove_leaf(LeafIndex{2});
  EXPECT_EQ(tree.width(), 1u);
  ASSERT_EQ(tree.members().size(), 1u);
  EXPECT_EQ(tree.members()[0].value, 0u);
}

TEST(RatchetTree, ResolutionOfTheExampleTree) {
  // A B _ D E F _ H with X = node 3 (unmerged B) and Y = node 9.
  RatchetTree tree = tree_of("L_LP__L_LPL___L");
  tree.set_parent(NodeIndex{3}, dummy_parent(3, {1}));
  EXPECT_EQ(values(tree.resolution(NodeIndex{3})), (std::vector<std::uint32_t>{3, 2}));
  EXPECT_TRUE(tree.resolution(NodeIndex{4}).empty());
  EXPECT_TRUE(tree.resolution(NodeIndex{12}).empty());
  EXPECT_EQ(values(tree.resolution(NodeIndex{7})), (std::vector<std::uint32_t>{3, 2, 9, 14}));
  // Excluded leaves drop out, also as unmerged leaves.
  EXPECT_EQ(values(tree.resolution(NodeIndex{7}, {LeafIndex{1}, LeafIndex{7}})), (std::vector<std::uint32_t>{3, 9}));
  EXPECT_TRUE(tree.resolution(NodeIndex{40}).empty());
  // An unmerged entry outside the tree resolves to nothing.
  tree.set_parent(NodeIndex{3}, dummy_parent(3, {1, 0x80000000u}));
  EXPECT_EQ(values(tree.resolution(NodeIndex{3})), (std::vector<std::uint32_t>{3, 2}));
}

TEST(RatchetTree, FilteredDirectPathsOfTheExampleTree) {
  // A B _ _ E F G _ with T = 1, X = 9, Y = 11, W = 7; U, V, Z blank.
  RatchetTree tree = tree_of("LPL____PLPLPL__");
  struct Case {
    std::uint32_t leaf;
    std::vector<std::uint32_t> filtered;
  };
  const Case cases[] = {{0, {1, 7}}, {1, {1, 7}}, {4, {9, 11, 7}}, {5, {9, 11, 7}}, {6, {11, 7}}};
  for (const auto& c : cases) {
    EXPECT_EQ(values(tree.filtered_direct_path(LeafIndex{c.leaf})), c.filtered) << c.leaf;
  }
  EXPECT_EQ(tree.copath_child(NodeIndex{7}, LeafIndex{6}).value, 3u);
  EXPECT_EQ(tree.copath_child(NodeIndex{7}, LeafIndex{1}).value, 11u);
}

TEST(RatchetTree, MembersAndLookupByCredentialAndKey) {
  RatchetTree tree = tree_of("L_L___L");
  std::vector<std::uint32_t> members;
  for (LeafIndex leaf : tree.members()) members.push_back(leaf.value);
  EXPECT_EQ(members, (std::vector<std::uint32_t>{0, 1, 3}));
  const LeafNode three = *tree.leaf(LeafIndex{3});
  EXPECT_EQ(tree.find_member(three.credential.content, three.signature_key)->value, 3u);
  // The credential type is not compared, the key and content are.
  LeafNode x509 = three;
  x509.credential.credential_type = 2;
  tree.set_leaf(LeafIndex{3}, x509);
  EXPECT_EQ(tree.find_member(three.credential.content, three.signature_key)->value, 3u);
  EXPECT_FALSE(tree.find_member(three.credential.content, tree.leaf(LeafIndex{0})->signature_key).has_value());
  EXPECT_FALSE(tree.find_member(Bytes{}, three.signature_key).has_value());
  EXPECT_EQ(tree.leaf(LeafIndex{2}), nullptr);
  EXPECT_EQ(tree.leaf(LeafIndex{9}), nullptr);
  // 2 * index wraps to node 0 for this index: it must not alias leaf 0.
  EXPECT_EQ(tree.leaf(LeafIndex{0x80000000u}), nullptr);
  EXPECT_TRUE(tree.filtered_direct_path(LeafIndex{0x80000000u}).empty());
}

TEST(RatchetTree, MemoisedHashesFollowEveryChange) {
  RatchetTree tree = tree_of("LPLPLPL");
  auto fresh_hash = [](const RatchetTree& t) {
    auto encoded = tls_encode(t);
    EXPECT_TRUE(encoded.ok());
    auto copy = tls_decode_exact<RatchetTree>(*encoded);
    EXPECT_TRUE(copy.ok());
    auto hash = tree_hash(*copy);
    EXPECT_TRUE(hash.ok());
    return hex(*hash);
  };
  auto memo_hash = [](const RatchetTree& t) {
    auto hash = tree_hash(t);
    EXPECT_TRUE(hash.ok());
    return hex(*hash);
  };
  const std::string before = memo_hash(tree);
  EXPECT_EQ(before, fresh_hash(tree));
  RatchetTree copy = tree;
  tree.set_leaf(LeafIndex{2}, dummy_leaf(42));
  EXPECT_NE(memo_hash(tree), before);
  EXPECT_EQ(memo_hash(tree), fresh_hash(tree));
  EXPECT_EQ(memo_hash(copy), before);  // the copy kept its own memo
  tree.blank(NodeIndex{5});
  EXPECT_EQ(memo_hash(tree), fresh_hash(tree));
  tree.add_leaf(dummy_leaf(43));
  EXPECT_EQ(memo_hash(tree), fresh_hash(tree));
  tree.remove_leaf(LeafIndex{4});
  EXPECT_EQ(memo_hash(tree), fresh_hash(tree));
  // An empty tree has no hash.
  EXPECT_FALSE(tree_hash(RatchetTree{}).ok());
}

}  // namespace
}  // namespace vesk_crypto::mls
