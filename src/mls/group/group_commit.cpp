// group_commit.cpp: creating a commit with its Welcome (RFC 9420 sections
// 12.4.1 and 12.4.3.1) and keeping it as the group's pending commit.
#include <algorithm>

#include "base/random.h"
#include "mls/protection/group_info_signature.h"
#include "mls/group/group.h"
#include "mls/group/proposal_list.h"
#include "mls/protection/authentication.h"
#include "mls/protection/encryption.h"
#include "mls/schedule/key_schedule.h"
#include "mls/schedule/transcript_hash.h"
#include "mls/tree/tree_math.h"
#include "mls/tree/treekem.h"
#include "mls/wire/mls_message.h"

namespace vesk_crypto::mls {

namespace {

constexpr std::string_view kWelcomeLabel = "Welcome";

struct WelcomeInput {
  const GroupContext& context;             // the new epoch's
  const RatchetTree& tree;                 // the new tree
  LeafIndex committer;
  const Bytes& confirmation_tag;
  const EpochKeySchedule& schedule;
  const CreatedUpdatePath& path;
  const std::vector<KeyPackage>& key_packages;
  const std::vector<LeafIndex>& leaves;    // where each key package's member sits
  bool ratchet_tree_extension;
};

// A Welcome for every added member: one GroupInfo for all, encrypted with the
// welcome key, and GroupSecrets encrypted to each member's init key.
Result<Welcome> make_welcome(const WelcomeInput& input, SigningKeyRef signing_key) {
  // GroupInfo reflecting the new state, with the ratchet tree, signed by us.
  GroupInfo info;
  info.group_context = input.context;
  if (input.ratchet_tree_extension) {
    VESK_ASSIGN_OR_RETURN(Bytes tree, tls_encode(input.tree));
    info.extensions.push_back(Extension{static_cast<std::uint16_t>(ExtensionType::RatchetTree), std::move(tree)});
  }
  info.confirmation_tag = input.confirmation_tag;
  info.signer = input.committer;
  VESK_TRY(sign_group_info(info, signing_key));
  VESK_ASSIGN_OR_RETURN(Bytes encoded_info, tls_encode(info));

  // Encrypt the GroupInfo with the key and nonce derived from the joiner_secret.
  Welcome welcome;
  VESK_ASSIGN_OR_RETURN(AeadKeyNonce welcome_key, derive_welcome_key(view_of(input.schedule.welcome_secret)));
  VESK_ASSIGN_OR_RETURN(welcome.encrypted_group_info, aead_seal(view_of(welcome_key.key), view_of(welcome_key.nonce),
                                                                ByteView{}, encoded_info));

  // Every joiner's GroupSecrets are encrypted under the same EncryptContext
  // (label and encrypted GroupInfo); the GroupInfo, which holds the whole
  // tree, is hashed into it once rather than once per joiner.
  VESK_ASSIGN_OR_RETURN(hpke::PreparedInfo secrets_context,
                        prepare_encrypt_context(kWelcomeLabel, welcome.encrypted_group_info));
  for (std::size_t i = 0; i < input.key_packages.size(); ++i) {
    const KeyPackage& key_package = input.key_packages[i];
    GroupSecrets secrets;
    secrets.joiner_secret = input.schedule.joiner_secret;
    // The path secret of the lowest common ancestor of the new member's leaf
    // and ours: the node of our filtered direct path whose copath child holds
    // the new member.
    const NodeIndex ancestor = common_ancestor(to_node(input.leaves[i]), to_node(input.committer));
    auto found = std::find_if(input.path.path_secrets.begin(), input.path.path_secrets.end(),
                              [&](const auto& entry) { return entry.first == ancestor; });
    if (found == input.path.path_secrets.end()) return CryptoError::Invalid;
    secrets.path_secret = PathSecret{found->second};
    VESK_ASSIGN_OR_RETURN(SecretBytes encoded_secrets, encode_secret(secrets));
    // encrypted_group_secrets = EncryptWithLabel(init_key, "Welcome",
    //                                            encrypted_group_info, group_secrets)
    EncryptedGroupSecrets entry;
    VESK_ASSIGN_OR_RETURN(entry.new_member, key_package_ref(key_package));
    VESK_ASSIGN_OR_RETURN(entry.encrypted_group_secrets,
                          encrypt_with_label(key_package.init_key, secrets_context, view_of(encoded_secrets)));
    welcome.secrets.push_back(std::move(entry));
  }
  return welcome;
}

}  // namespace

Result<CommitOutput> Group::commit(KeyValueStore& store, const SignatureKeyPair& signer,
                                   const std::vector<KeyPackage>& adds, const std::vector<LeafIndex>& removes,
                                   std::uint64_t now) {
  if (store.poisoned()) return CryptoError::Unavailable;
  if (!active() || !secret_tree_.has_value() || pending_.has_value()) return CryptoError::Invalid;
  const LeafIndex own = state_.own_leaf;
  const LeafNode* own_leaf = state_.tree.leaf(own);
  if (own_leaf == nullptr || !equal_bytes(own_leaf->signature_key, signer.public_key)) return CryptoError::Invalid;

  // The proposals, by value: an Add per key package, then a Remove per leaf.
  Commit commit;
  std::vector<ResolvedProposal> proposals;
  for (const KeyPackage& key_package : adds) {
    Proposal proposal{Add{key_package}};
    commit.proposals.push_back(ProposalOrRef{proposal});
    proposals.push_back(ResolvedProposal{std::move(proposal), own});
  }
  for (LeafIndex removed : removes) {
    Proposal proposal{Remove{removed}};
    commit.proposals.push_back(ProposalOrRef{proposal});
    proposals.push_back(ResolvedProposal{std::move(proposal), own});
  }
  // Verify the list (section 12.2) and apply it to a copy of the tree.
  VESK_ASSIGN_OR_RETURN(AppliedProposalList applied,
                        apply_proposal_list(state_.tree, state_.context, own, proposals, now));

  // Always an update path: the committer's fresh leaf gives post-compromise
  // security. The provisional context: same group id, new epoch, old
  // confirmed transcript hash, new extensions (create_update_path adds the
  // new tree hash).
  GroupContext provisional = state_.context;
  provisional.epoch = state_.context.epoch + 1;
  provisional.extensions = applied.extensions;
  UpdatePathInput path_input;
  path_input.sender = own;
  path_input.new_members = applied.added;
  VESK_ASSIGN_OR_RETURN(CreatedUpdatePath created,
                        create_update_path(applied.tree, path_input, signer, provisional));
  commit.path = created.path;

  // Sign the FramedContent with the old GroupContext.
  FramedContent content;
  content.group_id = group_id();
  content.epoch = epoch();
  content.sender = Sender::member(own);
  content.body = std::move(commit);
  VESK_ASSIGN_OR_RETURN(AuthenticatedContent authenticated,
                        sign_content(WireFormat::PrivateMessage, std::move(content), state_.context, signer));

  // The new GroupContext with the updated confirmed transcript hash, the new
  // epoch's secrets, the confirmation tag and the interim transcript hash.
  EpochState next;
  next.config = state_.config;
  next.own_leaf = own;
  next.context = created.group_context;
  VESK_ASSIGN_OR_RETURN(next.context.confirmed_transcript_hash,
                        next_confirmed_transcript_hash(state_.interim_transcript_hash, authenticated));
  VESK_ASSIGN_OR_RETURN(EpochKeySchedule schedule,
                        advance_key_schedule(view_of(state_.secrets.init_secret), view_of(created.commit_secret),
                                             view_of(zero_secret()), next.context));
  authenticated.auth.confirmation_tag =
      make_confirmation_tag(view_of(schedule.epoch.confirmation_key), next.context.confirmed_transcript_hash);
  VESK_ASSIGN_OR_RETURN(next.interim_transcript_hash,
                        next_interim_transcript_hash(next.context.confirmed_transcript_hash,
                                                     authenticated.auth.confirmation_tag));
  next.tree = created.tree;
  next.private_state = std::move(created.private_state);

  CommitOutput output;
  if (!adds.empty()) {
    const WelcomeInput welcome_input{next.context,   next.tree, own,           authenticated.auth.confirmation_tag,
                                     schedule,       created,   adds,          applied.added,
                                     state_.config.ratchet_tree_extension};
    VESK_ASSIGN_OR_RETURN(Welcome welcome, make_welcome(welcome_input, signer));
    VESK_ASSIGN_OR_RETURN(output.welcome, tls_encode(MLSMessage{std::move(welcome)}));
  }
  next.secrets = std::move(schedule.epoch);
  VESK_ASSIGN_OR_RETURN(SecretBytes pending_value, encode_epoch_state(next));

  // Protect the commit with the old epoch's keys: the next key of our
  // handshake ratchet, which stays used up even if the commit is discarded.
  auto key = secret_tree_->next_key(own, RatchetType::Handshake);
  StorageBatch batch;
  VESK_TRY(record_secret_tree_changes(batch));
  if (!key.ok()) {
    store.apply(std::move(batch));
    return key.error();
  }
  ReuseGuard reuse_guard{};
  auto protected_commit = [&]() -> Result<Bytes> {
    VESK_TRY(random_fill(reuse_guard.data(), reuse_guard.size()));
    VESK_ASSIGN_OR_RETURN(PrivateMessage message,
                          protect_private(authenticated, view_of(state_.secrets.sender_data_secret), *key, reuse_guard, 0));
    return tls_encode(MLSMessage{std::move(message)});
  }();
  if (!protected_commit.ok()) {
    store.apply(std::move(batch));
    return protected_commit.error();
  }
  output.commit = std::move(protected_commit).value();

  // Kept as the pending commit, not merged.
  batch.put(keys_.pending, std::move(pending_value));
  store.apply(std::move(batch));
  pending_ = std::move(next);
  return output;
}

}  // namespace vesk_crypto::mls
