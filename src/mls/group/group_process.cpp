// group_process.cpp: receiving a message of the current epoch (RFC 9420
// sections 6 and 12.1): unprotecting it, checking its sender and signature,
// and handing application data, proposals and commits on.
#include <algorithm>

#include "mls/group/group.h"
#include "mls/protection/authentication.h"
#include "mls/protection/encryption.h"
#include "mls/wire/mls_message.h"

namespace vesk_crypto::mls {

Result<Group::Unprotected> Group::unprotect(const MLSMessage& message) const {
  Unprotected result;
  if (const auto* private_message = std::get_if<PrivateMessage>(&message.body)) {
    // The message belongs to this group and its current epoch (no past
    // epochs are kept).
    if (private_message->group_id != group_id() || private_message->epoch != epoch()) return CryptoError::Invalid;
    VESK_ASSIGN_OR_RETURN(SenderData sender_data,
                          decrypt_sender_data(*private_message, view_of(state_.secrets.sender_data_secret)));
    // The sender is another member: a non-blank leaf that is not ours (our
    // own messages are never read back).
    const LeafIndex sender = sender_data.leaf_index;
    if (state_.tree.leaf(sender) == nullptr || sender == state_.own_leaf) return CryptoError::Invalid;
    // The key is only looked at here; it is taken once the message is verified.
    VESK_ASSIGN_OR_RETURN(RatchetKey key, secret_tree_->peek_key(sender, ratchet_type_for(private_message->content_type),
                                                                 sender_data.generation));
    VESK_ASSIGN_OR_RETURN(result.content, decrypt_content(*private_message, sender_data, key));
    result.sender = sender;
    result.generation = sender_data.generation;
  } else if (const auto* public_message = std::get_if<PublicMessage>(&message.body)) {
    const FramedContent& framed = public_message->content;
    if (framed.group_id != group_id() || framed.epoch != epoch()) return CryptoError::Invalid;
    // Only members: external senders and new members have no place in this
    // system (no external_senders extension, no external commits).
    if (framed.sender.sender_type != SenderType::Member) return CryptoError::Invalid;
    const LeafIndex sender = framed.sender.leaf_index;
    if (state_.tree.leaf(sender) == nullptr || sender == state_.own_leaf) return CryptoError::Invalid;
    VESK_ASSIGN_OR_RETURN(result.content, unprotect_public(*public_message, state_.context,
                                                           view_of(state_.secrets.membership_key)));
    result.sender = sender;
  } else {
    return CryptoError::Invalid;
  }
  // Verify the signature with the sender's leaf's key (and, for a commit, that
  // it carries a confirmation tag).
  VESK_TRY(verify_content(result.content, state_.context, state_.tree.leaf(result.sender)->signature_key));
  return result;
}

Status Group::consume_key(StorageBatch& batch, const Unprotected& unprotected) {
  if (!unprotected.generation.has_value()) return ok_status();
  const RatchetType type = ratchet_type_for(unprotected.content.content.content_type());
  auto taken = secret_tree_->take_key(unprotected.sender, type, *unprotected.generation);
  if (!taken.ok()) return taken.error();
  return record_secret_tree_changes(batch);
}

Result<ProcessedMessage> Group::process(KeyValueStore& store, const MLSMessage& message,
                                        const ExternalPsks& psks) {
  if (store.poisoned()) return CryptoError::Unavailable;
  if (!active() || !secret_tree_.has_value()) return CryptoError::Invalid;
  VESK_ASSIGN_OR_RETURN(Unprotected unprotected, unprotect(message));
  FramedContent& content = unprotected.content.content;

  switch (content.content_type()) {
    case ContentType::Application: {
      // unprotect_public refuses application data: it came encrypted.
      ApplicationMessage received;
      received.sender = unprotected.sender;
      received.sender_credential = state_.tree.leaf(unprotected.sender)->credential;
      received.plaintext = std::move(std::get<SecretBytes>(content.body));
      received.authenticated_data = content.authenticated_data;
      StorageBatch batch;
      VESK_TRY(consume_key(batch, unprotected));
      store.apply(std::move(batch));
      return ProcessedMessage(std::move(received));
    }
    case ContentType::Proposal: {
      // Cached so that a commit of this epoch can include it by reference.
      VESK_ASSIGN_OR_RETURN(ProposalRef ref, proposal_ref(unprotected.content));
      // One entry per proposal: receiving one writes only its own entry.
      const bool known = std::any_of(proposals_.begin(), proposals_.end(),
                                     [&](const CachedProposal& cached) { return cached.ref == ref; });
      CachedProposal cached{ref, unprotected.sender, std::get<Proposal>(content.body)};
      VESK_ASSIGN_OR_RETURN(Bytes value, encode_cached_proposal(cached));
      StorageBatch batch;
      VESK_TRY(consume_key(batch, unprotected));
      batch.put(keys_.proposal(ref), value);
      store.apply(std::move(batch));
      if (!known) proposals_.push_back(std::move(cached));
      ReceivedProposal received;
      received.sender = unprotected.sender;
      received.type = std::get<Proposal>(content.body).type();
      received.ref = std::move(ref);
      return ProcessedMessage(std::move(received));
    }
    case ContentType::Commit: {
      // Staged only: nothing changes until the caller merges it (the
      // handshake key it used goes with the epoch it ends).
      VESK_ASSIGN_OR_RETURN(StagedCommit staged, stage_commit(unprotected.content, unprotected.sender, psks));
      return ProcessedMessage(std::move(staged));
    }
  }
  return CryptoError::Invalid;
}

}  // namespace vesk_crypto::mls
