/*
 * Signs and checks MLS content and wraps it as a PublicMessage. One TBS encoding is shared:
 * sign_content and verify_content pass it through the labelled signature, and the membership tag
 * MACs it together with the auth data. protect_public adds that tag and unprotect_public checks
 * it, for member senders only. unprotect_public does not check the signature; that is
 * verify_content's work. proposal_ref derives a proposal's reference from its whole encoding.
 */
#include "mls/protection/authentication.h"

#include <string_view>
#include <utility>

namespace vesk_crypto::mls {

namespace {

constexpr std::string_view kFramedContentTbsLabel = "FramedContentTBS";

// struct {
//     ProtocolVersion version = mls10;
//     WireFormat wire_format;
//     FramedContent content;
//     select (FramedContentTBS.content.sender.sender_type) {
//         case member:
//         case new_member_commit:
//             GroupContext context;
//         case external:
//         case new_member_proposal:
//             struct{};
//     };
// } FramedContentTBS;
void write_framed_content_tbs(SecretTlsWriter& writer, WireFormat wire_format, const FramedContent& content,
                              const GroupContext& context) {
  // The version written is always mls10, whatever the content holds.
  writer.write_u16(kProtocolVersionMls10);
  writer.write_u16(static_cast<std::uint16_t>(wire_format));
  write(writer, content);
  const SenderType type = content.sender.sender_type;
  // Only member and new-member-commit senders bind the group context into what they sign or MAC;
  // external and new-member-proposal senders sign without it.
  if (type == SenderType::Member || type == SenderType::NewMemberCommit) write_part(writer, context);
}

// struct {
//   FramedContentTBS content_tbs;
//   FramedContentAuthData auth;
// } AuthenticatedContentTBM;
// membership_tag = MAC(membership_key, AuthenticatedContentTBM)
Result<Bytes> membership_tag(const FramedContent& content, const FramedContentAuthData& auth,
                             const GroupContext& context, ByteView membership_key) {
  SecretTlsWriter writer;
  // The tag is computed with wire format PublicMessage, whatever the caller's content says.
  write_framed_content_tbs(writer, WireFormat::PublicMessage, content, context);
  // The auth data's encoding depends on the content type, so the type is passed along.
  write(writer, auth, content.content_type());
  VESK_ASSIGN_OR_RETURN(SecretBytes tbm, std::move(writer).finish());
  return mac(membership_key, view_of(tbm));
}

}  // namespace

// --- content authentication ---

Result<SecretBytes> framed_content_tbs(WireFormat wire_format, const FramedContent& content,
                                       const GroupContext& context) {
  SecretTlsWriter writer;
  write_framed_content_tbs(writer, wire_format, content, context);
  return std::move(writer).finish();
}

Result<AuthenticatedContent> sign_content(WireFormat wire_format, FramedContent content, const GroupContext& context,
                                          SigningKeyRef signing_key) {
  // signature = SignWithLabel(., "FramedContentTBS", FramedContentTBS)
  VESK_ASSIGN_OR_RETURN(SecretBytes tbs, framed_content_tbs(wire_format, content, context));
  VESK_ASSIGN_OR_RETURN(Bytes signature, sign_with_label(signing_key, kFramedContentTbsLabel, view_of(tbs)));
  AuthenticatedContent result;
  result.wire_format = wire_format;
  // content is moved only here, after framed_content_tbs has read it; moving it earlier would sign
  // a moved-from value.
  result.content = std::move(content);
  result.auth.signature = std::move(signature);
  return result;
}

Status verify_content(const AuthenticatedContent& content, const GroupContext& context,
                      ByteView signature_public_key) {
  // The TBS uses the content's own wire format, so a signature made under one wire format fails
  // under another.
  VESK_ASSIGN_OR_RETURN(SecretBytes tbs, framed_content_tbs(content.wire_format, content.content, context));
  if (!verify_with_label(signature_public_key, kFramedContentTbsLabel, view_of(tbs), content.auth.signature)) {
    return CryptoError::Invalid;
  }
  return ok_status();
}

Result<ProposalRef> proposal_ref(const AuthenticatedContent& content) {
  if (content.content.content_type() != ContentType::Proposal) return CryptoError::Invalid;
  // The reference covers the whole encoded AuthenticatedContent, signature included.
  VESK_ASSIGN_OR_RETURN(Bytes encoded, tls_encode(content));
  return make_proposal_ref(encoded);
}

// --- PublicMessage ---

Result<PublicMessage> protect_public(const AuthenticatedContent& content, const GroupContext& context,
                                     ByteView membership_key) {
  if (content.wire_format != WireFormat::PublicMessage) return CryptoError::Invalid;
  // Application data is always sent encrypted.
  if (content.content.content_type() == ContentType::Application) return CryptoError::Invalid;
  PublicMessage message;
  message.content = content.content;
  message.auth = content.auth;
  // Other senders get no tag, and membership_tag stays default-constructed.
  if (content.content.sender.sender_type == SenderType::Member) {
    VESK_ASSIGN_OR_RETURN(message.membership_tag, membership_tag(content.content, content.auth, context,
                                                                 membership_key));
  }
  return message;
}

Result<AuthenticatedContent> unprotect_public(const PublicMessage& message, const GroupContext& context,
                                              ByteView membership_key) {
  if (message.content.content_type() == ContentType::Application) return CryptoError::Invalid;
  if (message.content.sender.sender_type == SenderType::Member) {
    VESK_ASSIGN_OR_RETURN(Bytes expected, membership_tag(message.content, message.auth, context, membership_key));
    // Tags of a different length are rejected before the constant-time comparison, which then runs
    // on equal sizes.
    if (expected.size() != message.membership_tag.size() ||
        !equal_constant_time(expected, message.membership_tag)) {
      return CryptoError::Invalid;
    }
  }
  AuthenticatedContent content;
  // Set to PublicMessage so that verify_content rebuilds the TBS with the wire format the message
  // came in.
  content.wire_format = WireFormat::PublicMessage;
  content.content = message.content;
  content.auth = message.auth;
  return content;
}

}  // namespace vesk_crypto::mls
