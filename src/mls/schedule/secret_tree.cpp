/*
 * Implements the per-epoch secret tree and its sender hash ratchets. SecretTree keeps unconsumed
 * node secrets and started ratchets in two maps. On a leaf's first use, next_key, take_key and
 * peek_key have derive_leaf walk down from the nearest stored node secret, and apply then commits
 * the result. HashRatchet advances its ratchet secret one generation per step and keeps a small
 * window of skipped keys for late messages. Every change records the touched node and ratchet
 * entries, which take_changes hands out and clears, and restore re-checks those entries when
 * rebuilding.
 */
#include "mls/schedule/secret_tree.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "mls/crypto/crypto.h"
#include "mls/tree/tree_math.h"

namespace vesk_crypto::mls {

namespace {

// ratchet_key_[N]_[j], ratchet_nonce_[N]_[j] and ratchet_secret_[N]_[j+1]:
//   DeriveTreeSecret(ratchet_secret_[N]_[j], "key", j, AEAD.Nk)
//   DeriveTreeSecret(ratchet_secret_[N]_[j], "nonce", j, AEAD.Nn)
//   DeriveTreeSecret(ratchet_secret_[N]_[j], "secret", j, KDF.Nh)
Result<RatchetKey> derive_ratchet_key(const SecretBytes& secret, std::uint32_t generation) {
  // Key and nonce come from the same ratchet secret under different labels. Deriving them leaves
  // the secret as it is, so the caller must still advance it with derive_next_secret.
  VESK_ASSIGN_OR_RETURN(SecretBytes key, derive_tree_secret(view_of(secret), "key", generation, kAeadKeySize));
  VESK_ASSIGN_OR_RETURN(SecretBytes nonce, derive_tree_secret(view_of(secret), "nonce", generation, kAeadNonceSize));
  return RatchetKey{generation, std::move(key), std::move(nonce)};
}

Result<SecretBytes> derive_next_secret(const SecretBytes& secret, std::uint32_t generation) {
  return derive_tree_secret(view_of(secret), "secret", generation, kHashSize);
}

// Zero is excluded explicitly because 0 & (0 - 1) is also 0. For 8, 8 & 7 == 0 is accepted; for 6,
// 6 & 5 == 4 is refused.
bool is_power_of_two(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

}  // namespace

RatchetType ratchet_type_for(ContentType content_type) {
  // Any content type other than Application maps to the handshake ratchet.
  return content_type == ContentType::Application ? RatchetType::Application : RatchetType::Handshake;
}

// --- HashRatchet ---

Result<HashRatchet> HashRatchet::start(SecretBytes base_secret) {
  // A started ratchet always has a kHashSize secret, which is the same size read_from demands when
  // decoding.
  if (base_secret.size() != kHashSize) return CryptoError::Invalid;
  HashRatchet ratchet;
  ratchet.secret_ = std::move(base_secret);
  return ratchet;
}

void HashRatchet::prune_kept() {
  // Keep generations newest - kOutOfOrderTolerance .. newest - 1, where the
  // newest handed out is next_generation_ - 1.
  if (next_generation_ <= kOutOfOrderTolerance + 1) return;
  // With kOutOfOrderTolerance 5 and next_generation_ 20, the newest handed out is 19 and
  // oldest_kept is 14, so kept keys 14..18 survive. The early return keeps this subtraction from
  // going below zero.
  const std::uint32_t oldest_kept = next_generation_ - 1 - kOutOfOrderTolerance;
  kept_.erase(std::remove_if(kept_.begin(), kept_.end(),
                             [&](const RatchetKey& key) { return key.generation < oldest_kept; }),
              kept_.end());
}

Result<RatchetKey> HashRatchet::next() {
  // After kLastGeneration has been handed out, next_generation_ is 0xFFFFFFFF, and incrementing it
  // further would wrap to 0.
  if (next_generation_ > kLastGeneration) return CryptoError::Invalid;
  // The key and the next secret are both derived from the current secret before it is replaced.
  // The order matters: replacing it first would give the key of the following generation.
  VESK_ASSIGN_OR_RETURN(RatchetKey key, derive_ratchet_key(secret_, next_generation_));
  VESK_ASSIGN_OR_RETURN(SecretBytes next_secret, derive_next_secret(secret_, next_generation_));
  // The used ratchet secret is replaced (and wiped) here: it is consumed.
  secret_ = std::move(next_secret);
  ++next_generation_;
  // next() never adds kept keys, but moving next_generation_ up can push older kept keys out of
  // the window.
  prune_kept();
  return key;
}

Result<RatchetKey> HashRatchet::take(std::uint32_t generation) {
  if (generation < next_generation_) {
    // A late message: only a kept key of a skipped generation may serve it.
    auto found = std::find_if(kept_.begin(), kept_.end(),
                              [&](const RatchetKey& key) { return key.generation == generation; });
    if (found == kept_.end()) return CryptoError::Invalid;  // already taken, or too old
    // Removing the key makes each late generation single-use. A second take of the same generation
    // finds nothing and is refused.
    RatchetKey key = std::move(*found);
    kept_.erase(found);
    return key;
  }
  // Here generation >= next_generation_, so the subtraction cannot wrap. With next 10, generation
  // 1010 is accepted and 1011 refused. The kLastGeneration bound keeps generation + 1 below from
  // wrapping.
  if (generation - next_generation_ > kMaximumForwardDistance || generation > kLastGeneration) {
    return CryptoError::Invalid;
  }
  // Step the ratchet up to `generation`, keeping the keys of the skipped
  // generations that stay within the window below it. Work on copies so that a
  // failure leaves the ratchet as it was.
  std::vector<RatchetKey> kept = kept_;
  SecretBytes secret = secret_;
  // Every skipped generation advances the secret, but keys are derived only for the last
  // kOutOfOrderTolerance of them. With next 10, target 30 and tolerance 5, keys 25..29 are kept
  // and 10..24 are only stepped over.
  for (std::uint32_t skipped = next_generation_; skipped < generation; ++skipped) {
    if (generation - skipped <= kOutOfOrderTolerance) {
      VESK_ASSIGN_OR_RETURN(RatchetKey key, derive_ratchet_key(secret, skipped));
      kept.push_back(std::move(key));
    }
    VESK_ASSIGN_OR_RETURN(SecretBytes next_secret, derive_next_secret(secret, skipped));
    secret = std::move(next_secret);
  }
  // The target's key and the secret after it are derived from the secret reached at `generation`,
  // just as next() would do at that point.
  VESK_ASSIGN_OR_RETURN(RatchetKey key, derive_ratchet_key(secret, generation));
  VESK_ASSIGN_OR_RETURN(SecretBytes next_secret, derive_next_secret(secret, generation));

  // State is replaced only after every derivation has succeeded, so any failure above returns with
  // the ratchet unchanged.
  secret_ = std::move(next_secret);
  next_generation_ = generation + 1;
  kept_ = std::move(kept);
  // The appended keys lie above every earlier kept key and inside the new window, so kept_ stays
  // ascending. Pruning drops only older entries that fell below the window.
  prune_kept();
  return key;
}

// Comes out ascending because kept_ is kept in ascending order.
std::vector<std::uint32_t> HashRatchet::kept_generations() const {
  std::vector<std::uint32_t> generations;
  for (const RatchetKey& key : kept_) generations.push_back(key.generation);
  return generations;
}

// Field order (generation, secret, kept keys in stored order) must match read_from exactly.
void HashRatchet::write_to(SecretTlsWriter& writer) const {
  writer.write_u32(next_generation_);
  writer.write_opaque(view_of(secret_));
  writer.write_vector([&](SecretTlsWriter& body) {
    for (const RatchetKey& key : kept_) {
      body.write_u32(key.generation);
      body.write_opaque(view_of(key.key));
      body.write_opaque(view_of(key.nonce));
    }
  });
}

// Parses into a fresh ratchet and assigns to out only after every check passes, so out is left
// untouched on failure.
bool HashRatchet::read_from(TlsReader& reader, HashRatchet& out) {
  HashRatchet ratchet;
  // These reads are not checked one by one. The reader.failed() test below is relied on to catch
  // any failure among them.
  reader.read_u32(ratchet.next_generation_);
  reader.read_opaque(ratchet.secret_);
  const bool kept_ok = read_vector_of(reader, ratchet.kept_, [](TlsReader& body, RatchetKey& key) {
    return body.read_u32(key.generation) && body.read_opaque(key.key) && body.read_opaque(key.nonce);
  });
  if (!kept_ok || reader.failed()) return false;

  // The invariants that next(), take() and prune_kept() keep.
  bool valid = ratchet.secret_.size() == kHashSize && ratchet.next_generation_ <= kLastGeneration + 1 &&
               ratchet.kept_.size() <= kOutOfOrderTolerance;
  const std::uint32_t next = ratchet.next_generation_;
  // Mirrors prune_kept's oldest_kept, clamped to 0 while fewer generations than the window have
  // been handed out.
  const std::uint32_t oldest_allowed = next > kOutOfOrderTolerance + 1 ? next - 1 - kOutOfOrderTolerance : 0;
  for (std::size_t i = 0; valid && i < ratchet.kept_.size(); ++i) {
    const RatchetKey& key = ratchet.kept_[i];
    // The newest handed-out generation (next - 1) is never kept, hence + 1 < next. Requiring each
    // generation to be strictly above its predecessor rules out duplicates and out-of-order
    // entries. For next 20 this admits 14..18.
    valid = key.key.size() == kAeadKeySize && key.nonce.size() == kAeadNonceSize && key.generation + 1 < next &&
            key.generation >= oldest_allowed && (i == 0 || ratchet.kept_[i - 1].generation < key.generation);
  }
  if (!valid) {
    // Marking the reader failed lets a caller parsing an enclosing structure see the failure too.
    reader.fail();
    return false;
  }
  out = std::move(ratchet);
  return true;
}

Result<SecretBytes> HashRatchet::encode() const {
  SecretTlsWriter writer;
  write_to(writer);
  return std::move(writer).finish();
}

Result<HashRatchet> HashRatchet::decode(ByteView encoded) {
  TlsReader reader(encoded);
  HashRatchet ratchet;
  if (!read_from(reader, ratchet)) return CryptoError::Invalid;
  // The reader's finish result is still checked after a successful read_from, and its error, if
  // any, is returned.
  VESK_TRY(reader.finish());
  return ratchet;
}

// --- SecretTree ---

Result<SecretTree> SecretTree::create(ByteView encryption_secret, LeafCount leaves) {
  // Size and leaf-count checks run before the count is rounded, so 0 and counts above kMaxLeaves
  // are refused outright.
  if (encryption_secret.size() != kHashSize || leaves.value == 0 || leaves.value > kMaxLeaves) {
    return CryptoError::Invalid;
  }
  SecretTree tree;
  // The rounded count fixes both the root index and the range of leaves in_tree accepts.
  tree.leaves_ = full_leaf_count(leaves.value);
  const std::uint32_t root = tree_root(tree.leaves_).value;
  // The tree starts as one secret at the root. It is marked written so that the first take_changes
  // persists it.
  tree.nodes_.emplace(root, secret_copy(encryption_secret));
  tree.dirty_nodes_[root] = true;
  return tree;
}

Result<SecretTree::LeafDerivation> SecretTree::derive_leaf(LeafIndex leaf) const {
  // The nearest node secret on the way from the leaf up to the root.
  const NodeIndex leaf_node = to_node(leaf);
  const NodeIndex root = tree_root(leaves_);
  NodeIndex start = leaf_node;
  // Walks up until a stored secret is found. A leaf whose own node secret is stored starts there
  // and derives no tree nodes.
  while (nodes_.count(start.value) == 0) {
    // Every secret above the leaf is gone: its ratchets were derived and lost,
    // or the tree is not whole. Nothing can be derived again.
    if (start == root) return CryptoError::Invalid;
    start = parent_of(start, leaves_);
  }

  LeafDerivation derivation;
  // Only the starting secret is consumed. The sibling secrets produced on the way down become the
  // new stored nodes, one per level descended.
  derivation.consumed_node = start.value;
  SecretBytes secret = nodes_.at(start.value);
  NodeIndex node = start;
  while (node != leaf_node) {
    // tree_node_[left(N)]_secret = ExpandWithLabel(tree_node_[N]_secret, "tree", "left", KDF.Nh)
    // tree_node_[right(N)]_secret = ExpandWithLabel(tree_node_[N]_secret, "tree", "right", KDF.Nh)
    VESK_ASSIGN_OR_RETURN(SecretBytes left, expand_with_label(view_of(secret), "tree", as_bytes("left"), kHashSize));
    VESK_ASSIGN_OR_RETURN(SecretBytes right, expand_with_label(view_of(secret), "tree", as_bytes("right"), kHashSize));
    const NodeIndex left_node = left_child(node);
    const NodeIndex right_node = right_child(node);
    // Following the child that contains the leaf and storing its sibling keeps the stored secrets
    // in disjoint subtrees. restore checks exactly that property.
    if (in_subtree(leaf_node, left_node)) {
      derivation.new_nodes.emplace_back(right_node.value, std::move(right));
      secret = std::move(left);
      node = left_node;
    } else {
      derivation.new_nodes.emplace_back(left_node.value, std::move(left));
      secret = std::move(right);
      node = right_node;
    }
  }
  // handshake_ratchet_secret_[N]_[0] = ExpandWithLabel(tree_node_[N]_secret, "handshake", "", KDF.Nh)
  // application_ratchet_secret_[N]_[0] = ExpandWithLabel(tree_node_[N]_secret, "application", "", KDF.Nh)
  VESK_ASSIGN_OR_RETURN(SecretBytes handshake, expand_with_label(view_of(secret), "handshake", ByteView{}, kHashSize));
  VESK_ASSIGN_OR_RETURN(SecretBytes application,
                        expand_with_label(view_of(secret), "application", ByteView{}, kHashSize));
  VESK_ASSIGN_OR_RETURN(HashRatchet handshake_ratchet, HashRatchet::start(std::move(handshake)));
  VESK_ASSIGN_OR_RETURN(HashRatchet application_ratchet, HashRatchet::start(std::move(application)));
  // The order handshake then application is relied on by the callers'
  // ratchets[static_cast<size_t>(type)], since Handshake is 0 and Application is 1.
  derivation.ratchets.push_back(std::move(handshake_ratchet));
  derivation.ratchets.push_back(std::move(application_ratchet));
  return derivation;
}

// Expects a derivation computed from the current state of this tree for this leaf. It erases the
// consumed node, stores the new siblings and installs both ratchets.
void SecretTree::apply(LeafIndex leaf, LeafDerivation derivation) {
  nodes_.erase(derivation.consumed_node);
  // false tells take_changes to report this node as erased rather than written.
  dirty_nodes_[derivation.consumed_node] = false;
  for (auto& [node, secret] : derivation.new_nodes) {
    nodes_[node] = std::move(secret);
    dirty_nodes_[node] = true;
  }
  const RatchetId handshake{leaf, RatchetType::Handshake};
  const RatchetId application{leaf, RatchetType::Application};
  ratchets_.insert_or_assign(handshake, std::move(derivation.ratchets[0]));
  ratchets_.insert_or_assign(application, std::move(derivation.ratchets[1]));
  dirty_ratchets_.insert(handshake);
  dirty_ratchets_.insert(application);
}

Result<RatchetKey> SecretTree::next_key(LeafIndex leaf, RatchetType type) {
  if (!in_tree(leaf)) return CryptoError::Invalid;
  const RatchetId id{leaf, type};
  auto found = ratchets_.find(id);
  if (found != ratchets_.end()) {
    VESK_ASSIGN_OR_RETURN(RatchetKey key, found->second.next());
    dirty_ratchets_.insert(id);
    return key;
  }
  // Both ratchets of a leaf are created together and the node secrets above are gone. If only the
  // other one exists, this one cannot be derived again.
  if (ratchets_.count(RatchetId{leaf, type == RatchetType::Handshake ? RatchetType::Application
                                                                     : RatchetType::Handshake}) != 0) {
    return CryptoError::Invalid;  // the leaf was derived but this ratchet is missing
  }
  VESK_ASSIGN_OR_RETURN(LeafDerivation derivation, derive_leaf(leaf));
  // The fresh ratchet is stepped before apply, so a failure here leaves the tree unchanged.
  VESK_ASSIGN_OR_RETURN(RatchetKey key, derivation.ratchets[static_cast<std::size_t>(type)].next());
  apply(leaf, std::move(derivation));
  return key;
}

Result<RatchetKey> SecretTree::take_key(LeafIndex leaf, RatchetType type, std::uint32_t generation) {
  if (!in_tree(leaf)) return CryptoError::Invalid;
  const RatchetId id{leaf, type};
  auto found = ratchets_.find(id);
  if (found != ratchets_.end()) {
    VESK_ASSIGN_OR_RETURN(RatchetKey key, found->second.take(generation));
    dirty_ratchets_.insert(id);
    return key;
  }
  if (ratchets_.count(RatchetId{leaf, type == RatchetType::Handshake ? RatchetType::Application
                                                                     : RatchetType::Handshake}) != 0) {
    return CryptoError::Invalid;
  }
  // First message from this sender: derive its ratchets, and keep them only
  // if the generation is acceptable.
  VESK_ASSIGN_OR_RETURN(LeafDerivation derivation, derive_leaf(leaf));
  // If take refuses the generation, for example more than kMaximumForwardDistance ahead of 0,
  // apply is skipped and the leaf's node secrets stay stored.
  VESK_ASSIGN_OR_RETURN(RatchetKey key, derivation.ratchets[static_cast<std::size_t>(type)].take(generation));
  apply(leaf, std::move(derivation));
  return key;
}

Result<RatchetKey> SecretTree::peek_key(LeafIndex leaf, RatchetType type, std::uint32_t generation) const {
  if (!in_tree(leaf)) return CryptoError::Invalid;
  auto found = ratchets_.find(RatchetId{leaf, type});
  if (found != ratchets_.end()) {
    // take runs on a copy, so the stored ratchet, its kept keys and the dirty sets are all left as
    // they were.
    HashRatchet copy = found->second;
    return copy.take(generation);
  }
  if (ratchets_.count(RatchetId{leaf, type == RatchetType::Handshake ? RatchetType::Application
                                                                     : RatchetType::Handshake}) != 0) {
    return CryptoError::Invalid;
  }
  // For a leaf with no ratchets, the derivation is computed and then discarded. Each peek repeats
  // the walk from the stored secret.
  VESK_ASSIGN_OR_RETURN(LeafDerivation derivation, derive_leaf(leaf));
  return derivation.ratchets[static_cast<std::size_t>(type)].take(generation);
}

SecretTreeChanges SecretTree::take_changes() {
  SecretTreeChanges changes;
  // dirty_nodes_ is keyed by node index, so a node touched several times since the last call is
  // reported once, in its latest state.
  for (const auto& [node, present] : dirty_nodes_) {
    (present ? changes.written_nodes : changes.erased_nodes).push_back(NodeIndex{node});
  }
  // Ratchets are only ever added or replaced, never removed, so they need no erased list.
  changes.written_ratchets.assign(dirty_ratchets_.begin(), dirty_ratchets_.end());
  dirty_nodes_.clear();
  dirty_ratchets_.clear();
  return changes;
}

std::vector<NodeIndex> SecretTree::node_indices() const {
  std::vector<NodeIndex> indices;
  for (const auto& entry : nodes_) indices.push_back(NodeIndex{entry.first});
  return indices;
}

std::vector<RatchetId> SecretTree::ratchet_ids() const {
  std::vector<RatchetId> ids;
  for (const auto& entry : ratchets_) ids.push_back(entry.first);
  return ids;
}

Result<SecretBytes> SecretTree::encode_node(NodeIndex node) const {
  auto found = nodes_.find(node.value);
  if (found == nodes_.end()) return CryptoError::Invalid;
  SecretTlsWriter writer;
  // Same layout that restore parses: node index, then the secret as opaque.
  writer.write_u32(node.value);
  writer.write_opaque(view_of(found->second));
  return std::move(writer).finish();
}

Result<SecretBytes> SecretTree::encode_ratchet(RatchetId id) const {
  auto found = ratchets_.find(id);
  if (found == ratchets_.end()) return CryptoError::Invalid;
  SecretTlsWriter writer;
  // Leaf and type come before the ratchet body, in the order restore reads them.
  writer.write_u32(id.leaf.value);
  writer.write_u8(static_cast<std::uint8_t>(id.type));
  found->second.write_to(writer);
  return std::move(writer).finish();
}

Result<SecretTree> SecretTree::restore(LeafCount leaves, const std::vector<ByteView>& node_entries,
                                       const std::vector<ByteView>& ratchet_entries) {
  if (leaves.value == 0 || leaves.value > kMaxLeaves) return CryptoError::Invalid;
  SecretTree tree;
  tree.leaves_ = full_leaf_count(leaves.value);
  const std::uint32_t width = node_width(tree.leaves_);
  // A consistent tree holds at most one secret per leaf of either kind.
  if (node_entries.size() > tree.leaves_.value || ratchet_entries.size() > 2 * std::size_t{tree.leaves_.value}) {
    return CryptoError::Invalid;
  }

  for (ByteView entry : node_entries) {
    TlsReader reader(entry);
    std::uint32_t node = 0;
    SecretBytes secret;
    reader.read_u32(node);
    reader.read_opaque(secret);
    VESK_TRY(reader.finish());
    // Indices at or beyond the tree width are refused, as is any secret not exactly kHashSize
    // bytes.
    if (node >= width || secret.size() != kHashSize) return CryptoError::Invalid;
    if (!tree.nodes_.emplace(node, std::move(secret)).second) return CryptoError::Invalid;  // duplicate
  }

  // Each node's subtree spans a contiguous range of node indices, and two such
  // ranges are either nested or disjoint. The stored secrets must have pairwise
  // disjoint ranges: a secret under another would be derived a second time.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;  // [first, last], ascending
  for (const auto& entry : tree.nodes_) {
    // half is 2^level - 1 on each side. A node n at level 2 has half 3 and spans [n-3, n+3]; a
    // leaf at level 0 spans only itself.
    const std::uint64_t half = (std::uint64_t{1} << node_level(NodeIndex{entry.first})) - 1;
    ranges.emplace_back(entry.first - half, entry.first + half);
  }
  // Sorted by first index, any overlap or nesting shows up between neighbours, so comparing
  // adjacent pairs is enough.
  std::sort(ranges.begin(), ranges.end());
  for (std::size_t i = 1; i < ranges.size(); ++i) {
    if (ranges[i].first <= ranges[i - 1].second) return CryptoError::Invalid;
  }
  // True when a stored secret's subtree holds this node.
  const auto under_stored_secret = [&](std::uint64_t node) {
    // Finds the first range starting after node. Since the ranges are disjoint, only the range
    // just before it could contain node.
    auto after = std::upper_bound(ranges.begin(), ranges.end(), std::make_pair(node, UINT64_MAX));
    return after != ranges.begin() && std::prev(after)->second >= node;
  };

  for (ByteView entry : ratchet_entries) {
    TlsReader reader(entry);
    std::uint32_t leaf = 0;
    std::uint8_t type = 0;
    HashRatchet ratchet;
    reader.read_u32(leaf);
    reader.read_u8(type);
    // read_from has already checked the ratchet's sizes and kept window. Leaf and type are checked
    // next.
    if (!HashRatchet::read_from(reader, ratchet)) return CryptoError::Invalid;
    VESK_TRY(reader.finish());
    if (leaf >= tree.leaves_.value || type > static_cast<std::uint8_t>(RatchetType::Application)) {
      return CryptoError::Invalid;
    }
    // A ratchet exists only once every secret above its leaf is consumed.
    if (under_stored_secret(to_node(LeafIndex{leaf}).value)) return CryptoError::Invalid;
    const RatchetId id{LeafIndex{leaf}, static_cast<RatchetType>(type)};
    if (!tree.ratchets_.emplace(id, std::move(ratchet)).second) return CryptoError::Invalid;  // duplicate
  }
  return tree;
}

// ok gathers failures from inside the write_vector callbacks, which cannot return an error
// themselves. encode reports them once the writing is done.
Result<SecretBytes> SecretTree::encode() const {
  SecretTlsWriter writer;
  writer.write_u32(leaves_.value);
  bool ok = true;
  writer.write_vector([&](SecretTlsWriter& body) {
    for (const auto& entry : nodes_) {
      auto encoded = encode_node(NodeIndex{entry.first});
      ok = ok && encoded.ok();
      if (encoded.ok()) body.write_opaque(view_of(*encoded));
    }
  });
  writer.write_vector([&](SecretTlsWriter& body) {
    for (const auto& entry : ratchets_) {
      auto encoded = encode_ratchet(entry.first);
      ok = ok && encoded.ok();
      if (encoded.ok()) body.write_opaque(view_of(*encoded));
    }
  });
  if (!ok) return CryptoError::Invalid;
  return std::move(writer).finish();
}

Result<SecretTree> SecretTree::decode(ByteView encoded) {
  TlsReader reader(encoded);
  std::uint32_t leaves = 0;
  std::vector<ByteView> node_entries;
  std::vector<ByteView> ratchet_entries;
  // Entries are views into `encoded` and are parsed later by restore, so `encoded` must stay alive
  // until restore returns.
  const auto read_entry = [](TlsReader& body, ByteView& entry) { return body.read_opaque(entry); };
  reader.read_u32(leaves);
  read_vector_of(reader, node_entries, read_entry);
  read_vector_of(reader, ratchet_entries, read_entry);
  VESK_TRY(reader.finish());
  // Only power-of-two counts reach restore: 8 is accepted and 6 refused.
  if (!is_power_of_two(leaves)) return CryptoError::Invalid;
  return restore(LeafCount{leaves}, node_entries, ratchet_entries);
}

}  // namespace vesk_crypto::mls
