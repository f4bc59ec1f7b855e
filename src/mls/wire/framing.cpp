/*
 * Encodes and decodes the MLS framing structures (sender, framed content, auth data, public and
 * private messages, sender data) to and from the TLS wire format. The content body is chosen by
 * the variant held in FramedContent, and its writer is a template shared by TlsWriter and
 * SecretTlsWriter, so application data can be written into a wiping buffer. Readers return false
 * on failure and mark the reader failed themselves when a decoded tag has no arm. The auth data's
 * layout depends on the content type, so a FramedContent must be decoded before the auth data that
 * follows it.
 */
#include "mls/wire/framing.h"

#include <utility>

namespace vesk_crypto::mls {

namespace {

// The range test relies on the three content types being contiguous. With content_type() mapping
// variant index 0..2 to values 1..3, a byte of 0 or 4 is refused.
bool known_content_type(std::uint8_t value) {
  return value >= static_cast<std::uint8_t>(ContentType::Application) &&
         value <= static_cast<std::uint8_t>(ContentType::Commit);
}

template <class Writer>
void write_sender(Writer& writer, const Sender& sender) {
  // The type byte goes first. Only the index that belongs to that type follows, so a member's
  // sender_index and an external sender's leaf_index are never written.
  writer.write_u8(static_cast<std::uint8_t>(sender.sender_type));
  switch (sender.sender_type) {
    case SenderType::Member:
      writer.write_u32(sender.leaf_index.value);
      break;
    case SenderType::External:
      writer.write_u32(sender.sender_index);
      break;
    case SenderType::NewMemberProposal:
    case SenderType::NewMemberCommit:
      break;
    // A sender_type with no enumerator has no encoding, so the writer is marked failed rather than
    // emitting a tag that read() would refuse.
    default:
      writer.fail();
      break;
  }
}

// The content selected by content_type, as it appears in FramedContent and in
// PrivateMessageContent:
//   case application: opaque application_data<V>;
//   case proposal:    Proposal proposal;
//   case commit:      Commit commit;
template <class Writer>
void write_any_content_body(Writer& writer, const FramedContent& content) {
  // Alternatives are tested in variant order. The final branch can take Commit unchecked because
  // it is the only alternative left.
  if (const auto* data = std::get_if<SecretBytes>(&content.body)) {
    // view_of hands the writer a byte view of the secret application data, written as opaque<V>.
    writer.write_opaque(view_of(*data));
  } else if (const auto* proposal = std::get_if<Proposal>(&content.body)) {
    write_part(writer, *proposal);
  } else {
    write_part(writer, std::get<Commit>(content.body));
  }
}

}  // namespace

// Each arm decodes into a local and moves it into content.body only on success, so a failed read
// leaves the previous body in place. read(FramedContent) calls this after it has checked the type
// byte.
bool read_content_body(TlsReader& reader, ContentType content_type, FramedContent& content) {
  switch (content_type) {
    case ContentType::Application: {
      SecretBytes data;
      if (!reader.read_opaque(data)) return false;
      content.body = std::move(data);
      return true;
    }
    case ContentType::Proposal: {
      Proposal proposal;
      if (!read(reader, proposal)) return false;
      content.body = std::move(proposal);
      return true;
    }
    case ContentType::Commit: {
      Commit commit;
      if (!read(reader, commit)) return false;
      content.body = std::move(commit);
      return true;
    }
  }
  // Reached only for a ContentType value outside the three arms.
  reader.fail();
  return false;
}

namespace {

// struct {
//     opaque group_id<V>;
//     uint64 epoch;
//     Sender sender;
//     opaque authenticated_data<V>;
//     ContentType content_type;
//     select (FramedContent.content_type) { ... };
// } FramedContent;
template <class Writer>
void write_framed_content(Writer& writer, const FramedContent& content) {
  writer.write_opaque(content.group_id);
  writer.write_u64(content.epoch);
  write_sender(writer, content.sender);
  writer.write_opaque(content.authenticated_data);
  // The type is taken from the body's variant index, so the encoded content_type always matches
  // the body written next.
  writer.write_u8(static_cast<std::uint8_t>(content.content_type()));
  write_any_content_body(writer, content);
}

template <class Writer>
void write_auth(Writer& writer, const FramedContentAuthData& auth, ContentType content_type) {
  writer.write_opaque(auth.signature);
  // Only commits carry a confirmation tag. For any other content the tag field is not written even
  // if it is non-empty.
  if (content_type == ContentType::Commit) writer.write_opaque(auth.confirmation_tag);
}

}  // namespace

// --- codecs ---

void write(TlsWriter& writer, const Sender& sender) { write_sender(writer, sender); }

bool read(TlsReader& reader, Sender& sender) {
  std::uint8_t type = 0;
  if (!reader.read_u8(type)) return false;
  // Resetting first means fields from an earlier decode do not linger. For example, a stale
  // sender_index would otherwise make two equal Members compare unequal under operator==.
  sender = Sender{};
  // The cast can yield a value with no enumerator; the switch then falls through to the failure
  // below.
  sender.sender_type = static_cast<SenderType>(type);
  switch (sender.sender_type) {
    case SenderType::Member:
      return reader.read_u32(sender.leaf_index.value);
    case SenderType::External:
      return reader.read_u32(sender.sender_index);
    case SenderType::NewMemberProposal:
    case SenderType::NewMemberCommit:
      return true;
  }
  reader.fail();
  return false;
}

void write(TlsWriter& writer, const FramedContent& content) { write_framed_content(writer, content); }
// This overload lets a FramedContent that carries application data be encoded into a wiping
// buffer.
void write(SecretTlsWriter& writer, const FramedContent& content) { write_framed_content(writer, content); }

// Fields are read straight into content in wire order, so on failure content may be left partly
// overwritten.
bool read(TlsReader& reader, FramedContent& content) {
  std::uint8_t type = 0;
  if (!reader.read_opaque(content.group_id) || !reader.read_u64(content.epoch) || !read(reader, content.sender) ||
      !reader.read_opaque(content.authenticated_data) || !reader.read_u8(type)) {
    return false;
  }
  // Checked before the cast, so read_content_body only ever sees one of the three types.
  if (!known_content_type(type)) {
    reader.fail();
    return false;
  }
  return read_content_body(reader, static_cast<ContentType>(type), content);
}

void write(TlsWriter& writer, const FramedContentAuthData& auth, ContentType content_type) {
  write_auth(writer, auth, content_type);
}

bool read(TlsReader& reader, FramedContentAuthData& auth, ContentType content_type) {
  if (!reader.read_opaque(auth.signature)) return false;
  // Cleared so that a non-commit decode does not keep a tag left over from an earlier value.
  auth.confirmation_tag.clear();
  if (content_type == ContentType::Commit) return reader.read_opaque(auth.confirmation_tag);
  return true;
}

// struct {
//     WireFormat wire_format;
//     FramedContent content;
//     FramedContentAuthData auth;
// } AuthenticatedContent;
void write(TlsWriter& writer, const AuthenticatedContent& content) {
  // The wire format is a u16 that precedes the content, as in the struct above.
  writer.write_u16(static_cast<std::uint16_t>(content.wire_format));
  write(writer, content.content);
  write(writer, content.auth, content.content.content_type());
}

bool read(TlsReader& reader, AuthenticatedContent& content) {
  std::uint16_t wire_format = 0;
  if (!reader.read_u16(wire_format) || !read(reader, content.content)) return false;
  content.wire_format = static_cast<WireFormat>(wire_format);
  // The auth data is read last because its layout depends on the content type just decoded.
  return read(reader, content.auth, content.content.content_type());
}

// struct {
//     FramedContent content;
//     FramedContentAuthData auth;
//     select (PublicMessage.content.sender.sender_type) {
//         case member: MAC membership_tag;
//         case external: case new_member_commit: case new_member_proposal: struct{};
//     };
// } PublicMessage;
void write(TlsWriter& writer, const PublicMessage& message) {
  write(writer, message.content);
  write(writer, message.auth, message.content.content_type());
  // The membership tag exists only for member senders. For External and NewMember senders nothing
  // follows the auth data.
  if (message.content.sender.sender_type == SenderType::Member) writer.write_opaque(message.membership_tag);
}

bool read(TlsReader& reader, PublicMessage& message) {
  if (!read(reader, message.content) || !read(reader, message.auth, message.content.content_type())) return false;
  // Cleared so that a non-member message decodes with an empty tag.
  message.membership_tag.clear();
  if (message.content.sender.sender_type == SenderType::Member) return reader.read_opaque(message.membership_tag);
  return true;
}

// struct {
//     opaque group_id<V>;
//     uint64 epoch;
//     ContentType content_type;
//     opaque authenticated_data<V>;
//     opaque encrypted_sender_data<V>;
//     opaque ciphertext<V>;
// } PrivateMessage;
void write(TlsWriter& writer, const PrivateMessage& message) {
  writer.write_opaque(message.group_id);
  writer.write_u64(message.epoch);
  // Here content_type comes before authenticated_data, unlike in FramedContent, where it follows
  // the sender and authenticated data.
  writer.write_u8(static_cast<std::uint8_t>(message.content_type));
  writer.write_opaque(message.authenticated_data);
  writer.write_opaque(message.encrypted_sender_data);
  writer.write_opaque(message.ciphertext);
}

bool read(TlsReader& reader, PrivateMessage& message) {
  std::uint8_t type = 0;
  if (!reader.read_opaque(message.group_id) || !reader.read_u64(message.epoch) || !reader.read_u8(type)) {
    return false;
  }
  // The content type selects the plaintext layout; an unknown one can never
  // be decrypted into content.
  if (!known_content_type(type)) {
    reader.fail();
    return false;
  }
  // The cast is safe only because known_content_type has already bounded the byte.
  message.content_type = static_cast<ContentType>(type);
  return reader.read_opaque(message.authenticated_data) && reader.read_opaque(message.encrypted_sender_data) &&
         reader.read_opaque(message.ciphertext);
}

// struct {
//     uint32 leaf_index;
//     uint32 generation;
//     opaque reuse_guard[4];
// } SenderData;
void write(TlsWriter& writer, const SenderData& sender_data) {
  writer.write_u32(sender_data.leaf_index.value);
  writer.write_u32(sender_data.generation);
  // The reuse guard has a fixed size of four bytes, so it is written raw with no length prefix.
  writer.write_raw(sender_data.reuse_guard);
}

bool read(TlsReader& reader, SenderData& sender_data) {
  ByteView guard;
  if (!reader.read_u32(sender_data.leaf_index.value) || !reader.read_u32(sender_data.generation) ||
      !reader.read_raw(kReuseGuardSize, guard)) {
    return false;
  }
  std::copy(guard.begin(), guard.end(), sender_data.reuse_guard.begin());
  return true;
}

// Writes the body only, with no group, epoch or sender header, as it begins the plaintext of a
// private message.
void write_content_body(SecretTlsWriter& writer, const FramedContent& content) {
  write_any_content_body(writer, content);
}

// This is the secret-writer twin of the auth codec, sharing the same commit-only confirmation tag
// rule.
void write(SecretTlsWriter& writer, const FramedContentAuthData& auth, ContentType content_type) {
  write_auth(writer, auth, content_type);
}

}  // namespace vesk_crypto::mls
