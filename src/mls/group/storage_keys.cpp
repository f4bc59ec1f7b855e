/*
 * Builds the store's keys as byte strings: fixed ASCII names followed by big-endian integers or
 * raw ids. Every record of one group starts with the same prefix. The parse functions turn a full
 * node or ratchet key back into its index by matching that prefix and an exact length.
 */
#include "mls/group/storage_keys.h"

#include <algorithm>
#include <string_view>

#include "mls/wire/codec.h"

namespace vesk_crypto::mls {

namespace {

Bytes with_suffix(const Bytes& prefix, std::string_view name) {
  Bytes key = prefix;
  append(key, as_bytes(name));
  return key;
}

void append_u32(Bytes& out, std::uint32_t value) {
  // Big-endian, so 0x01020304 gives 01 02 03 04, and the byte order of equal-length keys follows
  // the numbers.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::uint32_t read_u32_at(ByteView bytes, std::size_t offset) {
  std::uint32_t value = 0;
  // The caller must have checked that four bytes follow offset; both parse functions do so before
  // calling.
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | bytes[offset + i];
  return value;
}

bool has_prefix(ByteView key, const Bytes& prefix) {
  // The size test comes first so that std::equal never reads past the end of key.
  return key.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), key.begin());
}

}  // namespace

Bytes signer_entry_key(std::uint16_t scheme, ByteView public_key) {
  Bytes key = to_bytes(as_bytes("signer"));
  // Two bytes, high byte first: scheme 0x0807 gives 08 07.
  key.push_back(static_cast<std::uint8_t>(scheme >> 8));
  key.push_back(static_cast<std::uint8_t>(scheme));
  append(key, public_key);
  return key;
}

Bytes key_package_entry_key(ByteView key_package_ref) {
  Bytes key = to_bytes(as_bytes("key_package"));
  append(key, key_package_ref);
  return key;
}

Result<Bytes> group_prefix(ByteView group_id) {
  TlsWriter writer;
  writer.write_raw(as_bytes("group"));
  // The length in front keeps group ids apart: without it, id "x" with record "epoch" and the
  // prefix of id "xepoch" would be the same bytes.
  writer.write_opaque(group_id);
  return std::move(writer).finish();
}

Result<GroupEntryKeys> GroupEntryKeys::for_group(ByteView group_id) {
  GroupEntryKeys keys;
  VESK_ASSIGN_OR_RETURN(keys.prefix, group_prefix(group_id));
  keys.epoch = with_suffix(keys.prefix, "epoch");
  keys.pending = with_suffix(keys.prefix, "pending");
  keys.proposals = with_suffix(keys.prefix, "proposal");
  keys.nodes = with_suffix(keys.prefix, "node");
  keys.ratchets = with_suffix(keys.prefix, "ratchet");
  return keys;
}

Bytes GroupEntryKeys::node(NodeIndex node) const {
  Bytes key = nodes;
  append_u32(key, node.value);
  return key;
}

Bytes GroupEntryKeys::ratchet(RatchetId ratchet) const {
  Bytes key = ratchets;
  append_u32(key, ratchet.leaf.value);
  key.push_back(static_cast<std::uint8_t>(ratchet.type));
  return key;
}

Bytes GroupEntryKeys::proposal(ByteView ref) const {
  Bytes key = proposals;
  append(key, ref);
  return key;
}

std::optional<NodeIndex> GroupEntryKeys::parse_node(ByteView key) const {
  // The exact length rejects any other key that merely starts with the node prefix.
  if (!has_prefix(key, nodes) || key.size() != nodes.size() + 4) return std::nullopt;
  return NodeIndex{read_u32_at(key, nodes.size())};
}

std::optional<RatchetId> GroupEntryKeys::parse_ratchet(ByteView key) const {
  // Five bytes after the prefix: four for the leaf, one for the ratchet type.
  if (!has_prefix(key, ratchets) || key.size() != ratchets.size() + 5) return std::nullopt;
  const std::uint8_t type = key[ratchets.size() + 4];
  // Type bytes above Application's value are refused rather than cast to RatchetType.
  if (type > static_cast<std::uint8_t>(RatchetType::Application)) return std::nullopt;
  return RatchetId{LeafIndex{read_u32_at(key, ratchets.size())}, static_cast<RatchetType>(type)};
}

}  // namespace vesk_crypto::mls
