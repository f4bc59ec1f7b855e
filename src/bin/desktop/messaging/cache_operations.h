// "list", "read", "write" and "applied": the front end's own records in the
// device database. The database checks the namespace, the ids and the sizes
// (only "app" records may be written by the front end). "write" and
// "applied" change the database, each in one transaction made by the
// database.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/result.h"
#include "bin/desktop/request/request_context.h"
#include "durable/device_database.h"
#include "json/value.h"

namespace vesk_crypto::host {

// Bounds of the members these operations read: the database's own.
inline constexpr std::size_t kMaxCacheValue = durable::DeviceDatabase::kMaxAppValue;
inline constexpr std::uint32_t kListPageSize = durable::DeviceDatabase::kMaxListLimit;

// "list": [{"key", "value"}] of at most 100 records of "namespace" after "after".
Result<json::JsonValue> serve_list(const RequestContext& context, durable::DeviceDatabase& database,
                                   json::JsonView payload);
// "read": base64 of the record ("namespace", "key"), or null.
Result<json::JsonValue> serve_read(const RequestContext& context, durable::DeviceDatabase& database,
                                   json::JsonView payload);
// "write": writes the "app" record "key"; a "value" that is not a string deletes it.
Result<json::JsonValue> serve_write(const RequestContext& context, durable::DeviceDatabase& database,
                                    json::JsonView payload);
// "applied": deletes the "pending" record "key".
Result<json::JsonValue> serve_applied(const RequestContext& context, durable::DeviceDatabase& database,
                                      json::JsonView payload);

}  // namespace vesk_crypto::host
