// framing.cpp: codecs of the framing structures, content signing, and the
// protection of content as PublicMessage and PrivateMessage.
#include "mls/framing.h"

#include <algorithm>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/random.h"
#include "mls/crypto.h"

namespace vesk_crypto::mls {

namespace {

// The label is passed to sign_with_label and verify_with_label, which add the "MLS 1.0 " prefix.
// The bytes actually signed therefore begin with "MLS 1.0 FramedContentTBS".
constexpr std::string_view kFramedContentTbsLabel = "FramedContentTBS";

// Every value from Application up to Commit counts as known. Anything below or above that range is
// refused before a body is decoded with that layout.
bool known_content_type(std::uint8_t value) {
  return value >= static_cast<std::uint8_t>(ContentType::Application) &&
         value <= static_cast<std::uint8_t>(ContentType::Commit);
}

// Writes a structure that holds no secret into any writer: directly into a
// public writer, through a separate public encoding into a wiping one.
template <class Writer, class T>
void write_part(Writer& writer, const T& value) {
  // A public writer takes the structure's own write overload directly, with no copy.
  if constexpr (std::is_same_v<Writer, TlsWriter>) {
    write(writer, value);
  } else {
    // A wiping writer gets the part encoded into a temporary TlsWriter first, then copied in as
    // raw bytes. A failure of the part is passed on with fail(), so the outer writer's finish()
    // reports it instead of returning a truncated encoding.
    TlsWriter part;
    write(part, value);
    if (part.failed()) writer.fail();
    writer.write_raw(part.bytes());
  }
}

// A Sender is one type byte, followed by a uint32 for member (leaf index) and external (sender
// index). The two new-member types carry nothing more. An unknown type fails the writer rather
// than emitting an encoding the reader would refuse.
template <class Writer>
void write_sender(Writer& writer, const Sender& sender) {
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
void write_content_body(Writer& writer, const FramedContent& content) {
  // The variant alternative actually held picks the encoding, so the body always agrees with
  // content_type(). Application data is written as opaque<V> straight into the writer, so a
  // SecretTlsWriter keeps it out of any public buffer. Any body that is neither SecretBytes nor
  // Proposal reaches std::get<Commit>.
  if (const auto* data = std::get_if<SecretBytes>(&content.body)) {
    writer.write_opaque(view_of(*data));
  } else if (const auto* proposal = std::get_if<Proposal>(&content.body)) {
    write_part(writer, *proposal);
  } else {
    write_part(writer, std::get<Commit>(content.body));
  }
}

// The content type is supplied by the caller, from the FramedContent header or the PrivateMessage
// header. PrivateMessageContent carries no type of its own. A value outside the enumerators leaves
// the switch and fails the reader.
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
  reader.fail();
  return false;
}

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
  // Fields are written in the order of the FramedContent struct above. The type byte is derived
  // from the body, so the two cannot disagree.
  writer.write_opaque(content.group_id);
  writer.write_u64(content.epoch);
  write_sender(writer, content.sender);
  writer.write_opaque(content.authenticated_data);
  writer.write_u8(static_cast<std::uint8_t>(content.content_type()));
  write_content_body(writer, content);
}

// Only a commit carries a confirmation_tag. The read overload applies the same rule, so writer and
// reader agree on the layout for each content type.
template <class Writer>
void write_auth(Writer& writer, const FramedContentAuthData& auth, ContentType content_type) {
  writer.write_opaque(auth.signature);
  if (content_type == ContentType::Commit) writer.write_opaque(auth.confirmation_tag);
}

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
  // Version and wire format lead the signed bytes, so a signature made for PublicMessage does not
  // verify as PrivateMessage. Member and new_member_commit senders also bind the GroupContext,
  // which ties their signature to that group state.
  writer.write_u16(kProtocolVersionMls10);
  writer.write_u16(static_cast<std::uint16_t>(wire_format));
  write_framed_content(writer, content);
  const SenderType type = content.sender.sender_type;
  if (type == SenderType::Member || type == SenderType::NewMemberCommit) write_part(writer, context);
}

