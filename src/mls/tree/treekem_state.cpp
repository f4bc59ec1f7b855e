/*
 * Keeps one member's HPKE key pairs per tree node in a vector sorted by node index. for_leaf and
 * deserialize both make sure the leaf's own key is present. set_key_pair and set_path_secret
 * insert or replace entries in order, and private_key_for, holds and held_nodes read them.
 * drop_stale and consistent_with compare each stored public key with the tree's key for that node.
 * serialize writes entries in stored order, and deserialize accepts only strictly increasing
 * nodes, so a round trip keeps the order.
 */
#include "mls/tree/treekem_state.h"

#include <algorithm>

#include "mls/crypto/crypto.h"
#include "mls/wire/codec.h"

namespace vesk_crypto::mls {

namespace {

// Written first by serialize; deserialize refuses any other number.
constexpr std::uint16_t kStateFormat = 1;

}  // namespace

Result<TreeKemPrivateState> TreeKemPrivateState::for_leaf(LeafIndex leaf, const SecretBytes& leaf_private_key) {
  // A key of any other length is refused before its public key is derived.
  if (leaf_private_key.size() != hpke::kPrivateKeySize) return CryptoError::Invalid;
  VESK_ASSIGN_OR_RETURN(Bytes public_key, hpke::public_key_of(leaf_private_key));
  TreeKemPrivateState state;
  state.leaf_ = leaf;
  state.entries_.push_back(Entry{to_node(leaf), leaf_private_key, std::move(public_key)});
  return state;
}

const SecretBytes* TreeKemPrivateState::private_key_for(NodeIndex node, ByteView public_key) const {
  for (const auto& entry : entries_) {
    // Nodes are unique, so the first match decides: a stale public key returns nullptr instead of
    // searching further.
    if (entry.node == node) return equal_bytes(entry.public_key, public_key) ? &entry.private_key : nullptr;
  }
  return nullptr;
}

bool TreeKemPrivateState::holds(NodeIndex node) const {
  return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& entry) { return entry.node == node; });
}

std::vector<NodeIndex> TreeKemPrivateState::held_nodes() const {
  std::vector<NodeIndex> nodes;
  for (const auto& entry : entries_) nodes.push_back(entry.node);
  return nodes;
}

void TreeKemPrivateState::set_key_pair(NodeIndex node, hpke::KeyPair pair) {
  // lower_bound depends on entries_ being sorted; replacing in place or inserting at this position
  // keeps that order without re-sorting.
  auto place = std::lower_bound(entries_.begin(), entries_.end(), node,
                                [](const Entry& entry, NodeIndex wanted) { return entry.node < wanted; });
  if (place != entries_.end() && place->node == node) {
    place->private_key = std::move(pair.private_key);
    place->public_key = std::move(pair.public_key);
    return;
  }
  entries_.insert(place, Entry{node, std::move(pair.private_key), std::move(pair.public_key)});
}

Status TreeKemPrivateState::set_path_secret(NodeIndex node, const SecretBytes& path_secret) {
  // node_secret = DeriveSecret(path_secret, "node")
  // node_priv, node_pub = KEM.DeriveKeyPair(node_secret)
  VESK_ASSIGN_OR_RETURN(SecretBytes node_secret, derive_secret(view_of(path_secret), "node"));
  VESK_ASSIGN_OR_RETURN(hpke::KeyPair pair, derive_hpke_key_pair(view_of(node_secret)));
  set_key_pair(node, std::move(pair));
  return ok_status();
}

void TreeKemPrivateState::forget(NodeIndex node) {
  // Forgetting the leaf's own node makes consistent_with false, and deserialize refuses what
  // serialize then writes.
  std::erase_if(entries_, [&](const Entry& entry) { return entry.node == node; });
}

void TreeKemPrivateState::drop_stale(const RatchetTree& tree) {
  std::erase_if(entries_, [&](const Entry& entry) {
    const Bytes* key = tree.encryption_key(entry.node);
    // A blank node (nullptr) or a node rekeyed since the key was stored drops the entry.
    return key == nullptr || *key != entry.public_key;
  });
}

bool TreeKemPrivateState::consistent_with(const RatchetTree& tree) const {
  if (!holds(to_node(leaf_))) return false;
  return std::all_of(entries_.begin(), entries_.end(), [&](const Entry& entry) {
    const Bytes* key = tree.encryption_key(entry.node);
    return key != nullptr && *key == entry.public_key;
  });
}

Result<SecretBytes> TreeKemPrivateState::serialize() const {
  SecretTlsWriter writer;
  writer.write_u16(kStateFormat);
  writer.write_u32(leaf_.value);
  writer.write_vector([&](SecretTlsWriter& body) {
    for (const auto& entry : entries_) {
      body.write_u32(entry.node.value);
      body.write_opaque(view_of(entry.private_key));
      body.write_opaque(entry.public_key);
    }
  });
  return std::move(writer).finish();
}

Result<TreeKemPrivateState> TreeKemPrivateState::deserialize(ByteView bytes) {
  TlsReader reader(bytes);
  std::uint16_t format = 0;
  TreeKemPrivateState state;
  // Starts empty; read_vector points it at the vector's bytes.
  TlsReader body(ByteView{});
  if (!reader.read_u16(format) || format != kStateFormat || !reader.read_u32(state.leaf_.value) ||
      !reader.read_vector(body)) {
    return CryptoError::Invalid;
  }
  // Refuses any bytes after the key vector.
  VESK_TRY(reader.finish());
  // Leaf i is node 2i, which must fit a uint32.
  if (state.leaf_.value >= (std::uint32_t{1} << 31)) return CryptoError::Invalid;
  while (!body.at_end()) {
    Entry entry;
    if (!body.read_u32(entry.node.value) || !body.read_opaque(entry.private_key) ||
        !body.read_opaque(entry.public_key)) {
      return CryptoError::Invalid;
    }
    if (entry.private_key.size() != hpke::kPrivateKeySize || entry.public_key.size() != hpke::kPublicKeySize) {
      return CryptoError::Invalid;
    }
    // Strictly increasing nodes reject duplicates and restore the sorted order that set_key_pair
    // relies on.
    if (!state.entries_.empty() && state.entries_.back().node >= entry.node) return CryptoError::Invalid;
    state.entries_.push_back(std::move(entry));
  }
  // A state without its own leaf key is refused, matching consistent_with.
  if (!state.holds(to_node(state.leaf_))) return CryptoError::Invalid;
  return state;
}

}  // namespace vesk_crypto::mls
