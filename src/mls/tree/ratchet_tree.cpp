#include "mls/tree/ratchet_tree.h"

#include <algorithm>
#include <cassert>

#include "base/internal_failure.h"
#include "mls/tree/tree_math.h"

namespace vesk_crypto::mls {

namespace {

// Builds every node not built yet, which the changes of a tree need first.
void build_all(const RatchetTree& tree) { (void)tree.nodes(); }

}  // namespace

void write(TlsWriter& writer, const ParentNode& parent) {
  writer.write_opaque(parent.encryption_key);
  writer.write_opaque(parent.parent_hash);
  writer.write_vector([&](TlsWriter& body) {
    for (LeafIndex leaf : parent.unmerged_leaves) body.write_u32(leaf.value);
  });
}

bool read(TlsReader& reader, ParentNode& parent) {
  return reader.read_opaque(parent.encryption_key) && reader.read_opaque(parent.parent_hash) &&
         read_vector_of(reader, parent.unmerged_leaves,
                        [](TlsReader& body, LeafIndex& leaf) { return body.read_u32(leaf.value); });
}

void write(TlsWriter& writer, const Node& node) {
  if (const auto* leaf = std::get_if<LeafNode>(&node.content)) {
    writer.write_u8(static_cast<std::uint8_t>(NodeType::Leaf));
    write(writer, *leaf);
  } else {
    writer.write_u8(static_cast<std::uint8_t>(NodeType::Parent));
    write(writer, std::get<ParentNode>(node.content));
  }
}

bool read(TlsReader& reader, Node& node) {
  std::uint8_t type = 0;
  if (!reader.read_u8(type)) return false;
  if (type == static_cast<std::uint8_t>(NodeType::Leaf)) {
    LeafNode leaf;
    if (!read(reader, leaf)) return false;
    node.content = std::move(leaf);
    return true;
  }
  if (type == static_cast<std::uint8_t>(NodeType::Parent)) {
    ParentNode parent;
    if (!read(reader, parent)) return false;
    node.content = std::move(parent);
    return true;
  }
  reader.fail();
  return false;
}

RatchetTree RatchetTree::with_leaf(LeafNode leaf) {
  RatchetTree tree;
  tree.extend();
  tree.set_leaf(LeafIndex{0}, std::move(leaf));
  return tree;
}

RatchetTree RatchetTree::from_encoding(std::shared_ptr<const Bytes> encoding, std::vector<std::size_t> entries) {
  // Blank nodes to full width, none built yet, no hash memoised.
  RatchetTree tree;
  tree.nodes_.resize(entries.size());
  tree.memo_.assign(entries.size(), Digest{});
  tree.memo_valid_.assign(entries.size(), false);
  tree.unbuilt_count_ = static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), [](std::size_t entry) {
    return entry != 0;
  }));
  if (tree.unbuilt_count_ == 0) return tree;
  tree.unbuilt_ = std::move(entries);
  tree.encoding_ = std::move(encoding);
  return tree;
}

void RatchetTree::build(std::size_t index) const {
  if (unbuilt_.empty() || unbuilt_[index] == 0) return;
  TlsReader reader(ByteView(*encoding_).subspan(unbuilt_[index] - 1));
  Node built;
  // The decoder read this very encoding once already.
  if (!read(reader, built)) internal_failure("rebuilding a ratchet tree node");
  nodes_[index] = std::make_shared<const Node>(std::move(built));
  unbuilt_[index] = 0;
  if (--unbuilt_count_ == 0) {
    unbuilt_.clear();
    encoding_.reset();
  }
}

const Node* RatchetTree::node(NodeIndex index) const {
  if (!contains(index)) return nullptr;
  build(index.value);
  return nodes_[index.value].get();
}

const std::vector<std::shared_ptr<const Node>>& RatchetTree::nodes() const {
  for (std::size_t index = 0; !unbuilt_.empty() && index < unbuilt_.size(); ++index) build(index);
  return nodes_;
}

NodeIndex RatchetTree::root() const { return tree_root(leaf_count()); }

const LeafNode* RatchetTree::leaf(LeafIndex leaf) const {
  // Checked on the leaf index itself: 2 * index would wrap for huge indices.
  if (leaf.value >= leaf_count().value) return nullptr;
  const Node* value = node(to_node(leaf));
  return value == nullptr ? nullptr : std::get_if<LeafNode>(&value->content);
}

const ParentNode* RatchetTree::parent(NodeIndex index) const {
  const Node* value = node(index);
  return value == nullptr ? nullptr : std::get_if<ParentNode>(&value->content);
}

const Bytes* RatchetTree::encryption_key(NodeIndex index) const {
  const Node* value = node(index);
  if (value == nullptr) return nullptr;
  if (const auto* leaf_value = std::get_if<LeafNode>(&value->content)) return &leaf_value->encryption_key;
  return &std::get<ParentNode>(value->content).encryption_key;
}

