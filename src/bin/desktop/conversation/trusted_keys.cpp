#include "bin/desktop/conversation/trusted_keys.h"

#include <optional>
#include <string>
#include <utility>

#include "bin/desktop/request/field_readers.h"

namespace vesk_crypto::host {

Result<json::ParsedJson> read_trusted_keys(durable::DeviceDatabase& database) {
  VESK_ASSIGN_OR_RETURN(std::optional<Bytes> stored, database.read_cache("app", std::string(kCompanyKeysId)));
  // No list: nothing has been trusted yet.
  if (!stored.has_value()) return CryptoError::Unavailable;
  // The record may also have been written by "write", so its form is checked
  // here; the members of each element are checked by their users.
  VESK_ASSIGN_OR_RETURN(json::ParsedJson list, json::parse_json(*stored));
  if (!list.view().is_array()) return CryptoError::Invalid;
  return list;
}

std::optional<json::JsonView> find_trusted_key(json::JsonView keys, json::JsonView object) {
  const json::JsonView approved_key = object.member("approved_key");
  for (const json::JsonView key : keys.elements()) {
    if (json_equal(key.member("id"), approved_key)) return key;
  }
  return std::nullopt;
}

Result<json::JsonView> TrustedKeyList::get() {
  if (!keys_) {
    VESK_ASSIGN_OR_RETURN(json::ParsedJson keys, read_trusted_keys(database_));
    keys_ = std::move(keys);
  }
  return keys_->view();
}

}  // namespace vesk_crypto::host
