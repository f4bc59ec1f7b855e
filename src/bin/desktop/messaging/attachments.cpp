#include "bin/desktop/messaging/attachments.h"

#include <optional>
#include <string>

#include "base/seal.h"
#include "bin/desktop/vault/device_files.h"
#include "bin/desktop/request/field_readers.h"
#include "client/local_seal.h"

namespace vesk_crypto::host {

namespace {

constexpr std::string_view kAttachmentLabel = "vesk/attachment/v1/";

// What both operations read before their key: the associated data of the
// payload's conversation and id, and the decoded "bytes" at `before` in a
// wiping buffer with `after` more bytes behind them.
struct AttachmentInput {
  Bytes associated_data;
  SecretBytes bytes;
};

Result<AttachmentInput> read_attachment_input(const RequestContext& context, JsonView payload, std::size_t before,
                                              std::size_t after) {
  // The conversation must form a group id, although the id itself is not used.
  VESK_TRY(conversation_label(context, payload));
  const std::optional<std::string_view> id = payload.member("id").string();
  if (!id || !is_lowercase_uuid(*id)) return CryptoError::Invalid;
  VESK_ASSIGN_OR_RETURN(std::string conversation, string_field(payload, "conversation"));
  AttachmentInput input;
  input.associated_data = attachment_associated_data(context.installation, conversation, *id);
  VESK_ASSIGN_OR_RETURN(input.bytes, content_base64_field(payload, "bytes", kMaxAttachmentBytes, before, after));
  return input;
}

// The output is content, not a key: the table encoder writes it. The key goes
// through the constant-time encoder.
json::JsonValue attachment_value(ByteView output, ByteView key) {
  json::JsonValue value = json::JsonValue::empty_object();
  value.set("bytes", public_base64_value(output));
  value.set("digest", json::JsonValue::escape_free(sha256_hex(output)));
  value.set("key", base64_value(key));
  return value;
}

}  // namespace

Bytes attachment_associated_data(std::string_view installation, std::string_view conversation,
                                 std::string_view attachment_id) {
  std::string content;
  content.append(installation).append("/").append(conversation).append("/").append(attachment_id);
  return labeled(kAttachmentLabel, as_bytes(content));
}

Result<json::JsonValue> serve_encrypt_bytes(const RequestContext& context, durable::DeviceDatabase& /*database*/,
                                            JsonView payload) {
  // The bytes are decoded between the room for the nonce and the tag and
  // sealed where they lie: the buffer becomes the sealed attachment.
  VESK_ASSIGN_OR_RETURN(AttachmentInput input, read_attachment_input(context, payload, kSealNonceSize, kSealTagSize));
  VESK_ASSIGN_OR_RETURN(const Key32 key, client::new_storage_key());
  VESK_TRY(seal_in_place(key, input.associated_data, input.bytes));
  return attachment_value(view_of(input.bytes), key.view());
}

Result<json::JsonValue> serve_decrypt_bytes(const RequestContext& context, durable::DeviceDatabase& /*database*/,
                                            JsonView payload) {
  VESK_ASSIGN_OR_RETURN(AttachmentInput input, read_attachment_input(context, payload, 0, 0));
  VESK_ASSIGN_OR_RETURN(const SecretBytes given_key, base64_field(payload, "key", 32));
  Key32 key;
  if (!Key32::from_view(view_of(given_key), key)) return CryptoError::Invalid;
  // The digest of the sealed input is checked before any opening is tried.
  const std::optional<std::string_view> digest = payload.member("digest").string();
  if (!digest || *digest != sha256_hex(view_of(input.bytes))) return CryptoError::Invalid;
  // Opened where it lies: the attachment is the middle of the buffer.
  VESK_TRY(open_in_place(key, input.associated_data, input.bytes));
  const ByteView opened = view_of(input.bytes).subspan(kSealNonceSize, input.bytes.size() - kSealOverhead);
  return attachment_value(opened, view_of(given_key));
}

}  // namespace vesk_crypto::host
