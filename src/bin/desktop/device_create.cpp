#include "bin/desktop/device_create.h"

#include "bin/desktop/device_files.h"
#include "bin/desktop/file_io.h"

namespace vesk_crypto::host {

namespace {

using durable::DeviceDatabase;

// The vault of an unfinished create: the one it left, when it opens under the
// request's key, or a new one when it left none.
Result<client::RecoveryVault> vault_to_finish(const RequestContext& context) {
  if (!name_exists(device_file_text(context, ".sealed"))) return open_vault(context, true);
  Result<client::RecoveryVault> left = open_vault(context, false);
  if (!left.ok()) return CryptoError::Unavailable;  // a vault file exists, not this request's
  return left;
}

}  // namespace

Result<DeviceFiles> create_device_files(const RequestContext& context) {
  const std::string database_file = device_file_text(context, ".sqlite");
  const DeviceDatabase::CreateSpot spot = DeviceDatabase::reserve_for_create(database_file);
  Result<client::RecoveryVault> vault =
      spot == DeviceDatabase::CreateSpot::Unfinished ? vault_to_finish(context) : open_vault(context, true);
  if (!vault.ok()) {
    if (spot == DeviceDatabase::CreateSpot::Made) DeviceDatabase::release_reservation(database_file);
    return vault.error();
  }
  // A vault created here stays when the database step fails.
  VESK_ASSIGN_OR_RETURN(std::unique_ptr<DeviceDatabase> database, open_database(context, true));
  return DeviceFiles{std::move(vault).value(), std::move(database)};
}

}  // namespace vesk_crypto::host
