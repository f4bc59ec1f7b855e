/*
 * Runs the three vault request methods. Each one opens the recovery vault, and for the messaging
 * device also the device database, only for this request, then builds the JSON reply.
 * create_recovery_vault and open_recovery_vault differ only in the flag they pass to open_vault,
 * and both reply with vault_description under the request's id. open_messaging_device either
 * creates or opens both files, then reads the vault's recipient key and the database's identity to
 * fill its reply.
 */
#include "bin/desktop/vault/vault_methods.h"

#include "bin/desktop/vault/device_create.h"
#include "bin/desktop/vault/device_files.h"
#include "bin/desktop/request/field_readers.h"

namespace vesk_crypto::host {

Result<json::JsonValue> create_recovery_vault(const RequestContext& context) {
  VESK_ASSIGN_OR_RETURN(const client::RecoveryVault vault, open_vault(context, true));
  return vault_description(context.id, vault);
}

Result<json::JsonValue> open_recovery_vault(const RequestContext& context) {
  VESK_ASSIGN_OR_RETURN(const client::RecoveryVault vault, open_vault(context, false));
  return vault_description(context.id, vault);
}

namespace {

// The vault is opened before the database, so a missing or unopenable vault returns its error
// before the database file is touched.
Result<DeviceFiles> open_device_files(const RequestContext& context) {
  VESK_ASSIGN_OR_RETURN(client::RecoveryVault vault, open_vault(context, false));
  VESK_ASSIGN_OR_RETURN(std::unique_ptr<durable::DeviceDatabase> database, open_database(context, false));
  return DeviceFiles{std::move(vault), std::move(database)};
}

}  // namespace

Result<json::JsonValue> open_messaging_device(const RequestContext& context, json::JsonView request) {
  // Only JSON true creates; a string "true" or anything else opens.
  const bool create = request.member("create").boolean() == true;

  VESK_ASSIGN_OR_RETURN(const DeviceFiles files, create ? create_device_files(context) : open_device_files(context));
  VESK_ASSIGN_OR_RETURN(const Recipient recipient, files.vault.recipient());
  VESK_ASSIGN_OR_RETURN(const IdentityPin device, files.database->identity());

  json::JsonValue reply = json::JsonValue::empty_object();
  reply.set("key_id", context.id);
  reply.set("encryption_public_key", base64_value(recipient.public_key));
  reply.set("signing_public_key", base64_value(device.signing_key));
  return reply;
}

}  // namespace vesk_crypto::host
