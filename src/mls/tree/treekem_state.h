// private to src/mls
// TreeKemPrivateState: the private half of one member's view of the ratchet
// tree (RFC 9420 section 4.2): the HPKE private key of its own leaf and those
// of the parent nodes on its direct path that it knows. Path secrets are not
// kept: each is turned into its node's key pair and then dropped, as section
// 7.4 asks ("delete outdated key material").
//
// Storage format (our own, TLS presentation language, no trailing bytes):
//   struct {
//     uint16 format;                    /* 1 */
//     uint32 leaf_index;
//     NodeKey keys<V>;                  /* increasing node index, leaf included */
//   } TreeKemPrivateState;
//   struct {
//     uint32 node_index;
//     opaque private_key<V>;            /* 32-byte X25519 scalar */
//     opaque public_key<V>;             /* its 32-byte public key */
//   } NodeKey;
// Example: leaf 1 with only its leaf key is 0001 00000001 4046 00000002
// 20 <32 bytes> 20 <32 bytes> (varint 0x4046 = 70 bytes of keys).
#pragma once

#include <cstdint>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"
#include "hpke/hpke.h"
#include "mls/tree/ratchet_tree.h"
#include "mls/wire/types.h"

namespace vesk_crypto::mls {

class TreeKemPrivateState {
 public:
  TreeKemPrivateState() = default;

  // The state of a member that knows only its leaf key; the public key is
  // derived from the private key. CryptoError::Invalid for a bad key.
  static Result<TreeKemPrivateState> for_leaf(LeafIndex leaf, const SecretBytes& leaf_private_key);

  LeafIndex leaf() const { return leaf_; }
  // The private key held for `node` when its public key is `public_key`;
  // nullptr otherwise (not held, or held for a key the node no longer has).
  const SecretBytes* private_key_for(NodeIndex node, ByteView public_key) const;
  bool holds(NodeIndex node) const;
  std::vector<NodeIndex> held_nodes() const;

  // Stores (or replaces) the key pair of a node.
  void set_key_pair(NodeIndex node, hpke::KeyPair pair);
  // Derives the node's key pair from its path secret and stores it.
  Status set_path_secret(NodeIndex node, const SecretBytes& path_secret);
  void forget(NodeIndex node);
  // Forgets every key whose node is blank or now carries another public key.
  void drop_stale(const RatchetTree& tree);
  // True when every held key belongs to a non-blank node of `tree` carrying
  // its public key, and the leaf key is among them.
  bool consistent_with(const RatchetTree& tree) const;

  Result<SecretBytes> serialize() const;
  // Reads the storage format above; refuses another format number, unsorted
  // or repeated nodes, keys of the wrong size and trailing bytes.
  static Result<TreeKemPrivateState> deserialize(ByteView bytes);

 private:
  struct Entry {
    NodeIndex node;
    SecretBytes private_key;
    Bytes public_key;
  };
  LeafIndex leaf_;
  std::vector<Entry> entries_;  // sorted by node index
};

}  // namespace vesk_crypto::mls