void RatchetTree::set_leaf(LeafIndex leaf, LeafNode value) {
  build_all(*this);
  const NodeIndex index = to_node(leaf);
  assert(leaf.value < leaf_count().value);
  if (leaf.value >= leaf_count().value) return;  // outside the tree: nothing to set
  nodes_[index.value] = std::make_shared<const Node>(Node{std::move(value)});
  forget_hashes_from(index);
}

void RatchetTree::set_parent(NodeIndex index, ParentNode value) {
  build_all(*this);
  assert(contains(index) && !is_leaf(index));
  if (!contains(index) || is_leaf(index)) return;  // not a parent position of this tree
  nodes_[index.value] = std::make_shared<const Node>(Node{std::move(value)});
  forget_hashes_from(index);
}

void RatchetTree::blank(NodeIndex index) {
  build_all(*this);
  if (!contains(index) || nodes_[index.value] == nullptr) return;
  nodes_[index.value] = nullptr;
  forget_hashes_from(index);
}

void RatchetTree::extend() {
  build_all(*this);
  // Array form: appending N + 1 blanks to N nodes makes the old tree the left
  // subtree of a new blank root (the first tree gets its single leaf).
  const std::size_t new_width = nodes_.empty() ? 1 : 2 * nodes_.size() + 1;
  nodes_.resize(new_width);
  memo_.resize(new_width);
  memo_valid_.resize(new_width, false);
}

void RatchetTree::truncate() {
  build_all(*this);
  // Array form: while the right subtree holds no non-blank leaf, keep the
  // first (N - 1) / 2 nodes.
  while (nodes_.size() > 1) {
    const std::size_t half = (nodes_.size() - 1) / 2;
    bool right_has_leaf = false;
    for (std::size_t i = half + 1; i < nodes_.size(); i += 2) {
      if (nodes_[i] != nullptr) {
        right_has_leaf = true;
        break;
      }
    }
    if (right_has_leaf) break;
    nodes_.resize(half);
    memo_.resize(half);
    memo_valid_.resize(half);
  }
}

LeafIndex RatchetTree::add_leaf(LeafNode value) {
  std::uint32_t position = 0;
  while (position < leaf_count().value && leaf(LeafIndex{position}) != nullptr) ++position;
  if (position == leaf_count().value) extend();
  const LeafIndex added{position};
  // Every non-blank parent above the new leaf lists it as unmerged, in order.
  for (NodeIndex ancestor : direct_path(to_node(added), leaf_count())) {
    const ParentNode* current = parent(ancestor);
    if (current == nullptr) continue;
    ParentNode updated = *current;
    auto place = std::lower_bound(updated.unmerged_leaves.begin(), updated.unmerged_leaves.end(), added);
    if (place == updated.unmerged_leaves.end() || *place != added) updated.unmerged_leaves.insert(place, added);
    set_parent(ancestor, std::move(updated));
  }
  set_leaf(added, std::move(value));
  return added;
}

void RatchetTree::blank_direct_path(LeafIndex leaf) {
  if (leaf.value >= leaf_count().value) return;
  for (NodeIndex ancestor : direct_path(to_node(leaf), leaf_count())) blank(ancestor);
}

void RatchetTree::remove_leaf(LeafIndex leaf) {
  blank(to_node(leaf));
  blank_direct_path(leaf);
  truncate();
}

std::vector<NodeIndex> RatchetTree::resolution(NodeIndex index, const std::vector<LeafIndex>& excluded) const {
  auto is_excluded = [&](LeafIndex leaf) {
    return std::find(excluded.begin(), excluded.end(), leaf) != excluded.end();
  };
  std::vector<NodeIndex> result;
  if (!contains(index)) return result;
  // Depth-first, left-first; the recursion depth is the tree's height (< 32).
  auto walk = [&](auto& self, NodeIndex current) -> void {
    const Node* value = node(current);
    if (is_leaf(current)) {
      // A non-blank leaf resolves to itself, a blank one to nothing.
      if (value != nullptr && !is_excluded(to_leaf(current))) result.push_back(current);
      return;
    }
    if (value != nullptr) {
      // A non-blank parent: the node itself followed by its unmerged leaves.
      result.push_back(current);
      for (LeafIndex unmerged : std::get<ParentNode>(value->content).unmerged_leaves) {
        // An entry outside the tree names no node (tree validation refuses it).
        if (unmerged.value < leaf_count().value && !is_excluded(unmerged)) result.push_back(to_node(unmerged));
      }
      return;
    }
    // A blank parent: the resolution of its left child, then of its right child.
    self(self, left_child(current));
    self(self, right_child(current));
  };
  walk(walk, index);
  return result;
}

NodeIndex RatchetTree::copath_child(NodeIndex parent_node, LeafIndex leaf) const {
  const NodeIndex left = left_child(parent_node);
  return in_subtree(to_node(leaf), left) ? right_child(parent_node) : left;
}

