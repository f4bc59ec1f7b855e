#include "bin/desktop/conversation/trusted_keys.h"

#include <optional>

#include "bin/desktop/request/field_readers.h"

namespace vesk_crypto::host {

Result<std::vector<json::JsonValue>> read_trusted_keys(durable::DeviceDatabase& database) {
  VESK_ASSIGN_OR_RETURN(std::optional<Bytes> stored, database.read_cache("app", std::string(kCompanyKeysId)));
  // No list: nothing has been trusted yet.
  if (!stored.has_value()) return CryptoError::Unavailable;
  // The record may also have been written by "write", so its form is checked
  // here; the members of each element are checked by their users.
  VESK_ASSIGN_OR_RETURN(json::JsonValue list, json::parse_json(*stored));
  if (!list.is_array()) return CryptoError::Invalid;
  return list.elements();
}

std::optional<json::JsonValue> find_trusted_key(const std::vector<json::JsonValue>& keys,
                                                json::JsonView object) {
  const json::JsonValue* found = find_trusted_key_in(keys, object);
  if (found == nullptr) return std::nullopt;
  return *found;
}

const json::JsonValue* find_trusted_key_in(const std::vector<json::JsonValue>& keys, json::JsonView object) {
  const json::JsonView approved_key = member_or_null(object, "approved_key");
  for (const json::JsonValue& key : keys) {
    if (json_equal(member_or_null(key, "id"), approved_key)) return &key;
  }
  return nullptr;
}

Result<const std::vector<json::JsonValue>*> TrustedKeyList::get() {
  if (!keys_) {
    VESK_ASSIGN_OR_RETURN(std::vector<json::JsonValue> keys, read_trusted_keys(database_));
    keys_ = std::move(keys);
  }
  return &*keys_;
}

}  // namespace vesk_crypto::host
