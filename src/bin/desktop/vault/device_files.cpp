#include "bin/desktop/vault/device_files.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>

#include "base/base64.h"
#include "base/file_sync.h"
#include "base/new_files.h"
#include "bin/desktop/request/fd_io.h"
#include "bin/desktop/request/field_readers.h"
#include "bin/desktop/request/file_io.h"
#include "bin/desktop/request/path_text.h"
#include "delivery/identity_label.h"

namespace vesk_crypto::host {
namespace {

Bytes label_bytes(const std::string& label) { return to_bytes(as_bytes(label)); }

SecretBytes storage_key_copy(const RequestContext& context) { return secret_copy(context.storage_key.view()); }

}  // namespace

std::string device_label(const RequestContext& context) {
  return delivery::make_identity_label("mls", context.installation, context.account, context.id);
}

std::string recovery_label(const RequestContext& context) {
  return delivery::make_identity_label("recovery", context.installation, context.account, context.id);
}

std::string device_file_text(const RequestContext& context, std::string_view suffix) {
  std::string text = path_display_text(context.base_path);
  text.append(suffix);
  return text;
}

namespace {

// Writes and synchronises all of `bytes` to `fd`.
bool write_synced(int fd, ByteView bytes) { return write_all(fd, bytes) && full_sync(fd); }

// Makes the new name and its file lasting, with the removals of stale
// temporaries made before the write; a name that cannot be made lasting is
// taken back.
Status finish_new_name(const std::string& path) {
  if (sync_directory(directory_of(path))) return ok_status();
  remove_name(path);
  return CryptoError::Unavailable;
}

// Where the system offers no unnamed file, or cannot link one: a fresh
// temporary name in the same directory, locked while this write uses it (so
// that another write's clean-up leaves it alone), linked under the final
// name once whole and removed before the descriptor lets go of its lock.
Status write_through_temporary(const std::string& path, ByteView bytes) {
  std::string temporary;
  const int fd = create_locked_temporary(path, temporary);
  if (fd < 0) return CryptoError::Unavailable;
  const bool linked = write_synced(fd, bytes) && link_without_replacing(temporary, path);
  remove_name(temporary);
  close_file(fd);
  if (!linked) return CryptoError::Unavailable;
  return finish_new_name(path);
}

}  // namespace

// The bytes go to an unnamed file in the same directory, and only a
// complete, synchronised file is linked under the final name, which must not
// exist yet. A failed write, or a program killed while writing, therefore
// leaves nothing behind, or at most a temporary name (where no unnamed file
// could be used), which the next request that reads or writes the file
// removes.
//
// Such names go first, at every write, refused or not, as at every read
// (restore_vault_file): the two ways every request reaches the vault file.
// A write killed between linking the file and removing its temporary name
// left a second name of the vault. Only abandoned temporaries of this user
// go (new_files.h); a running write's are locked.
Status write_new_file_synced(const std::string& path, ByteView bytes) {
  remove_stale_temporaries(path);
  const int fd = open_unnamed_file(directory_of(path));
  if (fd < 0) return write_through_temporary(path, bytes);
  if (!write_synced(fd, bytes)) {
    close_file(fd);
    return CryptoError::Unavailable;
  }
  if (!link_unnamed_file(fd, path)) {
    const bool exists = errno == EEXIST;
    close_file(fd);
    // An existing file is left untouched; an unnamed file that cannot be
    // linked (no /proc) is written again under a temporary name.
    if (exists) return CryptoError::Unavailable;
    return write_through_temporary(path, bytes);
  }
  close_file(fd);
  return finish_new_name(path);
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
  remove_stale_temporaries(file_text);  // as at every write (write_new_file_synced)
  Bytes sealed;
  switch (read_regular_file(file_text, client::RecoveryVault::kMaxSealedVault, sealed)) {
    case ReadOutcome::Read:
      return client::RecoveryVault::restore(std::move(id), std::move(label), std::move(key), sealed);
    case ReadOutcome::TooLarge:
      return CryptoError::Invalid;  // the bound is checked before anything is read
    case ReadOutcome::Unreachable:
    case ReadOutcome::Failed:
      break;
  }
  return CryptoError::Unavailable;
}

Result<std::unique_ptr<durable::DeviceDatabase>> open_database(const RequestContext& context, bool create) {
  return durable::DeviceDatabase::open(device_file_text(context, ".sqlite"), device_label(context),
                                       storage_key_copy(context), create);
}

Result<std::unique_ptr<durable::DeviceDatabase>> create_database(const RequestContext& context,
                                                                 durable::DatabaseReservation& reservation) {
  return durable::DeviceDatabase::create(reservation, device_label(context), storage_key_copy(context));
}

Result<Bytes> conversation_label(const RequestContext& context, json::JsonView payload) {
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
