/*
 * Computes the roster digest of the devices list and compares a parsed delivery statement with the
 * request field by field. Its epoch is checked separately against the value the caller supplies.
 */
#include "bin/desktop/conversation/receive_statement.h"

#include <algorithm>
#include <string>
#include <vector>

#include "bin/desktop/request/field_readers.h"

namespace vesk_crypto::host {

std::string roster_digest(JsonView devices) {
  std::vector<std::string_view> ids;
  ids.reserve(devices.element_count());
  // Every id is a string: the devices list was checked first.
  for (const JsonView entry : devices.elements()) {
    // value_or only satisfies the type here; a non-string id would enter the digest as empty text.
    ids.push_back(entry.member("id").string().value_or(std::string_view()));
  }
  // Sorting string_views orders them bytewise; e.g. ids "b","a" are digested as the compact text
  // ["a","b"].
  std::stable_sort(ids.begin(), ids.end());

  JsonValue::Array sorted;
  sorted.reserve(ids.size());
  for (std::string_view id : ids) sorted.emplace_back(std::string(id));
  const SecretBytes text = json::compact_json(JsonValue(std::move(sorted)));
  return sha256_hex(view_of(text));
}

Status check_statement_matches(JsonView statement, const RequestContext& context, JsonView payload,
                               JsonView sender, JsonView devices) {
  const JsonView installation = statement.member("installation");
  // Only the installation is compared as text; every other field is compared as a JSON value.
  if (installation.string() != context.installation) return CryptoError::Invalid;
  if (!json_equal(statement.member("conversation"), payload.member("conversation"))) {
    return CryptoError::Invalid;
  }
  if (!json_equal(statement.member("client_id"), payload.member("client_id"))) {
    return CryptoError::Invalid;
  }
  if (!json_equal(statement.member("device"), sender.member("id"))) return CryptoError::Invalid;
  if (!json_equal(statement.member("kind"), payload.member("kind"))) return CryptoError::Invalid;

  const JsonView roster = statement.member("roster");
  // A missing or non-string roster can never equal the hex digest.
  if (roster.string() != roster_digest(devices)) return CryptoError::Invalid;
  return ok_status();
}

Status check_statement_epoch(JsonView statement, std::uint64_t epoch) {
  VESK_ASSIGN_OR_RETURN(const std::uint64_t stated, u64_field(statement, "epoch"));
  if (stated != epoch) return CryptoError::Invalid;
  return ok_status();
}

}  // namespace vesk_crypto::host
