// "sign" and "proof": signatures made with the messaging device's own key.
// Neither changes the database.
#pragma once

#include <cstddef>

#include "base/result.h"
#include "bin/desktop/request/request_context.h"
#include "delivery/delivery_statement.h"
#include "durable/device_database.h"
#include "json/value.h"
#include "recovery/recovery_action.h"

namespace vesk_crypto::host {

// Bounds of the members these operations read: a delivery statement's and a
// recovery action's.
inline constexpr std::size_t kMaxDeliveryStatement = delivery::kMaxStatementPayload;
inline constexpr std::size_t kMaxProofStatement = recovery::kMaxActionPayload;

// "sign": base64 of the device's signature of a delivery "statement".
Result<json::JsonValue> serve_sign(const RequestContext& context, durable::DeviceDatabase& database,
                                   json::JsonView payload);
// "proof": base64 of the device's signature of its own "proved" or
// "completed" recovery action, after checking it names this device, its
// signing key and its vault's recovery key.
Result<json::JsonValue> serve_proof(const RequestContext& context, durable::DeviceDatabase& database,
                                    json::JsonView payload);

}  // namespace vesk_crypto::host