// struct {
//   FramedContentTBS content_tbs;
//   FramedContentAuthData auth;
// } AuthenticatedContentTBM;
// membership_tag = MAC(membership_key, AuthenticatedContentTBM)
Result<Bytes> membership_tag(const FramedContent& content, const FramedContentAuthData& auth,
                             const GroupContext& context, ByteView membership_key) {
  // The TBM is the PublicMessage TBS followed by the auth data. The membership tag therefore
  // covers the signature and, for commits, the confirmation tag as well.
  SecretTlsWriter writer;
  write_framed_content_tbs(writer, WireFormat::PublicMessage, content, context);
  write_auth(writer, auth, content.content_type());
  VESK_ASSIGN_OR_RETURN(SecretBytes tbm, std::move(writer).finish());
  return mac(membership_key, view_of(tbm));
}

// struct {
//     opaque group_id<V>;
//     uint64 epoch;
//     ContentType content_type;
//     opaque authenticated_data<V>;
// } PrivateContentAAD;
Result<Bytes> private_content_aad(const Bytes& group_id, std::uint64_t epoch, ContentType content_type,
                                  const Bytes& authenticated_data) {
  // The AEAD additional data for the content ciphertext. It binds the ciphertext to the header
  // fields that travel in clear in PrivateMessage: group, epoch, content type and authenticated
  // data.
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
  // The AEAD additional data for encrypted_sender_data. It holds the same header fields as
  // PrivateContentAAD, without authenticated_data.
  TlsWriter writer;
  writer.write_opaque(group_id);
  writer.write_u64(epoch);
  writer.write_u8(static_cast<std::uint8_t>(content_type));
  return std::move(writer).finish();
}

// The sample ties the sender-data key and nonce to the content ciphertext. For example, a 50-byte
// ciphertext yields its first 32 bytes, and a 20-byte one yields all 20.
ByteView ciphertext_sample(ByteView ciphertext) {
  // ciphertext_sample = ciphertext[0..KDF.Nh-1]; the whole ciphertext when shorter.
  return ciphertext.first(std::min(ciphertext.size(), kHashSize));
}

// Callers check this before guarded_nonce, which indexes the first kReuseGuardSize nonce bytes,
// and before any AEAD call. A wrong-sized ratchet key is refused as Invalid rather than passed on.
bool key_sizes_fit(const RatchetKey& key) {
  return key.key.size() == kAeadKeySize && key.nonce.size() == kAeadNonceSize;
}

// The per-message nonce: the ratchet nonce with the reuse guard XORed into its
// first four bytes.
SecretBytes guarded_nonce(const SecretBytes& nonce, const ReuseGuard& reuse_guard) {
  // The ratchet nonce itself stays unchanged; only the copy is altered. For example, a nonce
  // starting 10 20 30 40 (hex) with guard 01 02 03 04 becomes 11 22 33 44, and the remaining eight
  // bytes are kept.
  SecretBytes result = nonce;
  for (std::size_t i = 0; i < kReuseGuardSize; ++i) result[i] ^= reuse_guard[i];
  return result;
}

// Every byte is ORed in, rather than stopping at the first nonzero one, so the time taken does not
// reveal where the padding is nonzero. Empty input counts as all zero.
bool all_zero(ByteView bytes) {
  std::uint8_t seen = 0;
  for (std::uint8_t byte : bytes) seen |= byte;
  return seen == 0;
}

}  // namespace

// --- codecs ---

void write(TlsWriter& writer, const Sender& sender) { write_sender(writer, sender); }