std::vector<NodeIndex> RatchetTree::filtered_direct_path(LeafIndex leaf) const {
  std::vector<NodeIndex> filtered;
  if (leaf.value >= leaf_count().value) return filtered;
  for (NodeIndex ancestor : direct_path(to_node(leaf), leaf_count())) {
    if (!resolution(copath_child(ancestor, leaf)).empty()) filtered.push_back(ancestor);
  }
  return filtered;
}

std::vector<LeafIndex> RatchetTree::members() const {
  std::vector<LeafIndex> result;
  for (std::uint32_t i = 0; i < leaf_count().value; ++i) {
    if (leaf(LeafIndex{i}) != nullptr) result.push_back(LeafIndex{i});
  }
  return result;
}

std::optional<LeafIndex> RatchetTree::find_member(ByteView credential_content, ByteView signature_key) const {
  for (LeafIndex index : members()) {
    const LeafNode* value = leaf(index);
    if (equal_bytes(value->credential.content, credential_content) &&
        equal_bytes(value->signature_key, signature_key)) {
      return index;
    }
  }
  return std::nullopt;
}

bool RatchetTree::operator==(const RatchetTree& other) const {
  if (nodes_.size() != other.nodes_.size()) return false;
  build_all(*this);
  build_all(other);
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    const Node* a = nodes_[i].get();
    const Node* b = other.nodes_[i].get();
    if ((a == nullptr) != (b == nullptr)) return false;
    if (a != nullptr && a != b && !(*a == *b)) return false;
  }
  return true;
}

const RatchetTree::Digest* RatchetTree::memoised_hash(NodeIndex index) const {
  if (!contains(index) || !memo_valid_[index.value]) return nullptr;
  return &memo_[index.value];
}

void RatchetTree::memoise_hash(NodeIndex index, const Digest& digest) const {
  if (!contains(index)) return;
  memo_[index.value] = digest;
  memo_valid_[index.value] = true;
}

void RatchetTree::forget_hashes_from(NodeIndex index) {
  // A node's tree hash covers its subtree, so a change invalidates the node
  // and every ancestor.
  memo_valid_[index.value] = false;
  for (NodeIndex ancestor : direct_path(index, leaf_count())) memo_valid_[ancestor.value] = false;
}

void write(TlsWriter& writer, const RatchetTree& tree) {
  const auto& nodes = tree.nodes();
  std::size_t count = nodes.size();
  // Blank nodes after the last non-blank one are not sent.
  while (count > 0 && nodes[count - 1] == nullptr) --count;
  writer.write_vector([&](TlsWriter& body) {
    for (std::size_t i = 0; i < count; ++i) {
      body.write_presence(nodes[i] != nullptr);
      if (nodes[i] != nullptr) write(body, *nodes[i]);
    }
  });
}

bool read(TlsReader& reader, RatchetTree& tree) {
  TlsReader body(ByteView{});
  if (!reader.read_vector(body)) return false;
  // Every entry is read in full here, into one leaf and one parent whose
  // buffers serve all entries, so that whatever reads here builds later; the
  // nodes themselves are built when first used. A blank costs one input byte
  // and one offset, so memory stays proportional to the input.
  std::vector<std::size_t> entries;
  LeafNode leaf;
  ParentNode parent;
  while (!body.at_end()) {
    bool present = false;
    if (!body.read_presence(present)) {
      reader.fail();
      return false;
    }
    if (!present) {
      entries.push_back(0);
      continue;
    }
    const std::size_t offset = body.position();
    std::uint8_t type = 0;
    if (!body.read_u8(type)) {
      reader.fail();
      return false;
    }
    // Leaves sit at even positions, parents at odd ones.
    const bool even = entries.size() % 2 == 0;
    bool read_node = false;
    if (type == static_cast<std::uint8_t>(NodeType::Leaf)) {
      read_node = even && read(body, leaf);
    } else if (type == static_cast<std::uint8_t>(NodeType::Parent)) {
      read_node = !even && read(body, parent);
    }
    if (!read_node) {
      reader.fail();
      return false;
    }
    entries.push_back(offset + 1);
  }
  // The receiver checks that the last node is non-blank; a complete tree's
  // array (and so its non-blank prefix) ends with a leaf, at an even index.
  if (entries.empty() || entries.back() == 0 || entries.size() % 2 == 0 || entries.size() > std::size_t{1} << 31) {
    reader.fail();
    return false;
  }
  // Extend to the right with the fewest blanks that give 2^(d+1) - 1 nodes.
  std::size_t width = 1;
  while (width < entries.size()) width = 2 * width + 1;
  entries.resize(width, 0);
  const ByteView encoding = body.consumed();
  tree = RatchetTree::from_encoding(std::make_shared<const Bytes>(encoding.begin(), encoding.end()), std::move(entries));
  return true;
}

}  // namespace vesk_crypto::mls
