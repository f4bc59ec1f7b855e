// The trusted company keys: the "app" record "company-keys" of a device
// database, a JSON array of 1 to 10 objects with "id", "encryption_public_key"
// and "signing_public_key", written by "trust".
#pragma once

#include <string_view>
#include <vector>

#include "base/result.h"
#include "durable/device_database.h"
#include "json/value.h"

namespace vesk_crypto::host {

inline constexpr std::string_view kCompanyKeysId = "company-keys";

// The elements of the stored array, not checked again (each user checks the
// members it reads). No record: CryptoError::Unavailable.
Result<std::vector<json::JsonValue>> read_trusted_keys(durable::DeviceDatabase& database);

}  // namespace vesk_crypto::host
