// private to src/mls
// Secret tree and sender ratchets (RFC 9420 section 9): the per-epoch tree of
// secrets rooted at encryption_secret, and for each leaf a handshake and an
// application hash ratchet that hand out one AEAD key and nonce per generation.
//
// Policy of every ratchet: keys are single-use and deleted once handed out; a
// receiver may take a generation up to kMaximumForwardDistance (1,000) ahead of
// the ratchet's next generation, and keeps the keys of at most
// kOutOfOrderTolerance (5) skipped generations just below the newest one it
// took, for late messages; anything older, already taken or further ahead is
// refused. A sender gets consecutive generations. Tree node secrets are
// deleted as soon as their children are derived (section 9.2).
//
// Storage: the state is split into small entries so that one message rewrites
// one small entry: one per started sender ratchet (leaf, handshake or
// application) and one per tree node secret not yet consumed. After each
// operation take_changes() names the entries to write and to delete.
//
// Every failure is CryptoError::Invalid, and a failed operation changes
// nothing.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"
#include "mls/wire/types.h"

namespace vesk_crypto::mls {

enum class RatchetType : std::uint8_t { Handshake = 0, Application = 1 };

// Application data uses the application ratchet; proposals and commits the handshake ratchet.
RatchetType ratchet_type_for(ContentType content_type);

// The key and nonce of one ratchet generation.
struct RatchetKey {
  std::uint32_t generation = 0;
  SecretBytes key;    // AEAD.Nk bytes
  SecretBytes nonce;  // AEAD.Nn bytes
};

// One sender ratchet: ratchet_secret_[N]_[next_generation] and the kept keys
// of skipped generations.
class HashRatchet {
 public:
  static constexpr std::uint32_t kOutOfOrderTolerance = 5;
  static constexpr std::uint32_t kMaximumForwardDistance = 1000;
  // Generation 0xFFFFFFFF is never handed out: the ratchet could not move past it.
  static constexpr std::uint32_t kLastGeneration = 0xFFFFFFFE;

  // A ratchet at generation 0 from its base secret (Nh bytes).
  static Result<HashRatchet> start(SecretBytes base_secret);

  // Sending: the key of the next generation; the ratchet moves past it.
  Result<RatchetKey> next();
  // Receiving: the key of `generation`, which is then deleted. Refused when the
  // generation was already taken, is older than the kept window or lies more
  // than kMaximumForwardDistance beyond next_generation().
  Result<RatchetKey> take(std::uint32_t generation);

  std::uint32_t next_generation() const { return next_generation_; }
  // Generations below next_generation() whose keys are still kept, ascending.
  std::vector<std::uint32_t> kept_generations() const;

  // Storage form: struct { uint32 next_generation; opaque secret<V>;
  // KeptKey kept<V>; } with KeptKey { uint32 generation; opaque key<V>;
  // opaque nonce<V>; }. Decoding checks sizes and the kept-window invariant.
  Result<SecretBytes> encode() const;
  static Result<HashRatchet> decode(ByteView encoded);
  void write_to(SecretTlsWriter& writer) const;
  static bool read_from(TlsReader& reader, HashRatchet& out);

 private:
  friend class SecretTree;
  HashRatchet() = default;
  // Drops kept keys that fell out of the window below the newest generation.
  void prune_kept();

  SecretBytes secret_;
  std::uint32_t next_generation_ = 0;
  std::vector<RatchetKey> kept_;  // ascending by generation
};

// Names one sender ratchet.
struct RatchetId {
  LeafIndex leaf;
  RatchetType type = RatchetType::Application;
  auto operator<=>(const RatchetId&) const = default;
};

// Entries to persist after an operation: write the named node and ratchet
// entries (encode_node / encode_ratchet) and delete the erased node entries.
struct SecretTreeChanges {
  std::vector<NodeIndex> written_nodes;
  std::vector<NodeIndex> erased_nodes;
  std::vector<RatchetId> written_ratchets;
  bool empty() const { return written_nodes.empty() && erased_nodes.empty() && written_ratchets.empty(); }
};

class SecretTree {
 public:
  // Largest leaf count accepted (keeps every node index within 32 bits).
  static constexpr std::uint32_t kMaxLeaves = std::uint32_t{1} << 30;

