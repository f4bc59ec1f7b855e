// framing.h: MLS message framing and protection (RFC 9420 section 6): Sender,
// FramedContent, FramedContentAuthData, AuthenticatedContent, the
// "FramedContentTBS" signature, PublicMessage with its membership tag,
// PrivateMessage with content and sender-data encryption, and MLSMessage with
// all five wire formats.
//
// Framing knows nothing about how the group keeps its secret tree. Encrypting
// takes the ratchet key and nonce of one generation (RatchetKey, as the secret
// tree hands it out) from the caller;
// decrypting first opens the sender data (leaf index, generation, reuse guard)
// and then asks the caller for the key of that (leaf, content type,
// generation). The caller also does everything that needs the group's state:
// matching group id and epoch, checking that the sender's leaf is not blank,
// looking up the sender's signature key and verifying the signature with
// verify_content, and keeping the transcript.
//
// Application data and decrypted content are secrets: FramedContent keeps
// application data in SecretBytes, and the byte strings that contain it
// (FramedContentTBS, PrivateMessageContent) are built in wiping buffers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <variant>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"
#include "mls/key_package.h"
#include "mls/messages.h"
#include "mls/secret_tree.h"
#include "mls/tls_codec.h"
#include "mls/types.h"

namespace vesk_crypto::mls {

// Sender: who sent a FramedContent. Only the index that belongs to the sender
// type is encoded: leaf_index for a member, sender_index (into the
// external_senders extension) for an external sender, nothing for new members.
struct Sender {
  SenderType sender_type = SenderType::Member;
  LeafIndex leaf_index;            // member
  std::uint32_t sender_index = 0;  // external

  static Sender member(LeafIndex leaf) { return Sender{SenderType::Member, leaf, 0}; }
  static Sender external(std::uint32_t index) { return Sender{SenderType::External, LeafIndex{}, index}; }
  static Sender new_member_proposal() { return Sender{SenderType::NewMemberProposal, LeafIndex{}, 0}; }
  static Sender new_member_commit() { return Sender{SenderType::NewMemberCommit, LeafIndex{}, 0}; }

  bool operator==(const Sender&) const = default;
};

// FramedContent: the message content with its group, epoch, sender and
// authenticated data. The alternative's position in `body` is its ContentType
// value minus one: application data, a Proposal or a Commit.
struct FramedContent {
  Bytes group_id;
  std::uint64_t epoch = 0;
  Sender sender;
  Bytes authenticated_data;
  std::variant<SecretBytes, Proposal, Commit> body;

  ContentType content_type() const { return static_cast<ContentType>(body.index() + 1); }
};

// FramedContentAuthData: the signature, and for commits the confirmation tag
// (which is encoded only when the content is a commit).
struct FramedContentAuthData {
  Bytes signature;
  Bytes confirmation_tag;
};

struct AuthenticatedContent {
  WireFormat wire_format = WireFormat::PrivateMessage;
  FramedContent content;
  FramedContentAuthData auth;
};

struct PublicMessage {
  FramedContent content;
  FramedContentAuthData auth;
  Bytes membership_tag;  // present only for member senders
};

struct PrivateMessage {
  Bytes group_id;
  std::uint64_t epoch = 0;
  ContentType content_type = ContentType::Application;
  Bytes authenticated_data;
  Bytes encrypted_sender_data;
  Bytes ciphertext;
  bool operator==(const PrivateMessage&) const = default;
};

inline constexpr std::size_t kReuseGuardSize = 4;
using ReuseGuard = std::array<std::uint8_t, kReuseGuardSize>;

// SenderData: the plaintext of PrivateMessage.encrypted_sender_data.
struct SenderData {
  LeafIndex leaf_index;
  std::uint32_t generation = 0;
  ReuseGuard reuse_guard{};
  bool operator==(const SenderData&) const = default;
};

// MLSMessage: version mls10, a wire format and its body. The alternative's
// position in `body` is its WireFormat value minus one.
struct MLSMessage {
  std::variant<PublicMessage, PrivateMessage, Welcome, GroupInfo, KeyPackage> body;

  WireFormat wire_format() const { return static_cast<WireFormat>(body.index() + 1); }
};

// --- codecs (see types.h for the convention) ---
// Unknown sender types, content types and wire formats are refused at decode
// time, as is an MLSMessage of any version other than mls10.

void write(TlsWriter& writer, const Sender& sender);
bool read(TlsReader& reader, Sender& sender);
void write(TlsWriter& writer, const FramedContent& content);
void write(SecretTlsWriter& writer, const FramedContent& content);
bool read(TlsReader& reader, FramedContent& content);
// The auth data's layout depends on the content type it belongs to.
void write(TlsWriter& writer, const FramedContentAuthData& auth, ContentType content_type);
bool read(TlsReader& reader, FramedContentAuthData& auth, ContentType content_type);
void write(TlsWriter& writer, const AuthenticatedContent& content);
bool read(TlsReader& reader, AuthenticatedContent& content);
void write(TlsWriter& writer, const PublicMessage& message);
bool read(TlsReader& reader, PublicMessage& message);
void write(TlsWriter& writer, const PrivateMessage& message);
bool read(TlsReader& reader, PrivateMessage& message);
void write(TlsWriter& writer, const SenderData& sender_data);
bool read(TlsReader& reader, SenderData& sender_data);
void write(TlsWriter& writer, const MLSMessage& message);
bool read(TlsReader& reader, MLSMessage& message);

// --- content authentication ---

// The encoded FramedContentTBS: version, wire format, content and, for member
// and new_member_commit senders, the group context of the current epoch.
Result<SecretBytes> framed_content_tbs(WireFormat wire_format, const FramedContent& content,
                                       const GroupContext& context);

// Signs `content` for sending as `wire_format` with SignWithLabel(.,
// "FramedContentTBS", FramedContentTBS). The result's confirmation tag is
// empty: for a commit the caller sets it once the new epoch's confirmation key
// is known (see transcript_hash.h).
Result<AuthenticatedContent> sign_content(WireFormat wire_format, FramedContent content, const GroupContext& context,
                                          SigningKeyRef signing_key);

// Verifies the signature of `content` with the sender's signature public key,
// which the caller looks up from the sender (leaf, external sender or the
// commit's or key package's leaf node). CryptoError::Invalid when it fails,
// and also when a commit carries no confirmation tag.
Status verify_content(const AuthenticatedContent& content, const GroupContext& context,
                      ByteView signature_public_key);

// The ProposalRef of a proposal: MakeProposalRef over the encoded
// AuthenticatedContent that carried it. CryptoError::Invalid for content other
// than a proposal.
Result<ProposalRef> proposal_ref(const AuthenticatedContent& content);

// --- PublicMessage ---

// Wraps signed content (wire format PublicMessage) into a PublicMessage; for a
// member sender the membership tag is MAC(membership_key,
// AuthenticatedContentTBM). Application data is refused (CryptoError::Invalid):
// it must be sent as a PrivateMessage.
Result<PublicMessage> protect_public(const AuthenticatedContent& content, const GroupContext& context,
                                     ByteView membership_key);

// Unwraps a PublicMessage into AuthenticatedContent and, for a member sender,
// checks its membership tag with `membership_key`. Application data is refused.
// All failures are CryptoError::Invalid. The signature is left to
// verify_content.
Result<AuthenticatedContent> unprotect_public(const PublicMessage& message, const GroupContext& context,
                                              ByteView membership_key);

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
