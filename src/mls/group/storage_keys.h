// storage_keys.h: the entry keys of the MLS layer's KeyValueStore (layouts in
// storage.h and docs/formats.md) and the parsing of the per-node and
// per-ratchet group keys when a group is loaded.
#pragma once

#include <cstdint>
#include <optional>

#include "base/bytes.h"
#include "mls/schedule/secret_tree.h"
#include "mls/wire/types.h"

namespace vesk_crypto::mls {

// "signer" || uint16 scheme || public key
Bytes signer_entry_key(std::uint16_t scheme, ByteView public_key);
// "key_package" || KeyPackageRef
Bytes key_package_entry_key(ByteView key_package_ref);

// "group" || varint(len) || group_id: the prefix of every entry of the group.
// CryptoError::Invalid for an id that a varint cannot measure (never for the
// ids a Device accepts).
Result<Bytes> group_prefix(ByteView group_id);

// The keys of one group's records, each the group prefix and a record name.
struct GroupEntryKeys {
  Bytes prefix;
  Bytes epoch;      // prefix || "epoch"
  Bytes pending;    // prefix || "pending"
  Bytes proposals;  // prefix || "proposal": the prefix of every cached proposal
  Bytes nodes;      // prefix || "node": the prefix of every node entry
  Bytes ratchets;   // prefix || "ratchet": the prefix of every ratchet entry

  static Result<GroupEntryKeys> for_group(ByteView group_id);
  Bytes node(NodeIndex node) const;       // nodes || uint32 node
  Bytes ratchet(RatchetId ratchet) const;  // ratchets || uint32 leaf || uint8 type
  Bytes proposal(ByteView ref) const;      // proposals || ProposalRef
  // The node index or ratchet named by a full key under `nodes` / `ratchets`;
  // nullopt for a key of another shape.
  std::optional<NodeIndex> parse_node(ByteView key) const;
  std::optional<RatchetId> parse_ratchet(ByteView key) const;
};

// Format byte that starts every value the layer writes.
inline constexpr std::uint8_t kStorageFormat = 1;

}  // namespace vesk_crypto::mls