// The sender is reset before it is filled, so no index from an earlier value survives a change of
// type. An unknown type byte fails the reader and returns false.
bool read(TlsReader& reader, Sender& sender) {
  std::uint8_t type = 0;
  if (!reader.read_u8(type)) return false;
  sender = Sender{};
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
void write(SecretTlsWriter& writer, const FramedContent& content) { write_framed_content(writer, content); }

// The header is read field by field. The type byte is checked before the body because the body's
// layout depends on it.
bool read(TlsReader& reader, FramedContent& content) {
  std::uint8_t type = 0;
  if (!reader.read_opaque(content.group_id) || !reader.read_u64(content.epoch) || !read(reader, content.sender) ||
      !reader.read_opaque(content.authenticated_data) || !reader.read_u8(type)) {
    return false;
  }
  if (!known_content_type(type)) {
    reader.fail();
    return false;
  }
  return read_content_body(reader, static_cast<ContentType>(type), content);
}

void write(TlsWriter& writer, const FramedContentAuthData& auth, ContentType content_type) {
  write_auth(writer, auth, content_type);
}

// The tag is cleared first, so a reused auth object read for a non-commit cannot keep a stale
// confirmation_tag.
bool read(TlsReader& reader, FramedContentAuthData& auth, ContentType content_type) {
  if (!reader.read_opaque(auth.signature)) return false;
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
  // This encoding (wire format, content, auth) is the exact input that proposal_ref hashes.
  writer.write_u16(static_cast<std::uint16_t>(content.wire_format));
  write(writer, content.content);
  write(writer, content.auth, content.content.content_type());
}

// The content is read before the auth because the auth layout depends on the decoded content type.
bool read(TlsReader& reader, AuthenticatedContent& content) {
  std::uint16_t wire_format = 0;
  if (!reader.read_u16(wire_format) || !read(reader, content.content)) return false;
  content.wire_format = static_cast<WireFormat>(wire_format);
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
  // The membership tag follows only for member senders. The read overload below clears it for
  // every other sender type.
  write(writer, message.content);
  write(writer, message.auth, message.content.content_type());
  if (message.content.sender.sender_type == SenderType::Member) writer.write_opaque(message.membership_tag);
}

bool read(TlsReader& reader, PublicMessage& message) {
  if (!read(reader, message.content) || !read(reader, message.auth, message.content.content_type())) return false;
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
  // group_id, epoch, content_type and authenticated_data are the same fields that
  // private_content_aad and sender_data_aad bind.
  writer.write_opaque(message.group_id);
  writer.write_u64(message.epoch);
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
  // Only a known type reaches this point, so decrypt_content can pass it to read_content_body as
  // it stands.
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
  // The reuse guard goes out as four raw bytes with no length prefix, so an encoded SenderData is
  // always 12 bytes.
  writer.write_u32(sender_data.leaf_index.value);
  writer.write_u32(sender_data.generation);
  writer.write_raw(sender_data.reuse_guard);
}

// read_raw yields a view into the reader's input. The copy moves the guard into the fixed array
// before that input can go away.
bool read(TlsReader& reader, SenderData& sender_data) {
  ByteView guard;
  if (!reader.read_u32(sender_data.leaf_index.value) || !reader.read_u32(sender_data.generation) ||
      !reader.read_raw(kReuseGuardSize, guard)) {
    return false;
  }
  std::copy(guard.begin(), guard.end(), sender_data.reuse_guard.begin());
  return true;
}

// struct {
//     ProtocolVersion version = mls10;
//     WireFormat wire_format;
//     select (MLSMessage.wire_format) { ... };
// } MLSMessage;
void write(TlsWriter& writer, const MLSMessage& message) {
  // The wire format is derived from the body alternative held. std::visit then calls the write
  // overload of that alternative, so header and body always match.
  writer.write_u16(kProtocolVersionMls10);
  writer.write_u16(static_cast<std::uint16_t>(message.wire_format()));
  std::visit([&](const auto& body) { write(writer, body); }, message.body);
}

namespace {

template <class T>
bool read_message_body(TlsReader& reader, MLSMessage& message) {
  // A body that fails to decode also fails the reader, even when the body's own read returned
  // false without doing so. message.body is replaced only on success.
  T body{};
  if (!read(reader, body)) {
    reader.fail();
    return false;
  }
  message.body = std::move(body);
  return true;
}

}  // namespace

// The version is checked first, then the wire format selects the body type. An unknown wire format
// fails the reader.
bool read(TlsReader& reader, MLSMessage& message) {
  std::uint16_t version = 0;
  std::uint16_t wire_format = 0;
  if (!reader.read_u16(version) || !reader.read_u16(wire_format)) return false;
  // Only mls10 is spoken; another version may lay out its messages differently.
  if (version != kProtocolVersionMls10) {
    reader.fail();
    return false;
  }
  switch (static_cast<WireFormat>(wire_format)) {
    case WireFormat::PublicMessage:
      return read_message_body<PublicMessage>(reader, message);
    case WireFormat::PrivateMessage:
      return read_message_body<PrivateMessage>(reader, message);
    case WireFormat::Welcome:
      return read_message_body<Welcome>(reader, message);
    case WireFormat::GroupInfo:
      return read_message_body<GroupInfo>(reader, message);
    case WireFormat::KeyPackage:
      return read_message_body<KeyPackage>(reader, message);
  }
  reader.fail();
  return false;
}

// --- content authentication ---

Result<SecretBytes> framed_content_tbs(WireFormat wire_format, const FramedContent& content,
                                       const GroupContext& context) {
  // sign_content and verify_content both build their input here, so signer and verifier hash
  // identical bytes for the same content, wire format and context.
  SecretTlsWriter writer;
  write_framed_content_tbs(writer, wire_format, content, context);
  return std::move(writer).finish();
}

// The content is taken by value and moved into the result. Only the signature is filled in;
// confirmation_tag stays empty.
Result<AuthenticatedContent> sign_content(WireFormat wire_format, FramedContent content, const GroupContext& context,
                                          SigningKeyRef signing_key) {
  // signature = SignWithLabel(., "FramedContentTBS", FramedContentTBS)
  VESK_ASSIGN_OR_RETURN(SecretBytes tbs, framed_content_tbs(wire_format, content, context));
  VESK_ASSIGN_OR_RETURN(Bytes signature, sign_with_label(signing_key, kFramedContentTbsLabel, view_of(tbs)));
  AuthenticatedContent result;
  result.wire_format = wire_format;
  result.content = std::move(content);
  result.auth.signature = std::move(signature);
  return result;
}

// The TBS is rebuilt from the content's recorded wire format and the supplied context. A differing
// epoch, sender, context or wire format makes the signature fail as Invalid.
Status verify_content(const AuthenticatedContent& content, const GroupContext& context,
                      ByteView signature_public_key) {
  VESK_ASSIGN_OR_RETURN(SecretBytes tbs, framed_content_tbs(content.wire_format, content.content, context));
  if (!verify_with_label(signature_public_key, kFramedContentTbsLabel, view_of(tbs), content.auth.signature)) {
    return CryptoError::Invalid;
  }
  return ok_status();
}

// Only proposals have a reference. The hash covers the whole AuthenticatedContent encoding,
// including wire format and signature, so a re-signed proposal gets a different ref.
Result<ProposalRef> proposal_ref(const AuthenticatedContent& content) {
  if (content.content.content_type() != ContentType::Proposal) return CryptoError::Invalid;
  VESK_ASSIGN_OR_RETURN(Bytes encoded, tls_encode(content));
  return make_proposal_ref(encoded);
}

// --- PublicMessage ---

Result<PublicMessage> protect_public(const AuthenticatedContent& content, const GroupContext& context,
                                     ByteView membership_key) {
  // The signature already covers the wire format, so content signed for another format would never
  // verify inside a PublicMessage.
  if (content.wire_format != WireFormat::PublicMessage) return CryptoError::Invalid;
  // Application data is always sent encrypted.
  if (content.content.content_type() == ContentType::Application) return CryptoError::Invalid;
  PublicMessage message;
  message.content = content.content;
  message.auth = content.auth;
  // Only member senders hold the membership key, so only they get a tag. For other senders
  // membership_key is not used.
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
    // The tag is recomputed over the received content and auth and compared in constant time; a
    // missing or wrong tag yields Invalid. The signature is not checked here and is left to
    // verify_content.
    VESK_ASSIGN_OR_RETURN(Bytes expected, membership_tag(message.content, message.auth, context, membership_key));
    if (expected.size() != message.membership_tag.size() ||
        !equal_constant_time(expected, message.membership_tag)) {
      return CryptoError::Invalid;
    }
  }
  AuthenticatedContent content;
  content.wire_format = WireFormat::PublicMessage;
  content.content = message.content;
  content.auth = message.auth;
  return content;
}

