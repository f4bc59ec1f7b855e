// What the fixed group's owner (a legitimate member, rebuilt from
// fixtures/owner.json) does with content chosen by a fuzzer: it signs and
// encrypts a commit or a proposal exactly as a member of its epoch would, and
// it signs a GroupInfo and encrypts it, with its GroupSecrets, to the joiner's
// key package. The receiving device then gets past sender, decryption and
// signature checks and meets the hostile content itself.
//
// The owner's group is read from the MLS layer's own storage entries in its
// snapshot (epoch state and secret tree), and every step uses the layer's own
// functions: the same proposal-list, path, transcript and key-schedule code
// that a committing member runs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "device/device.h"
#include "fixed_group.h"
#include "mls/protection/group_info_signature.h"
#include "mls/group/group_state.h"
#include "mls/group/proposal_list.h"
#include "mls/group/storage_keys.h"
#include "mls/protection/authentication.h"
#include "mls/protection/encryption.h"
#include "mls/schedule/key_schedule.h"
#include "mls/schedule/secret_tree.h"
#include "mls/schedule/transcript_hash.h"
#include "mls/tree/tree_hash.h"
#include "mls/tree/treekem.h"
#include "mls/wire/messages.h"
#include "mls/wire/mls_message.h"

namespace vesk_fuzz {

// The inputs of the two member targets, whose first byte holds these flags:
//   fuzz_member_commit:  flags || Commit (or Proposal) || confirmation tag (the rest)
//   fuzz_member_welcome: flags || GroupSecrets || GroupInfo (the rest)
inline constexpr std::uint8_t kFreshPath = 0x01;       // commit: CommitFraming::fresh_path
inline constexpr std::uint8_t kTrueTag = 0x02;         // commit and Welcome: the true confirmation tag
inline constexpr std::uint8_t kProposalOnly = 0x04;    // commit: the body is a Proposal sent alone
inline constexpr std::uint8_t kResign = 0x08;          // commit and Welcome: CommitFraming/WelcomeFraming::resign
inline constexpr std::uint8_t kSkipShift = 4;          // commit: bits 4 and 5, generations skipped
inline constexpr std::uint8_t kPuppetPackages = 0x40;  // commit: CommitFraming::puppet_packages
inline constexpr std::uint8_t kTrueTreeHash = 0x01;    // Welcome: WelcomeFraming::true_tree_hash
inline constexpr std::uint8_t kKeepSignature = 0x04;   // Welcome: WelcomeFraming::keep_signature

// The owner at the receiver's epoch: its device (for the signer), its epoch
// state and its secret tree as stored; and a second signature key of the
// owner's, a device of its own that nobody pinned, for the key packages it
// adds.
struct Owner {
  vesk_crypto::Device device;
  vesk_crypto::mls::EpochState state;
  vesk_crypto::mls::SecretTree secret_tree;
  vesk_crypto::mls::SignatureKeyPair puppet;
};

// Signs a leaf with `signer`, bound to the group and leaf index when its
// source needs it; false when it cannot be signed.
// The invariants after a device was handed a framed input: a refused one left
// its state exactly as `start`; an accepted one left a state that rebuilds to
// itself.
inline void check_outcome(bool accepted, const vesk_crypto::Device& device, const vesk_crypto::Snapshot& start) {
  auto after = device.snapshot();
  FUZZ_CHECK(after.ok());
  if (!accepted) {
    FUZZ_CHECK(*after == start);
    return;
  }
  auto rebuilt = vesk_crypto::Device::from_snapshot(*after);
  FUZZ_CHECK(rebuilt.ok());
  auto again = rebuilt->snapshot();
  FUZZ_CHECK(again.ok() && *again == *after);
}

inline bool resign_leaf(vesk_crypto::mls::LeafNode& leaf, const vesk_crypto::mls::SignatureKeyPair& signer,
                        vesk_crypto::ByteView group_id, vesk_crypto::mls::LeafIndex index) {
  using namespace vesk_crypto::mls;
  std::optional<LeafNodeBinding> binding;
  if (leaf.source != LeafNodeSource::KeyPackage) binding = LeafNodeBinding{vesk_crypto::to_bytes(group_id), index};
  return sign_leaf_node(leaf, signer, binding).ok();
}

// Makes a key package the puppet's: its leaf's signature key becomes the
// puppet's, and leaf and package are signed again.
inline void resign_key_package(vesk_crypto::mls::KeyPackage& key_package,
                               const vesk_crypto::mls::SignatureKeyPair& puppet) {
  using namespace vesk_crypto;
  key_package.leaf_node.signature_key = puppet.public_key;
  if (!resign_leaf(key_package.leaf_node, puppet, {}, mls::LeafIndex{})) return;
  auto tbs = mls::key_package_tbs(key_package);
  if (!tbs.ok()) return;
  auto signature = mls::sign_with_label(puppet, "KeyPackageTBS", *tbs);
  if (signature.ok()) key_package.signature = std::move(signature).value();
}

inline Owner load_owner(const vesk_crypto::Snapshot& snapshot) {
  using namespace vesk_crypto;
  auto keys = mls::GroupEntryKeys::for_group(as_bytes(kGroup));
  FUZZ_CHECK(keys.ok());
  std::optional<mls::EpochState> state;
  std::vector<ByteView> nodes;
  std::vector<ByteView> ratchets;
  const auto starts_with = [](const Bytes& key, const Bytes& prefix) {
    return key.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), key.begin());
  };
  // Node and ratchet values are the secret tree's entries behind one format byte.
  for (const auto& [key, value] : snapshot.storage) {
    if (key == keys->epoch) {
      auto decoded = mls::decode_epoch_state(view_of(value));
      FUZZ_CHECK(decoded.ok());
      state = std::move(decoded).value();
    } else if (starts_with(key, keys->nodes) && !value.empty()) {
      nodes.push_back(view_of(value).subspan(1));
    } else if (starts_with(key, keys->ratchets) && !value.empty()) {
      ratchets.push_back(view_of(value).subspan(1));
    }
  }
  FUZZ_CHECK(state.has_value() && state->status == mls::GroupStatus::Active);
  auto secret_tree = mls::SecretTree::restore(state->tree.leaf_count(), nodes, ratchets);
  FUZZ_CHECK(secret_tree.ok());
  auto device = Device::from_snapshot(snapshot);
  FUZZ_CHECK(device.ok());
  const Bytes puppet_seed(32, 0x70);
  auto puppet = mls::signature_key_pair_from_seed(puppet_seed);
  FUZZ_CHECK(puppet.ok());
  return Owner{std::move(device).value(), std::move(state).value(), std::move(secret_tree).value(),
               std::move(puppet).value()};
}

