/*
 * Seals and opens the PrivateMessage form of signed content in two layers. protect_private
 * serializes the content body, auth data and zero padding into a wiping buffer and seals it with
 * the caller's ratchet key and a reuse-guarded nonce. It then seals the SenderData with a key and
 * nonce derived from the start of that content ciphertext, so the content must be sealed first.
 * Receivers go the other way: decrypt_sender_data yields the leaf, generation and reuse guard that
 * pick the ratchet key and nonce for decrypt_content, and unprotect_private chains the two through
 * the caller's key source.
 */
#include "mls/protection/encryption.h"

#include <algorithm>
#include <utility>

#include "base/random.h"
#include "mls/crypto/crypto.h"

namespace vesk_crypto::mls {

namespace {

// struct {
//     opaque group_id<V>;
//     uint64 epoch;
//     ContentType content_type;
//     opaque authenticated_data<V>;
// } PrivateContentAAD;
Result<Bytes> private_content_aad(const Bytes& group_id, std::uint64_t epoch, ContentType content_type,
                                  const Bytes& authenticated_data) {
  // Both the sealing and the opening side build this from the PrivateMessage header fields, so
  // altering the group id, epoch, content type or authenticated data in transit makes aead_open
  // fail.
  TlsWriter writer;
  writer.write_opaque(group_id);
  writer.write_u64(epoch);
  writer.write_u8(static_cast<std::uint8_t>(content_type));
  writer.write_opaque(authenticated_data);
  return std::move(writer).finish();
}

// struct {
//     opaque group_id<V>;
//     uint64 epoch;
//     ContentType content_type;
// } SenderDataAAD;
Result<Bytes> sender_data_aad(const Bytes& group_id, std::uint64_t epoch, ContentType content_type) {
  // Unlike the content AAD this leaves out authenticated_data, so the sender data is bound only to
  // group, epoch and content type.
  TlsWriter writer;
  writer.write_opaque(group_id);
  writer.write_u64(epoch);
  writer.write_u8(static_cast<std::uint8_t>(content_type));
  return std::move(writer).finish();
}

// A ciphertext shorter than kHashSize is used whole, so the derivation never reads past its end.
ByteView ciphertext_sample(ByteView ciphertext) {
  // ciphertext_sample = ciphertext[0..KDF.Nh-1]; the whole ciphertext when shorter.
  return ciphertext.first(std::min(ciphertext.size(), kHashSize));
}

// Checked before any key use: guarded_nonce writes into the nonce's first kReuseGuardSize bytes,
// and the AEAD calls expect these exact sizes.
bool key_sizes_fit(const RatchetKey& key) {
  return key.key.size() == kAeadKeySize && key.nonce.size() == kAeadNonceSize;
}

// The per-message nonce: the ratchet nonce with the reuse guard XORed into its
// first four bytes.
SecretBytes guarded_nonce(const SecretBytes& nonce, const ReuseGuard& reuse_guard) {
  // Works on a copy so the ratchet nonce stays unchanged; for example a nonce starting 10 20 30 40
  // with guard 01 02 03 04 starts 11 22 33 44 and keeps its other bytes.
  SecretBytes result = nonce;
  for (std::size_t i = 0; i < kReuseGuardSize; ++i) result[i] ^= reuse_guard[i];
  return result;
}

bool all_zero(ByteView bytes) {
  // ORs every byte instead of returning at the first nonzero one; an empty view counts as all
  // zero, so a message with no padding passes.
  std::uint8_t seen = 0;
  for (std::uint8_t byte : bytes) seen |= byte;
  return seen == 0;
}

}  // namespace

// --- PrivateMessage ---

Result<SecretBytes> sender_data_key(ByteView sender_data_secret, ByteView ciphertext) {
  // Keyed on the content ciphertext, so a sender can only derive it after sealing the content, and
  // a receiver recomputes it from the ciphertext it received.
  return expand_with_label(sender_data_secret, "key", ciphertext_sample(ciphertext), kAeadKeySize);
}

Result<SecretBytes> sender_data_nonce(ByteView sender_data_secret, ByteView ciphertext) {
  return expand_with_label(sender_data_secret, "nonce", ciphertext_sample(ciphertext), kAeadNonceSize);
}

Result<PrivateMessage> protect_private(const AuthenticatedContent& content, ByteView sender_data_secret,
                                       const RatchetKey& key, const ReuseGuard& reuse_guard, std::size_t padding) {
  if (content.wire_format != WireFormat::PrivateMessage) return CryptoError::Invalid;
  // When constructing a SenderData object from a Sender object, the sender
  // MUST verify Sender.sender_type is member.
  if (content.content.sender.sender_type != SenderType::Member) return CryptoError::Invalid;
  if (!key_sizes_fit(key)) return CryptoError::Invalid;

  const FramedContent& framed = content.content;
  const ContentType content_type = framed.content_type();

  // struct {
  //     select (PrivateMessage.content_type) { ... };
  //     FramedContentAuthData auth;
  //     opaque padding[length_of_padding];
  // } PrivateMessageContent;
  SecretTlsWriter plaintext_writer;
  write_content_body(plaintext_writer, framed);
  write(plaintext_writer, content.auth, content_type);
  VESK_ASSIGN_OR_RETURN(SecretBytes plaintext, std::move(plaintext_writer).finish());
  // For instance a 100-byte body and auth with padding 16 seals 116 bytes; decrypt_content treats
  // every byte after auth as padding and rejects any nonzero one.
  plaintext.resize(plaintext.size() + padding, 0);

  // These header fields travel in the clear and are exactly the inputs of both AADs.
  PrivateMessage message;
  message.group_id = framed.group_id;
  message.epoch = framed.epoch;
  message.content_type = content_type;
  message.authenticated_data = framed.authenticated_data;

  VESK_ASSIGN_OR_RETURN(Bytes content_aad,
                        private_content_aad(message.group_id, message.epoch, content_type, message.authenticated_data));
  const SecretBytes nonce = guarded_nonce(key.nonce, reuse_guard);
  VESK_ASSIGN_OR_RETURN(message.ciphertext,
                        aead_seal(view_of(key.key), view_of(nonce), content_aad, view_of(plaintext)));

  // The receiver needs these three values to pick the ratchet key and rebuild the guarded nonce,
  // which is why they are sealed apart from the content.
  const SenderData sender_data{framed.sender.leaf_index, key.generation, reuse_guard};
  VESK_ASSIGN_OR_RETURN(Bytes sender_data_bytes, tls_encode(sender_data));
  VESK_ASSIGN_OR_RETURN(SecretBytes data_key, sender_data_key(sender_data_secret, message.ciphertext));
  VESK_ASSIGN_OR_RETURN(SecretBytes data_nonce, sender_data_nonce(sender_data_secret, message.ciphertext));
  VESK_ASSIGN_OR_RETURN(Bytes data_aad, sender_data_aad(message.group_id, message.epoch, content_type));
  VESK_ASSIGN_OR_RETURN(message.encrypted_sender_data,
                        aead_seal(view_of(data_key), view_of(data_nonce), data_aad, sender_data_bytes));
  return message;
}

Result<PrivateMessage> protect_private(const AuthenticatedContent& content, ByteView sender_data_secret,
                                       const RatchetKey& key) {
  // The sender MUST generate a fresh random four-byte reuse guard.
  ReuseGuard reuse_guard{};
  // A failing random source is returned before anything is sealed.
  VESK_TRY(random_fill(reuse_guard.data(), reuse_guard.size()));
  return protect_private(content, sender_data_secret, key, reuse_guard, 0);
}

Result<SenderData> decrypt_sender_data(const PrivateMessage& message, ByteView sender_data_secret) {
  VESK_ASSIGN_OR_RETURN(SecretBytes data_key, sender_data_key(sender_data_secret, message.ciphertext));
  VESK_ASSIGN_OR_RETURN(SecretBytes data_nonce, sender_data_nonce(sender_data_secret, message.ciphertext));
  VESK_ASSIGN_OR_RETURN(Bytes data_aad, sender_data_aad(message.group_id, message.epoch, message.content_type));
  VESK_ASSIGN_OR_RETURN(SecretBytes plaintext,
                        aead_open(view_of(data_key), view_of(data_nonce), data_aad, message.encrypted_sender_data));
  return tls_decode_exact<SenderData>(view_of(plaintext));
}

Result<AuthenticatedContent> decrypt_content(const PrivateMessage& message, const SenderData& sender_data,
                                             const RatchetKey& key) {
  // Refuses a key whose generation differs from the one in the sender data, even when the key
  // source returned it.
  if (key.generation != sender_data.generation || !key_sizes_fit(key)) return CryptoError::Invalid;
  VESK_ASSIGN_OR_RETURN(Bytes content_aad, private_content_aad(message.group_id, message.epoch, message.content_type,
                                                               message.authenticated_data));
  const SecretBytes nonce = guarded_nonce(key.nonce, sender_data.reuse_guard);
  VESK_ASSIGN_OR_RETURN(SecretBytes plaintext,
                        aead_open(view_of(key.key), view_of(nonce), content_aad, message.ciphertext));

  // The header parts of the content are rebuilt from the message and sender data rather than read
  // from the plaintext; the sender is always a member, matching what protect_private accepts.
  AuthenticatedContent result;
  result.wire_format = WireFormat::PrivateMessage;
  FramedContent& content = result.content;
  content.group_id = message.group_id;
  content.epoch = message.epoch;
  content.sender = Sender::member(sender_data.leaf_index);
  content.authenticated_data = message.authenticated_data;

  // The receiver decodes the content and the auth field; the padding is every
  // remaining octet and MUST be all zero bytes, otherwise the message is
  // malformed.
  TlsReader reader(view_of(plaintext));
  if (!read_content_body(reader, message.content_type, content) ||
      !read(reader, result.auth, message.content_type) || reader.failed()) {
    return CryptoError::Invalid;
  }
  ByteView padding;
  // Whatever the content and auth readers leave is padding; nonzero padding makes the whole
  // message Invalid.
  if (!reader.read_raw(reader.remaining(), padding) || !all_zero(padding)) return CryptoError::Invalid;
  return result;
}

Result<AuthenticatedContent> unprotect_private(const PrivateMessage& message, ByteView sender_data_secret,
                                               const MessageKeySource& key_source) {
  VESK_ASSIGN_OR_RETURN(SenderData sender_data, decrypt_sender_data(message, sender_data_secret));
  // The key is requested only after the sender data opens, and a key-source error passes through
  // the macro unchanged.
  VESK_ASSIGN_OR_RETURN(RatchetKey key, key_source(sender_data.leaf_index, message.content_type,
                                                   sender_data.generation));
  return decrypt_content(message, sender_data, key);
}

}  // namespace vesk_crypto::mls