// --- PrivateMessage ---

Result<SecretBytes> sender_data_key(ByteView sender_data_secret, ByteView ciphertext) {
  // The key, and the nonce below, are derived from the ciphertext sample. The content must
  // therefore be sealed before its sender data can be encrypted, and the receiver must hold the
  // full ciphertext before it can decrypt the sender.
  return expand_with_label(sender_data_secret, "key", ciphertext_sample(ciphertext), kAeadKeySize);
}

Result<SecretBytes> sender_data_nonce(ByteView sender_data_secret, ByteView ciphertext) {
  return expand_with_label(sender_data_secret, "nonce", ciphertext_sample(ciphertext), kAeadNonceSize);
}

// The padding argument is a count of zero bytes appended to the plaintext. decrypt_content refuses
// any padding byte that is not zero.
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
  write_auth(plaintext_writer, content.auth, content_type);
  VESK_ASSIGN_OR_RETURN(SecretBytes plaintext, std::move(plaintext_writer).finish());
  // For example, a 40-byte body-plus-auth encoding with padding 8 becomes 48 bytes, the last 8 of
  // them zero.
  plaintext.resize(plaintext.size() + padding, 0);

  PrivateMessage message;
  message.group_id = framed.group_id;
  message.epoch = framed.epoch;
  message.content_type = content_type;
  message.authenticated_data = framed.authenticated_data;

  VESK_ASSIGN_OR_RETURN(Bytes content_aad,
                        private_content_aad(message.group_id, message.epoch, content_type, message.authenticated_data));
  // The guard is XORed into the nonce, so two messages sealed with the same ratchet key but
  // different guards use different nonces.
  const SecretBytes nonce = guarded_nonce(key.nonce, reuse_guard);
  VESK_ASSIGN_OR_RETURN(message.ciphertext,
                        aead_seal(view_of(key.key), view_of(nonce), content_aad, view_of(plaintext)));

  // The generation is taken from the ratchet key, so the receiver's key source is asked for
  // exactly the key used here.
  const SenderData sender_data{framed.sender.leaf_index, key.generation, reuse_guard};
  VESK_ASSIGN_OR_RETURN(Bytes sender_data_bytes, tls_encode(sender_data));
  // These derivations must come after the content seal, since both read message.ciphertext.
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
  // A failure of the random source is returned as the error and nothing is encrypted. This
  // overload never adds padding.
  VESK_TRY(random_fill(reuse_guard.data(), reuse_guard.size()));
  return protect_private(content, sender_data_secret, key, reuse_guard, 0);
}

