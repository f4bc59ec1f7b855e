#include "bin/desktop/messaging/trust_operations.h"

#include <set>
#include <string>

#include "bin/desktop/request/field_readers.h"
#include "bin/desktop/conversation/trusted_keys.h"

namespace vesk_crypto::host {

namespace {

// A key member: canonical base64 of exactly 32 bytes.
Status check_public_key(json::JsonView key, std::string_view name) {
  VESK_ASSIGN_OR_RETURN(const Bytes bytes, public_base64_field(key, name, 32));
  if (bytes.size() != 32) return CryptoError::Invalid;
  return ok_status();
}

// 1 to 10 keys, each with a lowercase UUID "id" not used by an earlier key and
// two 32-byte public keys. Other members are kept as given.
Status check_trusted_keys(json::JsonView keys) {
  if (!keys.is_array()) return CryptoError::Invalid;
  // Counted on the parsed text.
  const std::size_t count = keys.element_count();
  if (count == 0 || count > kMaxTrustedKeys) return CryptoError::Invalid;
  std::set<std::string_view, std::less<>> seen_ids;
  for (const json::JsonView key : keys.elements()) {
    const std::optional<std::string_view> id = key.member("id").string();
    if (!id || !is_lowercase_uuid(*id)) return CryptoError::Invalid;
    if (!seen_ids.insert(*id).second) return CryptoError::Invalid;
    VESK_TRY(check_public_key(key, "encryption_public_key"));
    VESK_TRY(check_public_key(key, "signing_public_key"));
  }
  return ok_status();
}

}  // namespace

Result<json::JsonValue> serve_trust(const RequestContext& /*context*/, durable::DeviceDatabase& database,
                                    json::JsonView payload) {
  const json::JsonView keys = payload.member("keys");
  // Nothing is written unless every key passes, so a refused list leaves the
  // previous one in place.
  VESK_TRY(check_trusted_keys(keys));
  // The array as received, in compact text (members sorted by name).
  VESK_TRY(database.write_cache(std::string(kCompanyKeysId), json::compact_json(json::JsonValue(keys))));
  return json::JsonValue();
}

Result<json::JsonValue> serve_trusted_keys(const RequestContext& /*context*/, durable::DeviceDatabase& database,
                                           json::JsonView /*payload*/) {
  VESK_ASSIGN_OR_RETURN(const json::ParsedJson keys, read_trusted_keys(database));
  return json::JsonValue(keys.view());
}

}  // namespace vesk_crypto::host
