/*
 * Checks the tree arithmetic against the tree-math.json vectors node by node. It then checks
 * direct_path, copath, in_subtree and common_ancestor against upward walks built only from
 * parent_of and sibling_of, and pins full_leaf_count on a few sizes. The second test relies on
 * parent_of and sibling_of because the first test compares them with the vectors, so the derived
 * functions are judged against vector-checked ones.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "mls/tree/tree_math.h"
#include "support/vectors.h"

namespace vesk_crypto::mls {
namespace {

using vesk_test::Json;
using vesk_test::TrackedVector;

// The vector arrays hold JSON null where a node has no such neighbour: no children for a leaf, and
// no parent or sibling for the root. Null becomes nullopt, so its presence can be compared with
// is_leaf and with the root test.
std::optional<std::uint32_t> optional_index(const Json& value) {
  if (value.is_null()) return std::nullopt;
  return value.get<std::uint32_t>();
}

// tree-math.json: node count, root, and left, right, parent and sibling of every node.
TEST(TreeMathVectors, EveryNodeOfEveryTree) {
  const Json all = vesk_test::load_json("mls/tree-math.json");
  // An empty vector file would make the loop run zero times and the test pass with nothing
  // checked.
  ASSERT_FALSE(all.empty());
  for (const Json& entry : all) {
    TrackedVector v(entry, "tree-math");
    const LeafCount leaves{static_cast<std::uint32_t>(v.number("n_leaves"))};
    const std::uint32_t width = static_cast<std::uint32_t>(v.number("n_nodes"));
    // An ASSERT, because width bounds every per-node array below; a wrong width would make the
    // per-node indexing meaningless.
    ASSERT_EQ(node_width(leaves), width) << leaves.value;
    const NodeIndex root = tree_root(leaves);
    EXPECT_EQ(root.value, v.number("root")) << leaves.value;

    const Json& left = v.at("left");
    const Json& right = v.at("right");
    const Json& parent = v.at("parent");
    const Json& sibling = v.at("sibling");
    // All four arrays must cover every node, so that left[i], right[i], parent[i] and sibling[i]
    // stay in range for each i < width.
    ASSERT_EQ(left.size(), width);
    ASSERT_EQ(right.size(), width);
    ASSERT_EQ(parent.size(), width);
    ASSERT_EQ(sibling.size(), width);
    for (std::uint32_t i = 0; i < width; ++i) {
      const NodeIndex node{i};
      const auto expected_left = optional_index(left[i]);
      const auto expected_right = optional_index(right[i]);
      // A node has children exactly when it is not a leaf, and the vector's null pattern must
      // agree before *expected_left is dereferenced.
      ASSERT_EQ(expected_left.has_value(), !is_leaf(node)) << i;
      ASSERT_EQ(expected_right.has_value(), !is_leaf(node)) << i;
      if (!is_leaf(node)) {
        EXPECT_EQ(left_child(node).value, *expected_left) << leaves.value << "/" << i;
        EXPECT_EQ(right_child(node).value, *expected_right) << leaves.value << "/" << i;
      }
      const auto expected_parent = optional_index(parent[i]);
      const auto expected_sibling = optional_index(sibling[i]);
      // Only the root lacks a parent and a sibling, so presence must match node != root before
      // *expected_parent is read.
      ASSERT_EQ(expected_parent.has_value(), node != root) << i;
      ASSERT_EQ(expected_sibling.has_value(), node != root) << i;
      if (node != root) {
        EXPECT_EQ(parent_of(node, leaves).value, *expected_parent) << leaves.value << "/" << i;
        EXPECT_EQ(sibling_of(node, leaves).value, *expected_sibling) << leaves.value << "/" << i;
      }
    }
    v.expect_all_read();
  }
}

// The path functions agree with walking parent_of up to the root, and the
// common ancestor and subtree test agree with those paths.
TEST(TreeMath, PathsAncestorsAndSubtreesAgreeWithParentWalks) {
  // Only powers of two are used. With count 1 the single leaf is the root, which gives empty
  // paths.
  for (std::uint32_t count : {1u, 2u, 4u, 8u, 32u}) {
    const LeafCount leaves{count};
    const NodeIndex root = tree_root(leaves);
    const std::uint32_t width = node_width(leaves);
    // ancestors[i]: the node itself, then every ancestor up to the root.
    std::vector<std::vector<NodeIndex>> ancestors(width);
    for (std::uint32_t i = 0; i < width; ++i) {
      NodeIndex node{i};
      ancestors[i].push_back(node);
      std::vector<NodeIndex> expected_copath;
      // For count 1, node 0 is the root, so the loop never runs and both the expected path and the
      // expected copath stay empty.
      while (node != root) {
        expected_copath.push_back(sibling_of(node, leaves));
        node = parent_of(node, leaves);
        ancestors[i].push_back(node);
      }
      // The direct path excludes the node itself, hence the +1. With 2 leaves, leaf node 0 has
      // ancestors {0, 1} and path {1}.
      const std::vector<NodeIndex> expected_path(ancestors[i].begin() + 1, ancestors[i].end());
      EXPECT_EQ(direct_path(NodeIndex{i}, leaves), expected_path) << count << "/" << i;
      EXPECT_EQ(copath(NodeIndex{i}, leaves), expected_copath) << count << "/" << i;
    }
    for (std::uint32_t a = 0; a < width; ++a) {
      for (std::uint32_t b = 0; b < width; ++b) {
        // in_subtree(b, a): a is b itself or one of b's ancestors.
        bool a_above_b = false;
        // a is at or above b exactly when a appears on b's upward walk, which includes b itself.
        for (NodeIndex up : ancestors[b]) a_above_b = a_above_b || up.value == a;
        EXPECT_EQ(in_subtree(NodeIndex{b}, NodeIndex{a}), a_above_b) << count << ": " << b << " under " << a;
        // The lowest node on both upward walks.
        NodeIndex lowest = root;
        // ancestors[a] runs upward from a, so the first node that is also on b's walk is the
        // lowest shared one. The root ends every walk, so a match is always found, and when a
        // equals b the result is a itself.
        for (NodeIndex up : ancestors[a]) {
          bool shared = false;
          for (NodeIndex other : ancestors[b]) shared = shared || other == up;
          if (shared) {
            lowest = up;
            break;
          }
        }
        EXPECT_EQ(common_ancestor(NodeIndex{a}, NodeIndex{b}), lowest) << count << ": " << a << ", " << b;
      }
    }
  }
}

TEST(TreeMath, FullLeafCount) {
  // Each pair is (leaf count, expected). Counts round up to a power of two, exact powers stay as
  // they are, and 0 gives 1.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {5, 8}, {8, 8}, {9, 16}};
  for (auto [leaves, full] : cases) EXPECT_EQ(full_leaf_count(leaves).value, full) << leaves;
}

}  // namespace
}  // namespace vesk_crypto::mls
