// Per-device files and labels: the names of a device's two files under the
// root directory (the sealed recovery vault "<stem>.sealed" and the device
// database "<stem>.sqlite", stem = installation.account.id), the identity
// labels of the vault and of the messaging device, the group id of a
// conversation, the create-new synchronised write of the vault file, and the
// openers every method uses. Nothing here keeps state: each opener builds a
// fresh object for the current request.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"
#include "bin/desktop/request/request_context.h"
#include "client/recovery_vault.h"
#include "durable/device_database.h"
#include "json/value.h"

namespace vesk_crypto::host {

// "vesk/mls/v1/" + installation/account/id: the messaging device's identity.
std::string device_label(const RequestContext& context);
// "vesk/recovery/v1/" + installation/account/id: the vault's signing identity.
std::string recovery_label(const RequestContext& context);

// The display text of the base path followed by `suffix` (".sealed",
// ".sqlite"); bytes that are not valid UTF-8 become U+FFFD.
std::string device_file_text(const RequestContext& context, std::string_view suffix);

// Creates `path` (which must not exist) with mode 0600 holding exactly `bytes`,
// synchronised to stable storage; never replaces or leaves behind a partial
// file. CryptoError::Unavailable on any failure.
Status write_new_file_synced(const std::string& path, ByteView bytes);

// Creates the vault and its file (create true) or restores it from its file.
Result<client::RecoveryVault> open_vault(const RequestContext& context, bool create);

// restore_vault_file: the reading half of open_vault, for a vault file named
// by its path text, id and label, opened with a key of any length (a key that
// is not 32 bytes fails in RecoveryVault::restore). In this order: a file that
// cannot be reached is CryptoError::Unavailable; one above 67,108,864 bytes is
// CryptoError::Invalid, without being read; a failed read is
// CryptoError::Unavailable; then RecoveryVault::restore's result. The key is
// wiped on every path.
Result<client::RecoveryVault> restore_vault_file(const std::string& file_text, std::string id, Bytes label,
                                                 SecretBytes key);

// DeviceDatabase::open on "<base path>.sqlite" with the device identity label.
Result<std::unique_ptr<durable::DeviceDatabase>> open_database(const RequestContext& context, bool create);
// DeviceDatabase::create into the reserved "<base path>.sqlite".
Result<std::unique_ptr<durable::DeviceDatabase>> create_database(const RequestContext& context,
                                                                 durable::DatabaseReservation& reservation);

// The group id of the payload's "conversation" (a lowercase UUID):
// "vesk/" + installation + "/" + conversation. CryptoError::Invalid otherwise.
Result<Bytes> conversation_label(const RequestContext& context, json::JsonView payload);

// {"key_id", "encryption_public_key", "signing_public_key"} of a vault.
Result<json::JsonValue> vault_description(std::string_view id, const client::RecoveryVault& vault);

}  // namespace vesk_crypto::host
