// The trusted company keys: the "app" record "company-keys" of a device
// database, a JSON array of 1 to 10 objects with "id", "encryption_public_key"
// and "signing_public_key", written by "trust".
#pragma once

#include <optional>
#include <string_view>

#include "base/result.h"
#include "durable/device_database.h"
#include "json/parsed.h"
#include "json/view.h"

namespace vesk_crypto::host {

inline constexpr std::string_view kCompanyKeysId = "company-keys";

// The stored array, parsed; its elements are not checked again (each user
// checks the members it reads). No record: CryptoError::Unavailable.
Result<json::ParsedJson> read_trusted_keys(durable::DeviceDatabase& database);

// The first element of the array `keys` whose "id" equals the object's
// "approved_key", if any.
std::optional<json::JsonView> find_trusted_key(json::JsonView keys, json::JsonView object);

// The trusted keys of one request: read with read_trusted_keys the first time
// they are asked for and kept for the rest of the request, so that a request
// naming many devices reads and parses the record once. Only "trust" and
// "write" change the record, and neither asks for the list.
class TrustedKeyList {
 public:
  explicit TrustedKeyList(durable::DeviceDatabase& database) : database_(database) {}

  // The array (valid as long as this list), or the code of read_trusted_keys
  // (read again when asked again after a failure; a failure ends every
  // request that asks).
  Result<json::JsonView> get();

 private:
  durable::DeviceDatabase& database_;
  std::optional<json::ParsedJson> keys_;
};

}  // namespace vesk_crypto::host
