#include "mls/tree/treekem.h"

#include <algorithm>
#include <set>

#include "base/random.h"
#include "mls/tree/parent_hash.h"
#include "mls/tree/tree_hash.h"
#include "mls/tree/tree_math.h"
#include "mls/tree/tree_validation.h"

namespace vesk_crypto::mls {

namespace {

constexpr std::string_view kUpdatePathLabel = "UpdatePathNode";

// Sets `*out` (when given) and returns CryptoError::Invalid.
CryptoError refuse(UpdatePathFault* out, UpdatePathFault fault) {
  if (out != nullptr) *out = fault;
  return CryptoError::Invalid;
}

// Blanks the sender's direct path and puts the given keys, with no parent
// hash yet and no unmerged leaves, on its filtered direct path.
void place_path_keys(RatchetTree& tree, LeafIndex sender, const std::vector<NodeIndex>& filtered,
                     const std::vector<Bytes>& keys) {
  tree.blank_direct_path(sender);
  for (std::size_t i = 0; i < filtered.size(); ++i) {
    ParentNode node;
    node.encryption_key = keys[i];
    tree.set_parent(filtered[i], std::move(node));
  }
}

Result<Bytes> provisional_context_bytes(const RatchetTree& tree, const GroupContext& context,
                                        GroupContext& provisional) {
  provisional = context;
  VESK_ASSIGN_OR_RETURN(provisional.tree_hash, tree_hash(tree));
  return tls_encode(provisional);
}

Result<SecretBytes> fresh_secret() {
  VESK_ASSIGN_OR_RETURN(Key32 key, random_key());
  return secret_copy(key.view());
}

}  // namespace

Result<SecretBytes> next_path_secret(const SecretBytes& path_secret) {
  return derive_secret(view_of(path_secret), "path");
}

Result<hpke::KeyPair> node_key_pair(const SecretBytes& path_secret) {
  VESK_ASSIGN_OR_RETURN(SecretBytes node_secret, derive_secret(view_of(path_secret), "node"));
  return derive_hpke_key_pair(view_of(node_secret));
}

Result<SecretBytes> implant_path_secret(TreeKemPrivateState& state, const RatchetTree& tree, LeafIndex sender,
                                        NodeIndex start, const SecretBytes& path_secret) {
  const std::vector<NodeIndex> filtered = tree.filtered_direct_path(sender);
  auto position = std::find(filtered.begin(), filtered.end(), start);
  if (position == filtered.end()) return CryptoError::Invalid;
  SecretBytes secret = path_secret;
  for (; position != filtered.end(); ++position) {
    VESK_ASSIGN_OR_RETURN(hpke::KeyPair pair, node_key_pair(secret));
    // The private key MUST correspond to the public key in the node.
    const Bytes* expected = tree.encryption_key(*position);
    if (expected == nullptr || *expected != pair.public_key) return CryptoError::Invalid;
    state.set_key_pair(*position, std::move(pair));
    VESK_ASSIGN_OR_RETURN(secret, next_path_secret(secret));
  }
  return secret;
}

Result<CreatedUpdatePath> create_update_path(const RatchetTree& tree, const UpdatePathInput& input,
                                             SigningKeyRef signing_key, const GroupContext& context,
                                             UpdatePathFault* fault) {
  const LeafIndex sender = input.sender;
  const LeafNode* current = tree.leaf(sender);
  const LeafNode* template_leaf = input.leaf_template != nullptr ? input.leaf_template : current;
  if (!tree.contains(to_node(sender)) || template_leaf == nullptr) return refuse(fault, UpdatePathFault::SenderLeaf);

  CreatedUpdatePath created;
  created.tree = tree;
  RatchetTree& next = created.tree;

  // The leaf secret seeds the leaf key pair and the chain of path secrets:
  // path_secret[0] = DeriveSecret(leaf_secret, "path"),
  // path_secret[n] = DeriveSecret(path_secret[n-1], "path").
  SecretBytes leaf_secret;
  if (input.leaf_secret.has_value()) {
    leaf_secret = *input.leaf_secret;
  } else {
    auto random = fresh_secret();
    if (!random.ok()) return refuse(fault, UpdatePathFault::Internal);
    leaf_secret = std::move(random).value();
  }
  auto leaf_pair = node_key_pair(leaf_secret);
  if (!leaf_pair.ok()) return refuse(fault, UpdatePathFault::Internal);
  auto own = TreeKemPrivateState::for_leaf(sender, leaf_pair->private_key);
  if (!own.ok()) return refuse(fault, UpdatePathFault::Internal);
  created.private_state = std::move(own).value();

  const std::vector<NodeIndex> filtered = tree.filtered_direct_path(sender);
  std::vector<Bytes> public_keys;
  SecretBytes secret = leaf_secret;
  for (NodeIndex node : filtered) {
    auto path_secret = next_path_secret(secret);
    if (!path_secret.ok()) return refuse(fault, UpdatePathFault::Internal);
    secret = std::move(path_secret).value();
    auto pair = node_key_pair(secret);
    if (!pair.ok()) return refuse(fault, UpdatePathFault::Internal);
    public_keys.push_back(pair->public_key);
    created.private_state.set_key_pair(node, std::move(pair).value());
    created.path_secrets.emplace_back(node, secret);
  }
  // commit_secret = path_secret[n+1], derived from the last path secret.
  auto commit_secret = next_path_secret(secret);
  if (!commit_secret.ok()) return refuse(fault, UpdatePathFault::Internal);
  created.commit_secret = std::move(commit_secret).value();

  // Blank the direct path, set the new keys, then the parent hashes from the
  // root down; the leaf carries the parent hash of its first filtered node.
  place_path_keys(next, sender, filtered, public_keys);
  auto leaf_parent_hash = set_path_parent_hashes(next, sender, filtered);
  if (!leaf_parent_hash.ok()) return refuse(fault, UpdatePathFault::Internal);

  LeafNode leaf = *template_leaf;
  leaf.encryption_key = leaf_pair->public_key;
  leaf.source = LeafNodeSource::Commit;
  leaf.lifetime = Lifetime{};
  leaf.parent_hash = std::move(leaf_parent_hash).value();
  if (!sign_leaf_node(leaf, signing_key, LeafNodeBinding{context.group_id, sender}).ok()) {
    return refuse(fault, UpdatePathFault::Internal);
  }
  next.set_leaf(sender, leaf);

  // The provisional GroupContext (with the new tree hash) is the HPKE context.
  auto context_bytes = provisional_context_bytes(next, context, created.group_context);
  if (!context_bytes.ok()) return refuse(fault, UpdatePathFault::Internal);

  // Every path secret is encrypted under the same EncryptContext, prepared once.
  auto encrypt_context = prepare_encrypt_context(kUpdatePathLabel, *context_bytes);
  if (!encrypt_context.ok()) return refuse(fault, UpdatePathFault::Internal);

  created.path.leaf_node = std::move(leaf);
  for (std::size_t i = 0; i < filtered.size(); ++i) {
    UpdatePathNode path_node;
    path_node.encryption_key = public_keys[i];
    // One ciphertext per node of the copath child's resolution, new members excluded.
    const NodeIndex copath = next.copath_child(filtered[i], sender);
    for (NodeIndex recipient : next.resolution(copath, input.new_members)) {
      const Bytes* recipient_key = next.encryption_key(recipient);
      if (recipient_key == nullptr) return refuse(fault, UpdatePathFault::Internal);
      auto ciphertext = encrypt_with_label(*recipient_key, *encrypt_context, view_of(created.path_secrets[i].second));
      if (!ciphertext.ok()) return refuse(fault, UpdatePathFault::Internal);
      path_node.encrypted_path_secret.push_back(std::move(ciphertext).value());
    }
    created.path.nodes.push_back(std::move(path_node));
  }
  return created;
}

Result<RatchetTree> merge_update_path(const RatchetTree& tree, LeafIndex sender, const UpdatePath& path,
                                      UpdatePathFault* fault) {
  if (tree.leaf(sender) == nullptr) return refuse(fault, UpdatePathFault::SenderLeaf);
  // The path has one node per node of the sender's filtered direct path.
  const std::vector<NodeIndex> filtered = tree.filtered_direct_path(sender);
  if (path.nodes.size() != filtered.size()) return refuse(fault, UpdatePathFault::PathLength);

  RatchetTree next = tree;
  std::vector<Bytes> keys;
  for (const auto& node : path.nodes) keys.push_back(node.encryption_key);
  place_path_keys(next, sender, filtered, keys);
  auto expected = set_path_parent_hashes(next, sender, filtered);
  if (!expected.ok()) return refuse(fault, UpdatePathFault::Internal);
  // The leaf's parent_hash must be the parent hash of its first filtered node
  // (empty when the path is empty).
  if (path.leaf_node.source != LeafNodeSource::Commit || path.leaf_node.parent_hash != *expected) {
    return refuse(fault, UpdatePathFault::ParentHash);
  }
  next.set_leaf(sender, path.leaf_node);
  return next;
}

Result<ProcessedUpdatePath> process_update_path(const RatchetTree& tree, LeafIndex sender, const UpdatePath& path,
                                                const TreeKemPrivateState& own, const GroupContext& context,
                                                const std::vector<LeafIndex>& new_members, UpdatePathFault* fault) {
  const LeafNode* committer = tree.leaf(sender);
  if (committer == nullptr) return refuse(fault, UpdatePathFault::SenderLeaf);
  const LeafIndex receiver = own.leaf();
  if (receiver == sender || tree.leaf(receiver) == nullptr ||
      std::find(new_members.begin(), new_members.end(), receiver) != new_members.end()) {
    return refuse(fault, UpdatePathFault::ReceiverLeaf);
  }

  // Validate the LeafNode (section 7.3); its source MUST be commit.
  const LeafNodeContext leaf_context = member_leaf_context(context, LeafNodeSource::Commit, sender);
  if (check_leaf_node(path.leaf_node, leaf_context) != LeafNodeFault::None) {
    return refuse(fault, UpdatePathFault::LeafNode);
  }
  if (!leaf_keys_unique(tree, path.leaf_node, sender) ||
      !credential_types_compatible(tree, path.leaf_node, sender)) {
    return refuse(fault, UpdatePathFault::LeafKeys);
  }
  // The encryption_key differs from the committer's current leaf.
  if (path.leaf_node.encryption_key == committer->encryption_key) {
    return refuse(fault, UpdatePathFault::EncryptionKeyUnchanged);
  }
  const std::vector<NodeIndex> filtered = tree.filtered_direct_path(sender);
  if (path.nodes.size() != filtered.size()) return refuse(fault, UpdatePathFault::PathLength);
  for (const auto& node : path.nodes) {
    if (node.encryption_key.size() != kHpkePublicKeySize) return refuse(fault, UpdatePathFault::NodeKeySize);
  }
  // None of the public keys in the UpdatePath appear in any node of the new
  // ratchet tree (nor twice in the path).
  std::set<Bytes> path_keys{path.leaf_node.encryption_key};
  for (const auto& node : path.nodes) {
    if (!path_keys.insert(node.encryption_key).second) return refuse(fault, UpdatePathFault::KeyReused);
  }
  for (std::uint32_t i = 0; i < tree.width(); ++i) {
    const Bytes* key = tree.encryption_key(NodeIndex{i});
    if (key != nullptr && path_keys.count(*key) != 0) return refuse(fault, UpdatePathFault::KeyReused);
  }

  ProcessedUpdatePath processed;
  VESK_ASSIGN_OR_RETURN(processed.tree, merge_update_path(tree, sender, path, fault));
  const RatchetTree& next = processed.tree;
  auto context_bytes = provisional_context_bytes(next, context, processed.group_context);
  if (!context_bytes.ok()) return refuse(fault, UpdatePathFault::Internal);

  // Each node carries one ciphertext per member of its copath resolution
  // (new members excluded). The copath subtrees are untouched by the merge.
  std::vector<std::vector<NodeIndex>> resolutions;
  for (std::size_t i = 0; i < filtered.size(); ++i) {
    resolutions.push_back(next.resolution(next.copath_child(filtered[i], sender), new_members));
    if (resolutions.back().size() != path.nodes[i].encrypted_path_secret.size()) {
      return refuse(fault, UpdatePathFault::CiphertextCount);
    }
  }

  // The node of the filtered direct path whose copath child holds our leaf
  // (the lowest common ancestor of sender and receiver), and a node of that
  // child's resolution for which we hold the private key.
  std::size_t level = filtered.size();
  for (std::size_t i = 0; i < filtered.size(); ++i) {
    if (in_subtree(to_node(receiver), next.copath_child(filtered[i], sender))) {
      level = i;
      break;
    }
  }
  if (level == filtered.size()) return refuse(fault, UpdatePathFault::NoPrivateKey);
  const SecretBytes* private_key = nullptr;
  const Bytes* public_key = nullptr;
  std::size_t slot = 0;
  for (std::size_t j = 0; j < resolutions[level].size(); ++j) {
    const NodeIndex candidate = resolutions[level][j];
    public_key = next.encryption_key(candidate);
    if (public_key == nullptr) continue;
    private_key = own.private_key_for(candidate, *public_key);
    if (private_key != nullptr) {
      slot = j;
      break;
    }
  }
  if (private_key == nullptr) return refuse(fault, UpdatePathFault::NoPrivateKey);

  // The node's public key is the one our private key is filed under, so the
  // decryption need not compute it again.
  const HpkeCiphertext& ciphertext = path.nodes[level].encrypted_path_secret[slot];
  auto decrypted = decrypt_with_label(*private_key, *public_key, kUpdatePathLabel, *context_bytes,
                                      ciphertext.kem_output, ciphertext.ciphertext);
  if (!decrypted.ok()) return refuse(fault, UpdatePathFault::Decryption);
  processed.decrypted_node = filtered[level];
  processed.path_secret = std::move(decrypted).value();

  // Keys of the sender's old direct path are outdated; derive the new ones
  // from the decrypted secret upward and check them against the path.
  processed.private_state = own;
  for (NodeIndex node : direct_path(to_node(sender), next.leaf_count())) processed.private_state.forget(node);
  auto commit_secret =
      implant_path_secret(processed.private_state, next, sender, processed.decrypted_node, processed.path_secret);
  if (!commit_secret.ok()) return refuse(fault, UpdatePathFault::PublicKeyMismatch);
  processed.commit_secret = std::move(commit_secret).value();
  // Keys of nodes that the commit's proposals blanked are outdated too.
  processed.private_state.drop_stale(next);
  return processed;
}

}  // namespace vesk_crypto::mls
