// group_load.cpp: loading a Group from its store entries, writing the
// entries of a new epoch, and deleting a group.
#include <algorithm>
#include <utility>

#include "mls/group/group.h"
#include "mls/group/storage_keys.h"

namespace vesk_crypto::mls {

namespace {

// A node or ratchet value: uint8 format || the secret tree's entry, whose
// first four bytes repeat the node index or the leaf index of the key.
Result<SecretBytes> framed_entry(Result<SecretBytes> entry) {
  if (!entry.ok()) return entry.error();
  SecretBytes value(entry->size() + 1);
  value[0] = kStorageFormat;
  std::copy(entry->begin(), entry->end(), value.begin() + 1);
  return value;
}

std::optional<ByteView> unframed_entry(const SecretBytes& value, std::uint32_t expected_index) {
  if (value.size() < 5 || value[0] != kStorageFormat) return std::nullopt;
  const std::uint32_t index = (std::uint32_t{value[1]} << 24) | (std::uint32_t{value[2]} << 16) |
                              (std::uint32_t{value[3]} << 8) | std::uint32_t{value[4]};
  if (index != expected_index) return std::nullopt;
  return ByteView(value.data() + 1, value.size() - 1);
}

// Decodes the epoch state encoded under `key` into `state`, in place in the
// store (no copy of the secret value is made); `found` tells whether there
// is one. The decoder's code when it does not decode.
Status decode_stored_state(const KeyValueStore& store, ByteView key, EpochState& state, bool& found) {
  Status status = ok_status();
  found = store.read(key, [&](ByteView value) {
    Result<EpochState> decoded = decode_epoch_state(value);
    if (decoded.ok()) {
      state = std::move(decoded).value();
    } else {
      status = VESK_PROPAGATE_ERROR(decoded.error());
    }
  });
  return status;
}

}  // namespace

Status Group::record_secret_tree_changes(StorageBatch& batch) {
  if (!secret_tree_.has_value()) return ok_status();
  const SecretTreeChanges changes = secret_tree_->take_changes();
  for (NodeIndex node : changes.erased_nodes) batch.erase(keys_.node(node));
  for (NodeIndex node : changes.written_nodes) {
    VESK_ASSIGN_OR_RETURN(SecretBytes value, framed_entry(secret_tree_->encode_node(node)));
    batch.put(keys_.node(node), std::move(value));
  }
  for (RatchetId ratchet : changes.written_ratchets) {
    VESK_ASSIGN_OR_RETURN(SecretBytes value, framed_entry(secret_tree_->encode_ratchet(ratchet)));
    batch.put(keys_.ratchet(ratchet), std::move(value));
  }
  return ok_status();
}

Result<Group> Group::enter_epoch(GroupEntryKeys keys, EpochState next, StorageBatch& batch) {
  std::optional<SecretTree> secret_tree;
  if (next.status == GroupStatus::Active) {
    // The secret tree takes over encryption_secret, which is then dropped
    // (a new, empty buffer replaces it and the old one is wiped).
    VESK_ASSIGN_OR_RETURN(SecretTree tree,
                          SecretTree::create(view_of(next.secrets.encryption_secret), next.tree.leaf_count()));
    secret_tree = std::move(tree);
    next.secrets.encryption_secret = SecretBytes();
  } else {
    // Nothing can be sent or read in an inactive group: keep no secret.
    next.secrets = EpochSecrets{};
    next.private_state = TreeKemPrivateState{};
  }
  VESK_ASSIGN_OR_RETURN(SecretBytes epoch_value, encode_epoch_state(next));
  // Every record of the previous epoch goes: its secret tree, the pending
  // commit and the cached proposals.
  batch.erase_prefix(keys.nodes);
  batch.erase_prefix(keys.ratchets);
  batch.erase(keys.pending);
  batch.erase_prefix(keys.proposals);
  batch.put(keys.epoch, std::move(epoch_value));
  Group group(std::move(keys), std::move(next), std::move(secret_tree));
  VESK_TRY(group.record_secret_tree_changes(batch));
  return group;
}

Result<Group> Group::load(const KeyValueStore& store, ByteView group_id) {
  if (store.poisoned()) return CryptoError::Unavailable;
  VESK_ASSIGN_OR_RETURN(GroupEntryKeys keys, GroupEntryKeys::for_group(group_id));
  bool found = false;
  EpochState state;
  const Status decoded = decode_stored_state(store, keys.epoch, state, found);
  if (!found) return CryptoError::Unavailable;
  VESK_TRY(decoded);
  if (!equal_bytes(state.context.group_id, group_id)) return CryptoError::Invalid;

  const StorageEntries node_entries = store.entries_with_prefix(keys.nodes);
  const StorageEntries ratchet_entries = store.entries_with_prefix(keys.ratchets);
  std::optional<SecretTree> secret_tree;
  if (state.status == GroupStatus::Active) {
    // The secret tree holds encryption_secret; the epoch entry keeps none.
    if (!state.secrets.encryption_secret.empty()) return CryptoError::Invalid;
    std::vector<ByteView> nodes;
    std::vector<ByteView> ratchets;
    for (const auto& entry : node_entries) {
      const std::optional<NodeIndex> node = keys.parse_node(view_of(entry.key));
      if (!node.has_value()) return CryptoError::Invalid;
      const std::optional<ByteView> body = unframed_entry(entry.value, node->value);
      if (!body.has_value()) return CryptoError::Invalid;
      nodes.push_back(*body);
    }
    for (const auto& entry : ratchet_entries) {
      const std::optional<RatchetId> ratchet = keys.parse_ratchet(view_of(entry.key));
      if (!ratchet.has_value()) return CryptoError::Invalid;
      const std::optional<ByteView> body = unframed_entry(entry.value, ratchet->leaf.value);
      // The type byte follows the leaf index in the value as in the key.
      if (!body.has_value() || body->size() < 5 || (*body)[4] != static_cast<std::uint8_t>(ratchet->type)) {
        return CryptoError::Invalid;
      }
      ratchets.push_back(*body);
    }
    VESK_ASSIGN_OR_RETURN(SecretTree tree, SecretTree::restore(state.tree.leaf_count(), nodes, ratchets));
    secret_tree = std::move(tree);
  } else if (!node_entries.empty() || !ratchet_entries.empty()) {
    return CryptoError::Invalid;
  }

  Group group(std::move(keys), std::move(state), std::move(secret_tree));
  EpochState next;
  const Status pending = decode_stored_state(store, group.keys_.pending, next, found);
  if (found) {
    VESK_TRY(pending);
    // A pending commit leads from this epoch to the next one of this group,
    // with the epoch's encryption_secret not yet handed to a secret tree.
    if (group.state_.status != GroupStatus::Active || next.context.group_id != group.group_id() ||
        next.context.epoch != group.epoch() + 1 || next.status == GroupStatus::Removed ||
        (next.status == GroupStatus::Active && next.secrets.encryption_secret.empty())) {
      return CryptoError::Invalid;
    }
    group.pending_ = std::move(next);
  }
  for (const auto& entry : store.entries_with_prefix(group.keys_.proposals)) {
    const ByteView ref = view_of(entry.key).subspan(group.keys_.proposals.size());
    VESK_ASSIGN_OR_RETURN(CachedProposal cached, decode_cached_proposal(ref, view_of(entry.value)));
    group.proposals_.push_back(std::move(cached));
  }
  return group;
}

Status delete_group(KeyValueStore& store, ByteView group_id) {
  if (store.poisoned()) return CryptoError::Unavailable;
  VESK_ASSIGN_OR_RETURN(Bytes prefix, group_prefix(group_id));
  store.erase_prefix(prefix);
  return ok_status();
}

}  // namespace vesk_crypto::mls
