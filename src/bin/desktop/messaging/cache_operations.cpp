/*
 * Serves the cache operations of a messaging payload against the open device database. They list a
 * page of entries, read one entry, write or delete one entry, and mark a key as applied. Each
 * operation reads its string fields from the payload, calls one database method and turns the
 * result into JSON. Errors from the field readers or the database are returned unchanged through
 * the macros. The request context is never used.
 */
#include "bin/desktop/messaging/cache_operations.h"

#include <optional>
#include <string>

#include "base/base64.h"
#include "bin/desktop/request/field_readers.h"

namespace vesk_crypto::host {

Result<json::JsonValue> serve_list(const RequestContext& /*context*/, durable::DeviceDatabase& database,
                                   json::JsonView payload) {
  VESK_ASSIGN_OR_RETURN(std::string name_space, string_field(payload, "namespace"));
  // "after" is required; the empty text lists from the first id.
  VESK_ASSIGN_OR_RETURN(std::string after, string_field(payload, "after"));
  // The database picks the page from the namespace and "after", capped at kListPageSize entries.
  // An empty result yields an empty array.
  VESK_ASSIGN_OR_RETURN(std::vector<durable::CacheEntry> entries,
                        database.list_cache(std::move(name_space), std::move(after), kListPageSize));
  json::JsonValue::Array listing;
  listing.reserve(entries.size());
  for (const durable::CacheEntry& entry : entries) {
    json::JsonValue item = json::JsonValue::empty_object();
    // Each item is {"key": id, "value": base64 of the stored bytes}.
    item.set("key", json::JsonValue(entry.id));
    item.set("value", base64_value(entry.value));
    listing.push_back(std::move(item));
  }
  return json::JsonValue(std::move(listing));
}

Result<json::JsonValue> serve_read(const RequestContext& /*context*/, durable::DeviceDatabase& database,
                                   json::JsonView payload) {
  VESK_ASSIGN_OR_RETURN(std::string name_space, string_field(payload, "namespace"));
  VESK_ASSIGN_OR_RETURN(std::string key, string_field(payload, "key"));
  VESK_ASSIGN_OR_RETURN(std::optional<Bytes> value, database.read_cache(std::move(name_space), std::move(key)));
  // A missing record returns a default JsonValue, not an error.
  if (!value.has_value()) return json::JsonValue();
  return base64_value(*value);
}

Result<json::JsonValue> serve_write(const RequestContext& /*context*/, durable::DeviceDatabase& database,
                                    json::JsonView payload) {
  // Unlike list and read, this operation reads no "namespace".
  VESK_ASSIGN_OR_RETURN(std::string key, string_field(payload, "key"));
  // A string is the new value; absent or any other kind deletes the record.
  std::optional<SecretBytes> value;
  const json::JsonView given = payload.member("value");
  if (const std::optional<std::string_view> text = given.string()) {
    // A string that decode_secret_base64 rejects under the kMaxCacheValue bound returns its error
    // before the database is touched.
    VESK_ASSIGN_OR_RETURN(value, decode_secret_base64(*text, kMaxCacheValue));
  }
  VESK_TRY(database.write_cache(std::move(key), std::move(value)));
  return json::JsonValue();
}

Result<json::JsonValue> serve_applied(const RequestContext& /*context*/, durable::DeviceDatabase& database,
                                      json::JsonView payload) {
  // The key is read directly rather than through string_field. An absent or non-string "key" gives
  // CryptoError::Invalid.
  const std::optional<std::string_view> key = payload.member("key").string();
  if (!key) return CryptoError::Invalid;
  VESK_TRY(database.applied(std::string(*key)));
  return json::JsonValue();
}

}  // namespace vesk_crypto::host