// How the owner treats a commit it is given.
struct CommitFraming {
  // Replace the commit's path by a fresh, valid UpdatePath over the tree that
  // the proposals leave (when they apply at all).
  bool fresh_path = false;
  // Compute the true confirmation tag when the owner knows the commit secret
  // (no path, or a fresh one); otherwise `tag` is sent as it is.
  bool true_tag = false;
  vesk_crypto::Bytes tag;
  // Sign the leaf of a path the owner keeps again (with its own key), so that
  // a changed leaf meets the checks behind its signature.
  bool resign = false;
  // Make the key package of every Add the puppet's (a device the owner
  // controls), so that changed packages meet the checks behind their
  // signatures.
  bool puppet_packages = false;
  // Handshake generations the owner skips before the one it uses.
  std::uint32_t skipped_generations = 0;
};

// Signs `body` (a Commit or a Proposal) as the owner's content of its epoch,
// a commit with the confirmation tag `framing` asks for; nullopt when the
// owner cannot sign it (a length beyond the codec's bounds).
inline std::optional<vesk_crypto::mls::AuthenticatedContent> owner_content(
    const Owner& owner, std::variant<vesk_crypto::mls::Proposal, vesk_crypto::mls::Commit> body,
    const CommitFraming& framing) {
  using namespace vesk_crypto;
  using namespace vesk_crypto::mls;
  const EpochState& state = owner.state;
  const LeafIndex own = state.own_leaf;
  const SignatureKeyPair& signer = owner.device.signer();

  FramedContent content;
  content.group_id = state.context.group_id;
  content.epoch = state.context.epoch;
  content.sender = Sender::member(own);
  // The next epoch's context as far as the owner can know it, and the commit
  // secret when it knows that too.
  GroupContext next = state.context;
  next.epoch += 1;
  std::optional<SecretBytes> commit_secret;
  if (auto* commit = std::get_if<Commit>(&body)) {
    for (ProposalOrRef& entry : commit->proposals) {
      auto* proposal = std::get_if<Boxed<Proposal>>(&entry.value);
      if (proposal == nullptr || !framing.puppet_packages) continue;
      if (auto* add = std::get_if<Add>(&(*proposal)->body)) resign_key_package(*add->key_package, owner.puppet);
    }
    if (framing.resign && commit->path.has_value()) {
      resign_leaf(commit->path->leaf_node, signer, state.context.group_id, own);
    }
    std::vector<ResolvedProposal> proposals;
    bool by_value = true;
    for (const ProposalOrRef& entry : commit->proposals) {
      if (entry.proposal() == nullptr) {
        by_value = false;
      } else {
        proposals.push_back(ResolvedProposal{*entry.proposal(), own});
      }
    }
    auto applied = by_value ? apply_proposal_list(state.tree, state.context, own, proposals, std::nullopt)
                            : Result<AppliedProposalList>(CryptoError::Invalid);
    if (applied.ok()) {
      next.extensions = applied->extensions;
      if (framing.fresh_path) {
        UpdatePathInput input;
        input.sender = own;
        input.new_members = applied->added;
        auto created = create_update_path(applied->tree, input, signer, next);
        if (created.ok()) {
          commit->path = std::move(created->path);
          next = std::move(created->group_context);
          commit_secret = std::move(created->commit_secret);
        }
      } else if (!commit->path.has_value()) {
        auto hash = tree_hash(applied->tree);
        if (hash.ok()) {
          next.tree_hash = std::move(hash).value();
          commit_secret = zero_secret();
        }
      }
    }
    content.body = std::move(*commit);
  } else {
    content.body = std::move(std::get<Proposal>(body));
  }

  auto authenticated = sign_content(WireFormat::PrivateMessage, std::move(content), state.context, signer);
  if (!authenticated.ok()) return std::nullopt;
  if (authenticated->content.content_type() == ContentType::Commit) {
    authenticated->auth.confirmation_tag = framing.tag;
    if (framing.true_tag && commit_secret.has_value()) {
      auto confirmed = next_confirmed_transcript_hash(state.interim_transcript_hash, *authenticated);
      if (!confirmed.ok()) return std::nullopt;
      next.confirmed_transcript_hash = *confirmed;
      auto schedule = advance_key_schedule(view_of(state.secrets.init_secret), view_of(*commit_secret),
                                           view_of(zero_secret()), next);
      if (!schedule.ok()) return std::nullopt;
      authenticated->auth.confirmation_tag =
          make_confirmation_tag(view_of(schedule->epoch.confirmation_key), *confirmed);
    }
  }
  return std::move(authenticated).value();
}

