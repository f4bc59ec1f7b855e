// framing.h: the structures of MLS message framing (RFC 9420 section 6) and
// their TLS codecs: Sender, FramedContent, FramedContentAuthData,
// AuthenticatedContent, PublicMessage, PrivateMessage and SenderData.
// Signing, membership tags and encryption of these structures live in
// protection/; MLSMessage, which wraps them, in mls_message.h.
//
// Application data is a secret: FramedContent keeps it in SecretBytes, and a
// FramedContent can be written into a wiping buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <variant>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"
#include "mls/wire/codec.h"
#include "mls/wire/messages.h"
#include "mls/wire/types.h"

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

// The content alone, selected by content_type (application data, a Proposal
// or a Commit), as it begins PrivateMessageContent.
void write_content_body(SecretTlsWriter& writer, const FramedContent& content);
bool read_content_body(TlsReader& reader, ContentType content_type, FramedContent& content);
void write(SecretTlsWriter& writer, const FramedContentAuthData& auth, ContentType content_type);

}  // namespace vesk_crypto::mls
