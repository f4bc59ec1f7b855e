// The messaging operations that work on the device itself rather than on one
// conversation: the front end's cache records ("list", "read", "write"), the
// device's signatures ("sign", "proof"), the trusted company keys ("trust",
// "trustedKeys"), key packages ("packages") and settled pending entries
// ("applied"). Each reads its members from the "payload" of a
// "messagingCommand" request and returns the JSON value of the reply, or the
// CryptoError of the first failed check or callee. Only "write", "trust",
// "packages" and "applied" change the database, each in one transaction made
// by the database.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/result.h"
#include "bin/desktop/request_context.h"
#include "durable/device_database.h"
#include "json/value.h"

namespace vesk_crypto::host {

// Bounds of the members these operations read.
inline constexpr std::size_t kMaxDeliveryStatement = 131'072;
inline constexpr std::size_t kMaxProofStatement = 8'192;
inline constexpr std::size_t kMaxCacheValue = 524'288;
inline constexpr std::uint32_t kListPageSize = 100;
inline constexpr std::uint64_t kMaxPackagesPerRequest = 50;
inline constexpr std::size_t kMaxTrustedKeys = 10;

// Every operation of this file has this form.
using DeviceRecordOperation = Result<json::JsonValue> (*)(const RequestContext& context,
                                                          durable::DeviceDatabase& database,
                                                          json::JsonView payload);

// "list": [{"key", "value"}] of at most 100 records of "namespace" after "after".
Result<json::JsonValue> serve_list(const RequestContext& context, durable::DeviceDatabase& database,
                                   json::JsonView payload);
// "read": base64 of the record ("namespace", "key"), or null.
Result<json::JsonValue> serve_read(const RequestContext& context, durable::DeviceDatabase& database,
                                   json::JsonView payload);
// "write": writes the "app" record "key"; a "value" that is not a string deletes it.
Result<json::JsonValue> serve_write(const RequestContext& context, durable::DeviceDatabase& database,
                                    json::JsonView payload);
// "sign": base64 of the device's signature of a delivery "statement".
Result<json::JsonValue> serve_sign(const RequestContext& context, durable::DeviceDatabase& database,
                                   json::JsonView payload);
// "proof": base64 of the device's signature of its own "proved" or
// "completed" recovery action, after checking it names this device, its
// signing key and its vault's recovery key.
Result<json::JsonValue> serve_proof(const RequestContext& context, durable::DeviceDatabase& database,
                                    json::JsonView payload);
// "trust": replaces the trusted company key list with "keys".
Result<json::JsonValue> serve_trust(const RequestContext& context, durable::DeviceDatabase& database,
                                    json::JsonView payload);
// "trustedKeys": the stored trusted company keys.
Result<json::JsonValue> serve_trusted_keys(const RequestContext& context, durable::DeviceDatabase& database,
                                           json::JsonView payload);
// "packages": "count" (at most 50) new key packages as base64 strings.
Result<json::JsonValue> serve_packages(const RequestContext& context, durable::DeviceDatabase& database,
                                       json::JsonView payload);
// "applied": deletes the "pending" record "key".
Result<json::JsonValue> serve_applied(const RequestContext& context, durable::DeviceDatabase& database,
                                      json::JsonView payload);

}  // namespace vesk_crypto::host
