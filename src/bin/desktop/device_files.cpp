#include "bin/desktop/device_files.h"

#include <cstdint>
#include <filesystem>

#include "base/base64.h"
#include "bin/desktop/fd_io.h"
#include "bin/desktop/field_readers.h"
#include "bin/desktop/file_io.h"
#include "bin/desktop/path_text.h"
#include "bin/desktop/vault_file.h"

namespace vesk_crypto::host {
namespace {

std::string identity_label(std::string_view prefix, const RequestContext& context) {
  std::string label(prefix);
  label.append(context.installation).append("/").append(context.account).append("/").append(context.id);
  return label;
}

Bytes label_bytes(const std::string& label) { return to_bytes(as_bytes(label)); }

SecretBytes storage_key_copy(const RequestContext& context) { return secret_copy(context.storage_key.view()); }

// The directory that holds `path`, as text to open; "." for a bare name.
std::string directory_of(const std::string& path) {
  const std::string parent = std::filesystem::path(path).parent_path().string();
  return parent.empty() ? std::string(".") : parent;
}

}  // namespace

std::string device_label(const RequestContext& context) { return identity_label("vesk/mls/v1/", context); }

std::string recovery_label(const RequestContext& context) { return identity_label("vesk/recovery/v1/", context); }

std::string device_file_text(const RequestContext& context, std::string_view suffix) {
  std::string text = path_display_text(context.base_path);
  text.append(suffix);
  return text;
}

// The bytes go to a fresh temporary name in the same directory first and only
// a complete, synchronised file is linked under the final name, which must
// not exist yet. A failed write therefore leaves nothing that would block a
// later create or fail to open.
Status write_new_file_synced(const std::string& path, ByteView bytes) {
  std::string temporary = path + ".XXXXXX";
  const int fd = create_unique_file(temporary);
  if (fd < 0) return CryptoError::Unavailable;
  const bool written = write_all(fd, bytes) && full_sync(fd);
  close_file(fd);
  if (!written || !link_without_replacing(temporary, path)) {
    remove_name(temporary);
    return CryptoError::Unavailable;
  }
  // Both the new name and the removal of the temporary one are made lasting
  // by one directory synchronisation.
  remove_name(temporary);
  if (!sync_directory(directory_of(path))) {
    remove_name(path);
    return CryptoError::Unavailable;
  }
  return ok_status();
}

Result<client::RecoveryVault> open_vault(const RequestContext& context, bool create) {
  const std::string vault_file = device_file_text(context, ".sealed");
  if (create) {
    VESK_ASSIGN_OR_RETURN(client::RecoveryVault vault,
                          client::RecoveryVault::create(context.id, label_bytes(recovery_label(context))));
    VESK_ASSIGN_OR_RETURN(const Bytes sealed, vault.seal_vault(storage_key_copy(context)));
    // An existing file is found only here, after the new vault was sealed; it
    // is left untouched.
    VESK_TRY(write_new_file_synced(vault_file, sealed));
    return vault;
  }
  return restore_vault_file(vault_file, context.id, label_bytes(recovery_label(context)), storage_key_copy(context));
}

Result<client::RecoveryVault> restore_vault_file(const std::string& file_text, std::string id, Bytes label,
                                                 SecretBytes key) {
  const std::optional<std::uint64_t> size = file_size(file_text);
  if (!size) return CryptoError::Unavailable;
  // The bound is checked before anything is read.
  if (*size > client::RecoveryVault::kMaxSealedVault) return CryptoError::Invalid;
  Bytes sealed;
  if (!read_file(file_text, client::RecoveryVault::kMaxSealedVault, sealed)) return CryptoError::Unavailable;
  return client::RecoveryVault::restore(std::move(id), std::move(label), std::move(key), sealed);
}

Result<std::unique_ptr<durable::DeviceDatabase>> open_database(const RequestContext& context, bool create) {
  return durable::DeviceDatabase::open(device_file_text(context, ".sqlite"), device_label(context),
                                       storage_key_copy(context), create);
}

Result<Bytes> conversation_label(const RequestContext& context, const json::JsonValue& payload) {
  VESK_ASSIGN_OR_RETURN(const std::string conversation, string_field(payload, "conversation"));
  if (!is_lowercase_uuid(conversation)) return CryptoError::Invalid;
  std::string label = "vesk/";
  label.append(context.installation).append("/").append(conversation);
  return label_bytes(label);
}

Result<json::JsonValue> vault_description(std::string_view id, const client::RecoveryVault& vault) {
  VESK_ASSIGN_OR_RETURN(const Recipient recipient, vault.recipient());
  VESK_ASSIGN_OR_RETURN(const IdentityPin signer, vault.signing_identity());
  json::JsonValue description = json::JsonValue::empty_object();
  description.set("key_id", std::string(id));
  description.set("encryption_public_key", base64_value(recipient.public_key));
  description.set("signing_public_key", base64_value(signer.signing_key));
  return description;
}

}  // namespace vesk_crypto::host
