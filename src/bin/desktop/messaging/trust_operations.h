// "trust" and "trustedKeys": the company keys whose approvals this device
// accepts for enrolled devices and whose recovery keys receive its history
// (trusted_keys.h). "trust" changes the database in one transaction made by
// the database.
#pragma once

#include <cstddef>

#include "base/result.h"
#include "bin/desktop/request/request_context.h"
#include "durable/device_database.h"
#include "json/value.h"

namespace vesk_crypto::host {

// Most keys "trust" accepts.
inline constexpr std::size_t kMaxTrustedKeys = 10;

// "trust": replaces the trusted company key list with "keys".
Result<json::JsonValue> serve_trust(const RequestContext& context, durable::DeviceDatabase& database,
                                    json::JsonView payload);
// "trustedKeys": the stored trusted company keys.
Result<json::JsonValue> serve_trusted_keys(const RequestContext& context, durable::DeviceDatabase& database,
                                           json::JsonView payload);

}  // namespace vesk_crypto::host
