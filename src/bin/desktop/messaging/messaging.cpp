#include "bin/desktop/messaging/messaging.h"

#include <optional>
#include <string>
#include <string_view>

#include "bin/desktop/messaging/attachments.h"
#include "bin/desktop/messaging/cache_operations.h"
#include "bin/desktop/conversation/conversation.h"
#include "bin/desktop/vault/device_files.h"
#include "bin/desktop/request/field_readers.h"
#include "bin/desktop/request/named_table.h"
#include "bin/desktop/messaging/package_operations.h"
#include "bin/desktop/messaging/signing_operations.h"
#include "bin/desktop/messaging/trust_operations.h"

namespace vesk_crypto::host {

namespace {

// Every operation served here has this form.
using DeviceRecordOperation = Result<json::JsonValue> (*)(const RequestContext& context,
                                                          durable::DeviceDatabase& database,
                                                          json::JsonView payload);

// The device-record and attachment operations; every other name takes the
// group path ("verifyDevices" included).
constexpr Named<DeviceRecordOperation> kOperations[] = {
    {"list", serve_list},
    {"read", serve_read},
    {"sign", serve_sign},
    {"trust", serve_trust},
    {"proof", serve_proof},
    {"write", serve_write},
    {"applied", serve_applied},
    {"packages", serve_packages},
    {"trustedKeys", serve_trusted_keys},
    {"encryptBytes", serve_encrypt_bytes},
    {"decryptBytes", serve_decrypt_bytes},
};

}  // namespace

Result<ReplyValue> messaging_command(const RequestContext& context, json::JsonView request) {
  Result<json::JsonValue> value = dispatch_messaging(context, request.member("payload"));
  if (!value.ok()) return VESK_PROPAGATE_ERROR(value.error());
  // The value travels as its compact JSON text inside a JSON string, which the
  // reply line writes straight from the value.
  return ReplyValue::text_of(std::move(value).value());
}

Result<json::JsonValue> dispatch_messaging(const RequestContext& context, json::JsonView payload) {
  // The database opens before anything of the payload is read, so a device
  // without a database file fails every operation with the opener's code.
  // It is released when this function returns, whatever the outcome.
  VESK_ASSIGN_OR_RETURN(std::unique_ptr<durable::DeviceDatabase> database, open_database(context, false));

  const std::optional<std::string_view> operation = payload.member("operation").string();
  if (!operation) return CryptoError::Invalid;
  const std::string_view name = *operation;

  if (DeviceRecordOperation serve = find_named(kOperations, name)) return serve(context, *database, payload);
  // Every other name, the empty one included, concerns one conversation.
  return serve_group_path(context, *database, name, payload);
}

}  // namespace vesk_crypto::host
