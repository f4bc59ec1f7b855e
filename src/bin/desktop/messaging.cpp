#include "bin/desktop/messaging.h"

#include <optional>
#include <string>
#include <string_view>

#include "bin/desktop/attachments.h"
#include "bin/desktop/cache_operations.h"
#include "bin/desktop/conversation.h"
#include "bin/desktop/device_files.h"
#include "bin/desktop/field_readers.h"
#include "bin/desktop/package_operations.h"
#include "bin/desktop/signing_operations.h"
#include "bin/desktop/trust_operations.h"

namespace vesk_crypto::host {

namespace {

// Every operation served here has this form.
using DeviceRecordOperation = Result<json::JsonValue> (*)(const RequestContext& context,
                                                          durable::DeviceDatabase& database,
                                                          json::JsonView payload);

struct NamedOperation {
  std::string_view name;
  DeviceRecordOperation serve;
};

// The operations served here, grouped by the byte length of their names:
// a name is first selected by its length and only then compared whole.
constexpr NamedOperation kLength4[] = {{"list", serve_list}, {"read", serve_read}, {"sign", serve_sign}};
constexpr NamedOperation kLength5[] = {{"trust", serve_trust}, {"proof", serve_proof}, {"write", serve_write}};
constexpr NamedOperation kLength7[] = {{"applied", serve_applied}};
constexpr NamedOperation kLength8[] = {{"packages", serve_packages}};
constexpr NamedOperation kLength11[] = {{"trustedKeys", serve_trusted_keys}};
constexpr NamedOperation kLength12[] = {{"encryptBytes", serve_encrypt_bytes},
                                        {"decryptBytes", serve_decrypt_bytes}};

template <std::size_t N>
DeviceRecordOperation find_in(const NamedOperation (&operations)[N], std::string_view name) {
  for (const NamedOperation& operation : operations) {
    if (operation.name == name) return operation.serve;
  }
  return nullptr;
}

// The device-record or attachment operation of this name, or nullptr for a
// name that belongs to the group path ("verifyDevices" included).
DeviceRecordOperation select_operation(std::string_view name) {
  switch (name.size()) {
    case 4:
      return find_in(kLength4, name);
    case 5:
      return find_in(kLength5, name);
    case 7:
      return find_in(kLength7, name);
    case 8:
      return find_in(kLength8, name);
    case 11:
      return find_in(kLength11, name);
    case 12:
      return find_in(kLength12, name);
    default:
      return nullptr;
  }
}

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

  if (DeviceRecordOperation serve = select_operation(name)) return serve(context, *database, payload);
  // Every other name, the empty one included, concerns one conversation.
  return serve_group_path(context, *database, name, payload);
}

}  // namespace vesk_crypto::host