// Encrypts signed content as a PrivateMessage with the owner's handshake
// ratchet, after skipping `skipped_generations`: the MLSMessage bytes, or
// nullopt when they do not encode.
inline std::optional<vesk_crypto::Bytes> owner_message(const Owner& owner,
                                                       const vesk_crypto::mls::AuthenticatedContent& content,
                                                       std::uint32_t skipped_generations) {
  using namespace vesk_crypto;
  using namespace vesk_crypto::mls;
  SecretTree secret_tree = owner.secret_tree;
  auto key = secret_tree.next_key(owner.state.own_leaf, RatchetType::Handshake);
  for (std::uint32_t i = 0; key.ok() && i < skipped_generations; ++i) {
    key = secret_tree.next_key(owner.state.own_leaf, RatchetType::Handshake);
  }
  FUZZ_CHECK(key.ok());
  auto message = protect_private(content, view_of(owner.state.secrets.sender_data_secret), *key);
  if (!message.ok()) return std::nullopt;
  auto encoded = tls_encode(MLSMessage{std::move(message).value()});
  if (!encoded.ok()) return std::nullopt;
  return std::move(encoded).value();
}

inline std::optional<vesk_crypto::Bytes> frame_content(
    const Owner& owner, std::variant<vesk_crypto::mls::Proposal, vesk_crypto::mls::Commit> body,
    const CommitFraming& framing) {
  auto content = owner_content(owner, std::move(body), framing);
  if (!content.has_value()) return std::nullopt;
  return owner_message(owner, *content, framing.skipped_generations);
}

