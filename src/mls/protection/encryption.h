// private to src/mls
// encryption.h: PrivateMessage protection (RFC 9420 section 6.3): content and
// sender-data encryption.
//
// Encryption knows nothing about how the group keeps its secret tree.
// Encrypting takes the ratchet key and nonce of one generation (RatchetKey, as
// the secret tree hands it out) from the caller; decrypting first opens the
// sender data (leaf index, generation, reuse guard) and then asks the caller
// for the key of that (leaf, content type, generation). The plaintext
// PrivateMessageContent is built in a wiping buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"
#include "mls/schedule/secret_tree.h"
#include "mls/wire/framing.h"
#include "mls/wire/types.h"

namespace vesk_crypto::mls {

// --- PrivateMessage ---

// sender_data_key = ExpandWithLabel(sender_data_secret, "key", ciphertext_sample, AEAD.Nk)
// sender_data_nonce = ExpandWithLabel(sender_data_secret, "nonce", ciphertext_sample, AEAD.Nn)
// where ciphertext_sample is the first KDF.Nh bytes of the content ciphertext
// (all of it when shorter).
Result<SecretBytes> sender_data_key(ByteView sender_data_secret, ByteView ciphertext);
Result<SecretBytes> sender_data_nonce(ByteView sender_data_secret, ByteView ciphertext);

// Encrypts signed content (wire format PrivateMessage, member sender) with the
// sender's ratchet key of `key.generation`, the given reuse guard and
// `padding` zero bytes, then encrypts the sender data. The system sends with
// padding 0; other amounts exist for tests. CryptoError::Invalid for another
// wire format, a non-member sender or a key of the wrong size.
Result<PrivateMessage> protect_private(const AuthenticatedContent& content, ByteView sender_data_secret,
                                       const RatchetKey& key, const ReuseGuard& reuse_guard, std::size_t padding);
// The same with a fresh random reuse guard and no padding.
Result<PrivateMessage> protect_private(const AuthenticatedContent& content, ByteView sender_data_secret,
                                       const RatchetKey& key);

// First step of decryption: opens the sender data with the key and nonce
// derived from sender_data_secret and the ciphertext sample.
// CryptoError::Invalid when it does not open or does not decode.
Result<SenderData> decrypt_sender_data(const PrivateMessage& message, ByteView sender_data_secret);

// Second step: opens the content with the ratchet key of the sender data's
// generation (key.generation must equal it), checks that the padding is all
// zero bytes, and returns the content as AuthenticatedContent with wire format
// PrivateMessage and a member sender at sender_data.leaf_index. All failures
// are CryptoError::Invalid.
Result<AuthenticatedContent> decrypt_content(const PrivateMessage& message, const SenderData& sender_data,
                                             const RatchetKey& key);

// Where decryption gets its ratchet key: the key of (sender leaf, content
// type, generation), from the handshake ratchet for proposals and commits and
// from the application ratchet for application data. The source is expected
// to refuse a blank leaf, a generation too far ahead or already used, and to
// return its own error code.
using MessageKeySource = std::function<Result<RatchetKey>(LeafIndex leaf, ContentType content_type,
                                                          std::uint32_t generation)>;

// Both steps: decrypt_sender_data, the key from `key_source`, decrypt_content.
// A failure of the key source is returned unchanged.
Result<AuthenticatedContent> unprotect_private(const PrivateMessage& message, ByteView sender_data_secret,
                                               const MessageKeySource& key_source);

}  // namespace vesk_crypto::mls