// Decrypting the sender data first yields the leaf index and generation needed to pick the ratchet
// key for the content.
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
  // A key for another generation, or one with the wrong sizes, is refused before any decryption is
  // attempted.
  if (key.generation != sender_data.generation || !key_sizes_fit(key)) return CryptoError::Invalid;
  VESK_ASSIGN_OR_RETURN(Bytes content_aad, private_content_aad(message.group_id, message.epoch, message.content_type,
                                                               message.authenticated_data));
  const SecretBytes nonce = guarded_nonce(key.nonce, sender_data.reuse_guard);
  VESK_ASSIGN_OR_RETURN(SecretBytes plaintext,
                        aead_open(view_of(key.key), view_of(nonce), content_aad, message.ciphertext));

  AuthenticatedContent result;
  result.wire_format = WireFormat::PrivateMessage;
  FramedContent& content = result.content;
  content.group_id = message.group_id;
  content.epoch = message.epoch;
  // The sender is always rebuilt as a member from the decrypted leaf index. The other header
  // fields come from the message, matching what the AAD authenticated.
  content.sender = Sender::member(sender_data.leaf_index);
  content.authenticated_data = message.authenticated_data;

  // The receiver decodes the content and the auth field; the padding is every
  // remaining octet and MUST be all zero bytes, otherwise the message is
  // malformed.
  TlsReader reader(view_of(plaintext));
  // reader.failed() catches a failure recorded by a nested read even where the call itself
  // returned true.
  if (!read_content_body(reader, message.content_type, content) ||
      !read(reader, result.auth, message.content_type) || reader.failed()) {
    return CryptoError::Invalid;
  }
  ByteView padding;
  // Every remaining byte is padding and must be zero. Zero remaining bytes, meaning no padding, is
  // accepted.
  if (!reader.read_raw(reader.remaining(), padding) || !all_zero(padding)) return CryptoError::Invalid;
  return result;
}

// The order is sender data, then the caller's key source, then the content. The key source sees
// only the values that the sender-data AEAD authenticated. Signature verification is not done
// here.
Result<AuthenticatedContent> unprotect_private(const PrivateMessage& message, ByteView sender_data_secret,
                                               const MessageKeySource& key_source) {
  VESK_ASSIGN_OR_RETURN(SenderData sender_data, decrypt_sender_data(message, sender_data_secret));
  VESK_ASSIGN_OR_RETURN(RatchetKey key, key_source(sender_data.leaf_index, message.content_type,
                                                   sender_data.generation));
  return decrypt_content(message, sender_data, key);
}

}  // namespace vesk_crypto::mls
