// group_create.cpp: a new one-member group (RFC 9420 section 11).
#include "hpke/hpke.h"
#include "mls/group/group.h"
#include "mls/schedule/transcript_hash.h"
#include "mls/tree/tree_hash.h"
#include "mls/group/key_package_rules.h"

namespace vesk_crypto::mls {

Result<Group> Group::create(KeyValueStore& store, ByteView group_id, const Credential& credential,
                            const SignatureKeyPair& signer, const GroupConfig& config, std::uint64_t now) {
  if (store.poisoned()) return CryptoError::Unavailable;
  if (group_id.empty() || signer.public_key.size() != kSignaturePublicKeySize ||
      config.padding > GroupConfig::kMaxPadding) {
    return CryptoError::Invalid;
  }
  VESK_ASSIGN_OR_RETURN(GroupEntryKeys keys, GroupEntryKeys::for_group(group_id));
  if (store.contains(keys.epoch)) return CryptoError::Invalid;

  // Ratchet tree: a single leaf with an HPKE public key and the creator's
  // credential (source key_package, the lifetime of our key packages).
  VESK_ASSIGN_OR_RETURN(hpke::KeyPair leaf_keys, hpke::generate_key_pair());
  LeafNode leaf;
  leaf.encryption_key = leaf_keys.public_key;
  leaf.signature_key = signer.public_key;
  leaf.credential = credential;
  leaf.capabilities = default_capabilities();
  leaf.source = LeafNodeSource::KeyPackage;
  leaf.lifetime = default_lifetime(now);
  VESK_TRY(sign_leaf_node(leaf, signer, std::nullopt));

  EpochState state;
  state.config = config;
  state.tree = RatchetTree::with_leaf(std::move(leaf));
  state.own_leaf = LeafIndex{0};
  // Group ID as given, epoch 0, the tree's hash, an empty confirmed
  // transcript hash, no extensions.
  state.context.group_id = to_bytes(group_id);
  state.context.epoch = 0;
  VESK_ASSIGN_OR_RETURN(state.context.tree_hash, tree_hash(state.tree));
  // Epoch secret: a fresh random value of size KDF.Nh.
  VESK_ASSIGN_OR_RETURN(state.secrets, create_first_epoch_secrets());
  // The interim transcript hash from the empty confirmed transcript hash and
  // a confirmation_tag over it.
  const Bytes confirmation_tag = make_confirmation_tag(view_of(state.secrets.confirmation_key), Bytes{});
  VESK_ASSIGN_OR_RETURN(state.interim_transcript_hash, next_interim_transcript_hash(Bytes{}, confirmation_tag));
  VESK_ASSIGN_OR_RETURN(state.private_state, TreeKemPrivateState::for_leaf(LeafIndex{0}, leaf_keys.private_key));

  StorageBatch batch;
  VESK_ASSIGN_OR_RETURN(Group group, enter_epoch(std::move(keys), std::move(state), batch));
  store.apply(std::move(batch));
  return group;
}

}  // namespace vesk_crypto::mls
