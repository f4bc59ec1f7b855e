// The group path of "messagingCommand": what every conversation operation
// shares. The group id of the payload's "conversation", the devices list the
// front end names as the conversation's members, and the enrollment proof of
// each listed device (an approval signed by a trusted company key), which
// turns the entry into the device's IdentityPin.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "bin/desktop/request_context.h"
#include "bin/desktop/trusted_keys.h"
#include "durable/device_database.h"
#include "json/value.h"
#include "records/context.h"
#include "records/identity_pin.h"

namespace vesk_crypto::host {

inline constexpr std::size_t kMaxDevices = 1'024;

// Serves "verifyDevices", "status", "discard", and hands "send", "membership",
// "receive" and "import" to send_operation.h, membership_operation.h,
// receive_operation.h and import_operation.h (group_request.h), in the order
// of checks that decides which code a bad request sees.
Result<json::JsonValue> serve_group_path(const RequestContext& context, durable::DeviceDatabase& database,
                                         std::string_view operation, json::JsonView payload);

// The payload's "devices": 1 to 1,024 objects, distinct lowercase UUID
// "id"s. CryptoError::Invalid otherwise.
Result<json::JsonView> read_devices(json::JsonView payload);

// The enrolled pin of one device entry whose approval checks out, against the
// request's trusted keys (read once per request however many entries ask).
Result<IdentityPin> verify_enrollment(const RequestContext& context, TrustedKeyList& trusted_keys,
                                      json::JsonView entry);
// The same for a single entry, reading the trusted keys itself.
Result<IdentityPin> verify_enrollment(const RequestContext& context, durable::DeviceDatabase& database,
                                      json::JsonView entry);

// {installation, payload "conversation", payload "client_id", revision 0};
// both lowercase UUIDs, else CryptoError::Invalid.
Result<Context> make_context(const RequestContext& context, json::JsonView payload);

}  // namespace vesk_crypto::host
