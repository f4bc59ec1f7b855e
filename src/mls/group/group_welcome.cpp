#include "mls/protection/group_info_signature.h"
#include "mls/group/group_welcome.h"

#include <algorithm>

#include "mls/group/key_package_store.h"
#include "mls/schedule/key_schedule.h"
#include "mls/schedule/transcript_hash.h"
#include "mls/tree/tree_math.h"
#include "mls/tree/tree_validation.h"
#include "mls/tree/treekem.h"

namespace vesk_crypto::mls {

namespace {

constexpr std::string_view kWelcomeLabel = "Welcome";

}  // namespace

Result<OpenedWelcome> open_welcome(const KeyValueStore& store, const Welcome& welcome, const ExternalPsks& psks) {
  if (store.poisoned()) return CryptoError::Unavailable;
  if (welcome.cipher_suite != kCipherSuite) return CryptoError::Invalid;

  // Identify an entry in the secrets array whose new_member is one of our
  // KeyPackages; its cipher suite must be the Welcome's.
  OpenedWelcome opened;
  const EncryptedGroupSecrets* ours = nullptr;
  for (const auto& entry : welcome.secrets) {
    auto loaded = load_key_package(store, entry.new_member);
    if (loaded.ok()) {
      ours = &entry;
      opened.key_package = std::move(loaded).value();
      opened.key_package_ref = entry.new_member;
      break;
    }
    if (loaded.error() != CryptoError::Unavailable) return CryptoError::Invalid;
  }
  if (ours == nullptr || opened.key_package.key_package.cipher_suite != welcome.cipher_suite) {
    return CryptoError::Invalid;
  }

  // group_secrets = DecryptWithLabel(init_key_priv, "Welcome", encrypted_group_info,
  //                                  kem_output, ciphertext)
  // The init key of our stored key package is the private key's public key.
  VESK_ASSIGN_OR_RETURN(SecretBytes encoded_secrets,
                        decrypt_with_label(opened.key_package.secrets.init_private_key,
                                           opened.key_package.key_package.init_key, kWelcomeLabel,
                                           welcome.encrypted_group_info, ours->encrypted_group_secrets.kem_output,
                                           ours->encrypted_group_secrets.ciphertext));
  VESK_ASSIGN_OR_RETURN(opened.secrets, tls_decode_exact<GroupSecrets>(view_of(encoded_secrets)));
  if (opened.secrets.joiner_secret.size() != kHashSize) return CryptoError::Invalid;
  // If a PreSharedKeyID is part of the GroupSecrets and the client is not in
  // possession of the corresponding PSK, return an error.
  VESK_ASSIGN_OR_RETURN(opened.psk_secret, resolve_psk_secret(opened.secrets.psks, psks));

  // welcome_secret from the joiner_secret and the psk_secret, then the
  // welcome key and nonce that decrypt the GroupInfo.
  VESK_ASSIGN_OR_RETURN(SecretBytes welcome_secret,
                        derive_welcome_secret(view_of(opened.secrets.joiner_secret), view_of(opened.psk_secret)));
  VESK_ASSIGN_OR_RETURN(AeadKeyNonce welcome_key, derive_welcome_key(view_of(welcome_secret)));
  VESK_ASSIGN_OR_RETURN(SecretBytes encoded_info, aead_open(view_of(welcome_key.key), view_of(welcome_key.nonce),
                                                            ByteView{}, welcome.encrypted_group_info));
  VESK_ASSIGN_OR_RETURN(opened.info, tls_decode_exact<GroupInfo>(view_of(encoded_info)));
  const GroupContext& context = opened.info.group_context;
  // The GroupInfo's suite matches the KeyPackage's; extensions are listed once each.
  if (context.cipher_suite != opened.key_package.key_package.cipher_suite ||
      context.version != kProtocolVersionMls10 || !extension_types_unique(opened.info.extensions) ||
      !extension_types_unique(context.extensions)) {
    return CryptoError::Invalid;
  }
  return opened;
}

Result<EpochSecrets> welcome_epoch_secrets(const OpenedWelcome& opened) {
  const GroupContext& context = opened.info.group_context;
  VESK_ASSIGN_OR_RETURN(EpochSecrets secrets, derive_epoch_secrets(view_of(opened.secrets.joiner_secret),
                                                                   view_of(opened.psk_secret), context));
  VESK_TRY(verify_confirmation_tag(view_of(secrets.confirmation_key), context.confirmed_transcript_hash,
                                   opened.info.confirmation_tag));
  return secrets;
}

Result<StagedWelcome> process_welcome(const KeyValueStore& store, const Welcome& welcome, const GroupConfig& config,
                                      const std::optional<RatchetTree>& tree, const ExternalPsks& psks) {
  if (config.padding > GroupConfig::kMaxPadding) return CryptoError::Invalid;
  VESK_ASSIGN_OR_RETURN(OpenedWelcome opened, open_welcome(store, welcome, psks));
  const GroupInfo& info = opened.info;
  const GroupContext& context = info.group_context;
  const StoredKeyPackage* stored = &opened.key_package;
  const GroupSecrets& secrets = opened.secrets;

  StagedWelcome staged;
  EpochState& state = staged.state_;
  state.config = config;
  state.context = context;
  // The tree from the ratchet_tree extension, or the one given separately.
  if (tree.has_value()) {
    state.tree = *tree;
  } else {
    const Extension* extension = find_extension(info.extensions, ExtensionType::RatchetTree);
    if (extension == nullptr) return CryptoError::Invalid;
    VESK_ASSIGN_OR_RETURN(state.tree, tls_decode_exact<RatchetTree>(extension->extension_data));
  }

  // Verify the GroupInfo's signature with the key of the leaf at `signer`.
  const LeafNode* signer = state.tree.leaf(info.signer);
  if (signer == nullptr) return CryptoError::Invalid;
  VESK_TRY(verify_group_info(info, signer->signature_key));

  // Verify the integrity of the ratchet tree: tree hash, parent hashes, every
  // leaf (section 7.3, without the lifetime: members' leaves may be old),
  // unmerged leaves and unique keys.
  if (!check_tree(state.tree, context, std::nullopt).ok()) return CryptoError::Invalid;

  // Our leaf: the one identical to the KeyPackage's leaf node.
  const std::vector<LeafIndex> members = state.tree.members();
  auto mine = std::find_if(members.begin(), members.end(), [&](LeafIndex index) {
    return *state.tree.leaf(index) == stored->key_package.leaf_node;
  });
  if (mine == members.end()) return CryptoError::Invalid;
  state.own_leaf = *mine;
  VESK_ASSIGN_OR_RETURN(state.private_state,
                        TreeKemPrivateState::for_leaf(state.own_leaf, stored->secrets.encryption_private_key));
  if (!state.private_state.consistent_with(state.tree)) return CryptoError::Invalid;
  // With a path secret: the key of the lowest common ancestor of our leaf and
  // the signer's, and of every node above it on the signer's path.
  if (secrets.path_secret.has_value()) {
    if (info.signer == state.own_leaf) return CryptoError::Invalid;
    const NodeIndex ancestor = common_ancestor(to_node(state.own_leaf), to_node(info.signer));
    auto commit_secret = implant_path_secret(state.private_state, state.tree, info.signer, ancestor,
                                             secrets.path_secret->path_secret);
    if (!commit_secret.ok()) return CryptoError::Invalid;
  }

  // The epoch's secrets from the joiner_secret, after the confirmation tag
  // check; then the interim transcript hash.
  VESK_ASSIGN_OR_RETURN(state.secrets, welcome_epoch_secrets(opened));
  VESK_ASSIGN_OR_RETURN(state.interim_transcript_hash,
                        next_interim_transcript_hash(context.confirmed_transcript_hash, info.confirmation_tag));
  state.status = GroupStatus::Active;
  staged.key_package_ref_ = opened.key_package_ref;
  return staged;
}

Result<Group> StagedWelcome::into_group(KeyValueStore& store) && {
  if (store.poisoned()) return CryptoError::Unavailable;
  VESK_ASSIGN_OR_RETURN(GroupEntryKeys keys, GroupEntryKeys::for_group(state_.context.group_id));
  // The group id is not one of a group we hold.
  if (store.contains(keys.epoch)) return CryptoError::Invalid;
  StorageBatch batch;
  const Bytes ref = key_package_ref_;
  VESK_ASSIGN_OR_RETURN(Group group, Group::enter_epoch(std::move(keys), std::move(state_), batch));
  // The key package's private keys are used up.
  batch.erase(key_package_entry_key(ref));
  store.apply(std::move(batch));
  return group;
}

}  // namespace vesk_crypto::mls
