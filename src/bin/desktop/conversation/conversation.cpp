#include "bin/desktop/conversation/conversation.h"

#include <string>
#include <unordered_set>

#include "bin/desktop/conversation/device_enrollment.h"
#include "bin/desktop/vault/device_files.h"
#include "bin/desktop/request/field_readers.h"
#include "bin/desktop/conversation/group_request.h"
#include "bin/desktop/conversation/import_operation.h"
#include "bin/desktop/conversation/membership_operation.h"
#include "bin/desktop/request/named_table.h"
#include "bin/desktop/conversation/receive_operation.h"
#include "bin/desktop/conversation/send_operation.h"

namespace vesk_crypto::host {

namespace {

// The pins P of the devices list: every entry's enrollment verified in list
// order; the first failure is the request's outcome.
Result<std::vector<IdentityPin>> enrolled_pins(const RequestContext& context, TrustedKeyList& trusted_keys,
                                               json::JsonView devices) {
  std::vector<IdentityPin> pins;
  pins.reserve(devices.element_count());
  for (const json::JsonView entry : devices.elements()) {
    VESK_ASSIGN_OR_RETURN(IdentityPin pin, verify_enrollment(context, trusted_keys, entry));
    pins.push_back(std::move(pin));
  }
  return pins;
}

// "verifyDevices": the enrollment proof of every listed device; true when all
// check out. The pins are not kept.
Result<json::JsonValue> serve_verify_devices(const RequestContext& context, durable::DeviceDatabase& database,
                                             json::JsonView payload) {
  VESK_ASSIGN_OR_RETURN(const json::JsonView devices, read_devices(payload));
  TrustedKeyList trusted_keys(database);
  VESK_TRY(enrolled_pins(context, trusted_keys, devices));
  return json::JsonValue(true);
}

// "status": {"epoch": the group's epoch or null, "cursor": its cursor}. Any
// failure to read the epoch (a group the device does not hold above all) only
// makes it null; the cursor is 0 while none is stored.
Result<json::JsonValue> serve_status(const GroupRequest& request) {
  const Result<std::uint64_t> epoch = request.database.epoch(request.group_id);
  VESK_ASSIGN_OR_RETURN(std::uint64_t cursor, request.database.cursor(request.group_id));
  json::JsonValue status = json::JsonValue::empty_object();
  status.set("epoch", epoch.ok() ? json::JsonValue::unsigned_number(*epoch) : json::JsonValue());
  status.set("cursor", json::JsonValue::unsigned_number(cursor));
  return status;
}

// "discard": gives up the device's own pending membership change of
// "client_id" (the database checks its length and that it exists).
Result<json::JsonValue> serve_discard(const GroupRequest& request) {
  VESK_ASSIGN_OR_RETURN(std::string client_id, string_field(request.payload, "client_id"));
  VESK_TRY(request.database.discard_membership(request.group_id, std::move(client_id)));
  return json::JsonValue();
}

// The operations on the conversation's group that list no devices.
using UnlistedOperation = Result<json::JsonValue> (*)(const GroupRequest& request);
constexpr Named<UnlistedOperation> kUnlistedOperations[] = {
    {"status", serve_status},
    {"discard", serve_discard},
    {"import", serve_import},
};

// The operations that move messages and members, with the enrolled pins of
// the devices list.
using ListedOperation = Result<json::JsonValue> (*)(const GroupRequest& request, const EnrolledDevices& enrolled);
constexpr Named<ListedOperation> kListedOperations[] = {
    {"send", serve_send},
    {"membership", serve_membership},
    {"receive", serve_receive},
};

}  // namespace

Result<json::JsonValue> serve_group_path(const RequestContext& context, durable::DeviceDatabase& database,
                                         std::string_view operation, json::JsonView payload) {
  // "verifyDevices" needs no conversation.
  if (operation == "verifyDevices") return serve_verify_devices(context, database, payload);

  // Every other operation concerns the group of the payload's "conversation".
  VESK_ASSIGN_OR_RETURN(Bytes group_id, conversation_label(context, payload));
  TrustedKeyList trusted_keys(database);
  const GroupRequest request{context, database, trusted_keys, payload, std::move(group_id)};
  if (const UnlistedOperation serve = find_named(kUnlistedOperations, operation)) return serve(request);

  // The devices list and the enrolled pin of each entry. A bad list or a
  // failed enrollment is reported before an unknown name.
  EnrolledDevices enrolled;
  VESK_ASSIGN_OR_RETURN(enrolled.devices, read_devices(payload));
  VESK_ASSIGN_OR_RETURN(enrolled.pins, enrolled_pins(context, trusted_keys, enrolled.devices));
  if (const ListedOperation serve = find_named(kListedOperations, operation)) return serve(request, enrolled);
  return CryptoError::Invalid;
}

Result<json::JsonView> read_devices(json::JsonView payload) {
  const json::JsonView devices = payload.member("devices");
  if (!devices.is_array()) return CryptoError::Invalid;
  // Counted on the parsed text, so that a huge list costs no more than its line.
  const std::size_t count = devices.element_count();
  if (count == 0 || count > kMaxDevices) return CryptoError::Invalid;
  std::unordered_set<std::string_view> seen_ids;
  seen_ids.reserve(count);
  for (const json::JsonView entry : devices.elements()) {
    // An element that is not an object has no "id".
    const std::optional<std::string_view> id = entry.member("id").string();
    if (!id || !is_lowercase_uuid(*id)) return CryptoError::Invalid;
    if (!seen_ids.insert(*id).second) return CryptoError::Invalid;
  }
  return devices;
}

}  // namespace vesk_crypto::host
