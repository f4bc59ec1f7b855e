/*
 * Serves "packages": the requested count is bounded, the database makes that many key packages,
 * and each is returned as a base64 string in the array, in the order the database gave them.
 */
#include "bin/desktop/messaging/package_operations.h"

#include "bin/desktop/request/field_readers.h"

namespace vesk_crypto::host {

Result<json::JsonValue> serve_packages(const RequestContext& /*context*/, durable::DeviceDatabase& database,
                                       json::JsonView payload) {
  VESK_ASSIGN_OR_RETURN(std::uint64_t count, u64_field(payload, "count"));
  // Checked on the 64-bit value before the narrowing cast below, so the count passed on keeps its
  // value.
  if (count > kMaxPackagesPerRequest) return CryptoError::Invalid;
  // A count of 0 is refused by the database.
  VESK_ASSIGN_OR_RETURN(std::vector<Bytes> packages, database.key_packages(static_cast<std::uint32_t>(count)));
  json::JsonValue::Array value;
  value.reserve(packages.size());
  for (const Bytes& package : packages) value.push_back(public_base64_value(package));
  return json::JsonValue(std::move(value));
}

}  // namespace vesk_crypto::host