  // A tree for a ratchet tree of `leaves` leaves (rounded up to a power of two,
  // the shape of every RFC 9420 tree) whose root secret is encryption_secret
  // (Nh bytes). The new root node counts as written in take_changes().
  static Result<SecretTree> create(ByteView encryption_secret, LeafCount leaves);

  LeafCount leaf_count() const { return leaves_; }

  // Sending from `leaf`: the next key of its ratchet of `type`.
  Result<RatchetKey> next_key(LeafIndex leaf, RatchetType type);
  // Receiving from `leaf`: the key of `generation` of its ratchet of `type`,
  // deleted once handed out (see HashRatchet::take).
  Result<RatchetKey> take_key(LeafIndex leaf, RatchetType type, std::uint32_t generation);

  // The key that take_key would hand out, computed without changing anything:
  // a receiver reads the key, authenticates the message with it, and only
  // then takes it, so that a forged message consumes no key.
  Result<RatchetKey> peek_key(LeafIndex leaf, RatchetType type, std::uint32_t generation) const;

  // The entries changed since the last call, which are then forgotten.
  SecretTreeChanges take_changes();

  // --- storage entries ---
  // Node entry: struct { uint32 node; opaque secret<V>; }
  // Ratchet entry: struct { uint32 leaf; uint8 type; HashRatchet ratchet; }
  std::vector<NodeIndex> node_indices() const;
  std::vector<RatchetId> ratchet_ids() const;
  Result<SecretBytes> encode_node(NodeIndex node) const;
  Result<SecretBytes> encode_ratchet(RatchetId id) const;
  // Rebuilds a tree of `leaves` leaves from its entries, in any order. Refuses
  // malformed entries, indices outside the tree, duplicates, a node secret
  // inside the subtree of another, and a ratchet under a node secret still
  // present (each would let a consumed secret be derived again).
  static Result<SecretTree> restore(LeafCount leaves, const std::vector<ByteView>& node_entries,
                                    const std::vector<ByteView>& ratchet_entries);

  // The whole state in one value: struct { uint32 leaf_count;
  // opaque node_entries<V><V>; opaque ratchet_entries<V><V>; }.
  Result<SecretBytes> encode() const;
  static Result<SecretTree> decode(ByteView encoded);

 private:
  // What deriving a leaf's ratchets from the tree changes, computed before
  // any of it is applied.
  struct LeafDerivation {
    std::uint32_t consumed_node = 0;                                // the node secret used up
    std::vector<std::pair<std::uint32_t, SecretBytes>> new_nodes;  // copath secrets derived on the way
    std::vector<HashRatchet> ratchets;                              // handshake, application
  };

  SecretTree() = default;
  // Derives the ratchets of a leaf that has none yet from the nearest node
  // secret above it: tree_node_[left(N)] = ExpandWithLabel(N, "tree", "left", Nh)
  // and likewise "right", down to the leaf, then "handshake" and
  // "application". Changes nothing.
  Result<LeafDerivation> derive_leaf(LeafIndex leaf) const;
  void apply(LeafIndex leaf, LeafDerivation derivation);
  bool in_tree(LeafIndex leaf) const { return leaf.value < leaves_.value; }

  LeafCount leaves_;
  std::map<std::uint32_t, SecretBytes> nodes_;  // unconsumed node secrets by node index
  std::map<RatchetId, HashRatchet> ratchets_;
  // Pending storage changes: node index -> present now; ratchets touched.
  std::map<std::uint32_t, bool> dirty_nodes_;
  std::set<RatchetId> dirty_ratchets_;
};

}  // namespace vesk_crypto::mls
