// The group path of "messagingCommand": what every conversation operation
// shares. The group id of the payload's "conversation", the devices list the
// front end names as the conversation's members, and the enrollment proof of
// each listed device (an approval signed by a trusted company key,
// device_enrollment.h), which turns the entry into the device's IdentityPin.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/result.h"
#include "bin/desktop/request/request_context.h"
#include "durable/device_database.h"
#include "json/value.h"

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


}  // namespace vesk_crypto::host
