// "packages": new key packages of the device for others to add it with. Their
// private parts stay in the device's state, written by the database in one
// transaction.
#pragma once

#include <cstdint>

#include "base/result.h"
#include "bin/desktop/request/request_context.h"
#include "durable/device_database.h"
#include "json/value.h"

namespace vesk_crypto::host {

// Most key packages one request asks for: as many as the database makes at once.
inline constexpr std::uint64_t kMaxPackagesPerRequest = durable::DeviceDatabase::kMaxKeyPackages;

// "packages": "count" (at most 50) new key packages as base64 strings.
Result<json::JsonValue> serve_packages(const RequestContext& context, durable::DeviceDatabase& database,
                                       json::JsonView payload);

}  // namespace vesk_crypto::host
