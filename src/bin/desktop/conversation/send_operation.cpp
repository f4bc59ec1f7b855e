#include "bin/desktop/conversation/send_operation.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "bin/desktop/conversation/history_context.h"
#include "bin/desktop/request/field_readers.h"
#include "bin/desktop/conversation/trusted_keys.h"
#include "device/pins.h"

namespace vesk_crypto::host {
namespace {

// The roster must hold exactly the enrolled pins: as many members as pins,
// and every member one of them.
Status require_roster_is_pins(const std::vector<MemberPair>& roster, const std::vector<IdentityPin>& pins) {
  if (roster.size() != pins.size()) return CryptoError::Invalid;
  const PinSet pin_set(pins);
  for (const MemberPair& member : roster) {
    if (!pin_set.contains(member.credential, member.signing_key)) return CryptoError::Invalid;
  }
  return ok_status();
}

// "keys" lists the trusted keys in any order, no more and no fewer.
Status require_keys_are_trusted(JsonView keys, JsonView trusted) {
  // Counted on the parsed text.
  if (!keys.is_array() || keys.element_count() != trusted.element_count()) return CryptoError::Invalid;
  const JsonView::Elements listed = keys.elements();
  for (const JsonView key : trusted.elements()) {
    const bool found =
        std::any_of(listed.begin(), listed.end(), [&](JsonView item) { return json_equal(item, key); });
    if (!found) return CryptoError::Invalid;
  }
  return ok_status();
}

// The sort key of a trusted key: its "id" text, or the empty text when the
// id is not a string (such a key is refused right after sorting).
std::string_view key_id_or_empty(JsonView key) {
  return key.member("id").string().value_or(std::string_view());
}

// One Recipient per trusted key, in ascending bytewise order of key id.
Result<std::vector<Recipient>> recovery_recipients(JsonView trusted) {
  const JsonView::Elements keys = trusted.elements();
  std::vector<JsonView> sorted(keys.begin(), keys.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](JsonView a, JsonView b) { return key_id_or_empty(a) < key_id_or_empty(b); });
  std::vector<Recipient> recipients;
  recipients.reserve(sorted.size());
  for (const JsonView key : sorted) {
    VESK_ASSIGN_OR_RETURN(std::string key_id, string_field(key, "id"));
    VESK_ASSIGN_OR_RETURN(Bytes public_key, public_base64_field(key, "encryption_public_key", 32));
    recipients.push_back(Recipient{std::move(key_id), std::move(public_key)});
  }
  return recipients;
}

// The users of the listed devices, each named once, in bytewise order.
Result<std::vector<std::string>> audience_of(JsonView devices) {
  std::vector<std::string> audience;
  audience.reserve(devices.element_count());
  for (const JsonView entry : devices.elements()) {
    VESK_ASSIGN_OR_RETURN(std::string user, string_field(entry, "user"));
    audience.push_back(std::move(user));
  }
  std::stable_sort(audience.begin(), audience.end());
  audience.erase(std::unique(audience.begin(), audience.end()), audience.end());
  return audience;
}

}  // namespace

Result<JsonValue> serve_send(const GroupRequest& request, const EnrolledDevices& enrolled) {
  durable::DeviceDatabase& database = request.database;
  const JsonView payload = request.payload;

  // A conversation without a group fails here, before "keys" is looked at.
  VESK_ASSIGN_OR_RETURN(std::vector<MemberPair> roster, database.roster(request.group_id));
  VESK_TRY(require_roster_is_pins(roster, enrolled.pins));

  VESK_ASSIGN_OR_RETURN(const JsonView trusted, request.trusted_keys.get());
  VESK_TRY(require_keys_are_trusted(payload.member("keys"), trusted));
  VESK_ASSIGN_OR_RETURN(std::vector<Recipient> recipients, recovery_recipients(trusted));

  VESK_ASSIGN_OR_RETURN(std::vector<std::string> audience, audience_of(enrolled.devices));
  VESK_ASSIGN_OR_RETURN(Context context, make_context(request.context, payload));

  // The body goes straight into a wiping buffer, never through a plain string.
  const std::optional<std::string_view> body = payload.member("body").string();
  if (!body) return CryptoError::Invalid;
  SecretBytes body_bytes = secret_copy(as_bytes(*body));

  VESK_ASSIGN_OR_RETURN(durable::PreparedMessage prepared,
                        database.prepare_message(request.group_id, std::move(context), std::move(audience),
                                                 std::move(body_bytes), std::move(recipients)));

  JsonValue value = JsonValue::empty_object();
  value.set("epoch", JsonValue::unsigned_number(prepared.epoch));
  value.set("ciphertext", public_base64_value(prepared.ciphertext));
  value.set("recovery", public_base64_value(prepared.recovery));
  return value;
}

}  // namespace vesk_crypto::host