// How the owner treats a GroupInfo it is given.
struct WelcomeFraming {
  // Set the context's tree_hash to the hash of the ratchet_tree extension's
  // tree (when it decodes).
  bool true_tree_hash = false;
  // Compute the confirmation tag from the GroupSecrets' joiner_secret (no PSK)
  // and the context (when the joiner_secret has the right size).
  bool true_tag = false;
  // Send the GroupInfo's signature as given instead of the owner's.
  bool keep_signature = false;
  // Sign again, with the owner's key, every leaf of the tree that carries
  // that key (before the tree hash is taken).
  bool resign = false;
};

// A Welcome from the owner to the joiner's key package: the GroupInfo
// (adjusted as `framing` says, signed by the owner) encrypted with the
// welcome key of the joiner_secret, the GroupSecrets encrypted to the key
// package's init key. When the joiner_secret cannot derive a welcome key, the
// GroupInfo goes unencrypted. nullopt when the owner cannot encode it.
inline std::optional<vesk_crypto::Bytes> frame_welcome(const Owner& owner, const vesk_crypto::mls::KeyPackage& joiner,
                                                       const vesk_crypto::mls::GroupSecrets& secrets,
                                                       vesk_crypto::mls::GroupInfo info,
                                                       const WelcomeFraming& framing) {
  using namespace vesk_crypto;
  using namespace vesk_crypto::mls;
  if (framing.resign) {
    auto extension = std::find_if(info.extensions.begin(), info.extensions.end(), [](const Extension& candidate) {
      return candidate.extension_type == static_cast<std::uint16_t>(ExtensionType::RatchetTree);
    });
    auto tree = extension == info.extensions.end() ? Result<RatchetTree>(CryptoError::Invalid)
                                                   : tls_decode_exact<RatchetTree>(extension->extension_data);
    if (tree.ok()) {
      for (LeafIndex index : tree->members()) {
        LeafNode leaf = *tree->leaf(index);
        if (leaf.signature_key != owner.device.signer().public_key) continue;
        if (resign_leaf(leaf, owner.device.signer(), info.group_context.group_id, index)) {
          tree->set_leaf(index, std::move(leaf));
        }
      }
      auto encoded = tls_encode(*tree);
      if (encoded.ok()) extension->extension_data = std::move(encoded).value();
    }
  }
  if (framing.true_tree_hash) {
    if (const Extension* extension = find_extension(info.extensions, ExtensionType::RatchetTree)) {
      auto tree = tls_decode_exact<RatchetTree>(extension->extension_data);
      if (tree.ok()) {
        auto hash = tree_hash(*tree);
        if (hash.ok()) info.group_context.tree_hash = std::move(hash).value();
      }
    }
  }
  if (framing.true_tag) {
    auto epoch = derive_epoch_secrets(view_of(secrets.joiner_secret), view_of(zero_secret()), info.group_context);
    if (epoch.ok()) {
      info.confirmation_tag =
          make_confirmation_tag(view_of(epoch->confirmation_key), info.group_context.confirmed_transcript_hash);
    }
  }
  if (!framing.keep_signature && !sign_group_info(info, owner.device.signer()).ok()) return std::nullopt;
  auto encoded_info = tls_encode(info);
  if (!encoded_info.ok()) return std::nullopt;

  Welcome welcome;
  welcome.encrypted_group_info = *encoded_info;
  auto welcome_secret = derive_welcome_secret(view_of(secrets.joiner_secret), view_of(zero_secret()));
  if (welcome_secret.ok()) {
    auto key = derive_welcome_key(view_of(*welcome_secret));
    FUZZ_CHECK(key.ok());
    auto sealed = aead_seal(view_of(key->key), view_of(key->nonce), ByteView{}, *encoded_info);
    FUZZ_CHECK(sealed.ok());
    welcome.encrypted_group_info = std::move(sealed).value();
  }
  auto encoded_secrets = encode_secret(secrets);
  if (!encoded_secrets.ok()) return std::nullopt;
  auto ref = key_package_ref(joiner);
  FUZZ_CHECK(ref.ok());
  auto encrypted =
      encrypt_with_label(joiner.init_key, "Welcome", welcome.encrypted_group_info, view_of(*encoded_secrets));
  FUZZ_CHECK(encrypted.ok());
  welcome.secrets.push_back(EncryptedGroupSecrets{std::move(ref).value(), std::move(encrypted).value()});
  auto message = tls_encode(MLSMessage{std::move(welcome)});
  if (!message.ok()) return std::nullopt;
  return std::move(message).value();
}

}  // namespace vesk_fuzz
