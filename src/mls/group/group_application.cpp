// group_application.cpp: sending application messages (RFC 9420 section 15).
#include "base/random.h"
#include "mls/group/group.h"
#include "mls/protection/authentication.h"
#include "mls/protection/encryption.h"
#include "mls/wire/mls_message.h"

namespace vesk_crypto::mls {

// Signs the plaintext as our member content for the current epoch, takes the next application key,
// stores the advanced ratchet, then encrypts and returns the encoded PrivateMessage.
Result<Bytes> Group::encrypt_application(KeyValueStore& store, const SignatureKeyPair& signer, ByteView plaintext) {
  // A poisoned store is refused before any ratchet moves, so no key is used up without being
  // stored.
  if (store.poisoned()) return CryptoError::Unavailable;
  if (!active() || !secret_tree_.has_value()) return CryptoError::Invalid;
  const LeafNode* own = state_.tree.leaf(state_.own_leaf);
  // The signer must match our own leaf's signature key, since receivers verify the content against
  // that leaf.
  if (own == nullptr || !equal_bytes(own->signature_key, signer.public_key)) return CryptoError::Invalid;

  FramedContent content;
  content.group_id = group_id();
  content.epoch = epoch();
  content.sender = Sender::member(state_.own_leaf);
  content.body = secret_copy(plaintext);
  VESK_ASSIGN_OR_RETURN(AuthenticatedContent authenticated,
                        sign_content(WireFormat::PrivateMessage, std::move(content), state_.context, signer));

  // The next key of our application ratchet. It is used up whatever happens
  // next, so the advanced ratchet is stored even if encryption fails.
  auto key = secret_tree_->next_key(state_.own_leaf, RatchetType::Application);
  StorageBatch batch;
  VESK_TRY(record_secret_tree_changes(batch));
  store.apply(std::move(batch));
  // A failed key is only reported after the ratchet changes are stored.
  if (!key.ok()) return key.error();

  ReuseGuard reuse_guard{};
  // A fresh random reuse guard per message changes the nonce derived from the ratchet key.
  VESK_TRY(random_fill(reuse_guard.data(), reuse_guard.size()));
  VESK_ASSIGN_OR_RETURN(PrivateMessage message, protect_private(authenticated, view_of(state_.secrets.sender_data_secret),
                                                                *key, reuse_guard, state_.config.padding));
  return tls_encode(MLSMessage{std::move(message)});
}

}  // namespace vesk_crypto::mls
