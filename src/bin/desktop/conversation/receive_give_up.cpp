/*
 * Walks the cache's "membership" records page by page and parses each record id as a [group,
 * client id] pair. Each record whose group text equals the base64 of the given group id is given
 * up.
 */
#include "bin/desktop/conversation/receive_give_up.h"

#include <string>
#include <utility>
#include <vector>

#include "base/base64.h"
#include "bin/desktop/request/field_readers.h"
#include "json/parsed.h"

namespace vesk_crypto::host {
namespace {

inline constexpr std::uint32_t kPageSize = durable::DeviceDatabase::kMaxListLimit;
inline constexpr std::string_view kRequestPrefix = "request:";
inline constexpr std::string_view kIntentPrefix = "membership-intent:";

// A membership record id: the JSON array [base64 group id, client id].
struct ChangeId {
  std::string group;
  std::string client_id;
};

// The id must parse as a JSON array of strings, and there must be exactly two; e.g. ["g","c"]
// yields group g and client id c. A number element or a third element fails, and the whole walk
// fails with it.
Result<ChangeId> parse_change_id(std::string_view record_id) {
  VESK_ASSIGN_OR_RETURN(const json::ParsedJson parsed, json::parse_json(record_id));
  if (!parsed.view().is_array()) return CryptoError::Invalid;
  std::vector<std::string_view> parts;
  for (const JsonView part : parsed.view().elements()) {
    const std::optional<std::string_view> text = part.string();
    if (!text) return CryptoError::Invalid;
    parts.push_back(*text);
  }
  if (parts.size() != 2) return CryptoError::Invalid;
  return ChangeId{std::string(parts[0]), std::string(parts[1])};
}

Status give_up_change(durable::DeviceDatabase& database, ByteView group_id, const std::string& client_id,
                      std::string_view conversation) {
  // The two app records are deleted only after the discard succeeds; writing nullopt removes an
  // entry.
  VESK_TRY(database.discard_membership(to_bytes(group_id), client_id));
  VESK_TRY(database.write_cache(std::string(kRequestPrefix) + client_id, std::nullopt));
  VESK_TRY(database.write_cache(std::string(kIntentPrefix) + std::string(conversation), std::nullopt));
  return ok_status();
}

}  // namespace

Status give_up_own_changes(durable::DeviceDatabase& database, ByteView group_id, std::string_view conversation) {
  // Record ids hold the group as public base64 text, so groups are matched on encoded text rather
  // than on bytes.
  const std::string own_group = base64_encode_public(group_id);
  // An empty `after` starts the listing at the first record.
  std::string after;
  for (;;) {
    VESK_ASSIGN_OR_RETURN(std::vector<durable::CacheEntry> page, database.list_cache("membership", after, kPageSize));
    for (const durable::CacheEntry& entry : page) {
      VESK_ASSIGN_OR_RETURN(ChangeId change, parse_change_id(entry.id));
      if (change.group != own_group) continue;
      VESK_TRY(give_up_change(database, group_id, change.client_id, conversation));
    }
    // A short page is the last one. Ids only grow from page to page, so the
    // records deleted above cannot make the walk skip or repeat one.
    if (page.size() < kPageSize) return ok_status();
    // The next page begins after this page's last id.
    after = page.back().id;
  }
}

}  // namespace vesk_crypto::host
