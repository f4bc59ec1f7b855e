#include "bin/desktop/messaging.h"

#include <string>
#include <string_view>

#include "bin/desktop/attachments.h"
#include "bin/desktop/conversation.h"
#include "bin/desktop/device_files.h"
#include "bin/desktop/device_record_operations.h"
#include "bin/desktop/field_readers.h"

namespace vesk_crypto::host {

namespace {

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

Result<json::JsonValue> messaging_command(const RequestContext& context, const json::JsonValue& request) {
  Result<json::JsonValue> value = dispatch_messaging(context, member_or_null(request, "payload"));
  if (!value.ok()) return value.error();
  // The value travels as its compact JSON text inside a JSON string; the
  // intermediate text buffer is wiped, the string itself is wiped by JsonValue.
  const SecretBytes text = json::compact_json(*value);
  return json::JsonValue(std::string(text_of(text)));
}

Result<json::JsonValue> dispatch_messaging(const RequestContext& context, const json::JsonValue& payload) {
  // The database opens before anything of the payload is read, so a device
  // without a database file fails every operation with the opener's code.
  // It is released when this function returns, whatever the outcome.
  VESK_ASSIGN_OR_RETURN(std::unique_ptr<durable::DeviceDatabase> database, open_database(context, false));

  const json::JsonValue& operation = member_or_null(payload, "operation");
  if (!operation.is_string()) return CryptoError::Invalid;
  const std::string_view name = operation.as_string();

  if (DeviceRecordOperation serve = select_operation(name)) return serve(context, *database, payload);
  // Every other name, the empty one included, concerns one conversation.
  return serve_group_path(context, *database, name, payload);
}

}  // namespace vesk_crypto::host
