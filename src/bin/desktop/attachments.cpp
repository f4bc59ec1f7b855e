#include "bin/desktop/attachments.h"

#include <string>

#include "client/local_seal.h"
#include "bin/desktop/device_files.h"
#include "bin/desktop/field_readers.h"

namespace vesk_crypto::host {

namespace {

constexpr std::string_view kAttachmentLabel = "vesk/attachment/v1/";

// A public byte buffer that holds attachment content: wiped over its whole
// capacity when released.
class WipedOutput {
 public:
  explicit WipedOutput(Bytes bytes) : bytes_(std::move(bytes)) {}
  ~WipedOutput() { secure_wipe(bytes_.data(), bytes_.capacity()); }
  WipedOutput(const WipedOutput&) = delete;
  WipedOutput& operator=(const WipedOutput&) = delete;
  ByteView view() const { return bytes_; }

 private:
  Bytes bytes_;
};

// What both operations read before their key: the associated data of the
// payload's conversation and id, and the decoded "bytes".
struct AttachmentInput {
  Bytes associated_data;
  SecretBytes bytes;
};

Result<AttachmentInput> read_attachment_input(const RequestContext& context, const json::JsonValue& payload) {
  // The conversation must form a group id, although the id itself is not used.
  VESK_TRY(conversation_label(context, payload));
  const json::JsonValue& id = member_or_null(payload, "id");
  if (!id.is_string() || !is_lowercase_uuid(id.as_string())) return CryptoError::Invalid;
  VESK_ASSIGN_OR_RETURN(std::string conversation, string_field(payload, "conversation"));
  AttachmentInput input;
  input.associated_data = attachment_associated_data(context.installation, conversation, id.as_string());
  VESK_ASSIGN_OR_RETURN(input.bytes, base64_field(payload, "bytes", kMaxAttachmentBytes));
  return input;
}

json::JsonValue attachment_value(ByteView output, ByteView key) {
  json::JsonValue value = json::JsonValue::empty_object();
  value.set("bytes", base64_value(output));
  value.set("digest", json::JsonValue(sha256_hex(output)));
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
                                            const json::JsonValue& payload) {
  VESK_ASSIGN_OR_RETURN(AttachmentInput input, read_attachment_input(context, payload));
  VESK_ASSIGN_OR_RETURN(Key32 fresh_key, client::new_storage_key());
  const SecretBytes key = secret_copy(fresh_key.view());
  // seal_local wipes the key copy and the plaintext it is handed.
  VESK_ASSIGN_OR_RETURN(Bytes sealed, client::seal_local(key, input.associated_data, std::move(input.bytes)));
  const WipedOutput output(std::move(sealed));
  return attachment_value(output.view(), view_of(key));
}

Result<json::JsonValue> serve_decrypt_bytes(const RequestContext& context, durable::DeviceDatabase& /*database*/,
                                            const json::JsonValue& payload) {
  VESK_ASSIGN_OR_RETURN(AttachmentInput input, read_attachment_input(context, payload));
  VESK_ASSIGN_OR_RETURN(SecretBytes key, base64_field(payload, "key", 32));
  if (key.size() != 32) return CryptoError::Invalid;
  // The digest of the sealed input is checked before any opening is tried.
  const json::JsonValue& digest = member_or_null(payload, "digest");
  if (!digest.is_string() || digest.as_string() != sha256_hex(view_of(input.bytes))) return CryptoError::Invalid;
  VESK_ASSIGN_OR_RETURN(SecretBytes opened, client::open_local(key, input.associated_data, view_of(input.bytes)));
  return attachment_value(view_of(opened), view_of(key));
}

}  // namespace vesk_crypto::host
