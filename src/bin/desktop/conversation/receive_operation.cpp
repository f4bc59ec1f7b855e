#include "bin/desktop/conversation/receive_operation.h"

#include <optional>
#include <string>
#include <utility>

#include "base/base64.h"
#include "base/ed25519.h"
#include "bin/desktop/conversation/history_context.h"
#include "bin/desktop/conversation/device_enrollment.h"
#include "bin/desktop/request/field_readers.h"
#include "bin/desktop/conversation/receive_give_up.h"
#include "bin/desktop/conversation/receive_statement.h"
#include "delivery/delivery_statement.h"
#include "device/device.h"
#include "durable/delivery_order.h"
#include "json/parsed.h"

namespace vesk_crypto::host {
namespace {

// What the request delivers, read and verified against the sender's pin.
struct Delivery {
  json::ParsedJson statement;
  Bytes ciphertext;
  Bytes welcome;  // empty when the request carries none
  std::string kind;
  std::string client_id;
  std::uint64_t sequence = 0;
  bool own = false;
};

bool is_membership_kind(std::string_view kind) { return kind == "commit" || kind == "bootstrap"; }

// A string "welcome" is decoded; absent, null or any other kind is empty.
Result<Bytes> read_welcome(JsonView payload) {
  const std::optional<std::string_view> welcome = payload.member("welcome").string();
  if (!welcome) return Bytes();
  return decode_public_base64(*welcome, Device::kMaxMlsMessage);
}

// The sender's enrolled pin. A sender entry equal to a listed entry (the
// usual case: the sender is a member) has the pin the group path already
// verified for that entry; any other entry is verified here.
Result<IdentityPin> sender_pin_of(const GroupRequest& request, const EnrolledDevices& enrolled,
                                  JsonView sender) {
  const JsonView sender_id = sender.member("id");
  std::size_t index = 0;
  for (const JsonView entry : enrolled.devices.elements()) {
    if (json_equal(entry.member("id"), sender_id) && json_equal(entry, sender)) {
      return enrolled.pins[index];
    }
    ++index;
  }
  return verify_enrollment(request.context, request.trusted_keys, sender);
}

// Steps that read and check the delivery without touching the database's
// state: the signed statement, its agreement with the request and the
// request's own kind, client id and sequence.
Result<Delivery> read_delivery(const GroupRequest& request, const EnrolledDevices& enrolled,
                               JsonView sender, const IdentityPin& sender_pin) {
  const JsonView payload = request.payload;
  VESK_ASSIGN_OR_RETURN(Bytes statement_bytes,
                        public_base64_field(payload, "statement", delivery::kMaxStatementPayload));
  Delivery delivery;
  VESK_ASSIGN_OR_RETURN(delivery.ciphertext, public_base64_field(payload, "ciphertext", Device::kMaxMlsMessage));
  VESK_ASSIGN_OR_RETURN(delivery.welcome, read_welcome(payload));
  VESK_ASSIGN_OR_RETURN(Bytes signature, public_base64_field(payload, "signature", ed25519::kSignatureSize));

  VESK_TRY(delivery::verify_delivery(sender_pin, statement_bytes, std::move(signature), delivery.ciphertext,
                                     delivery.welcome));

  VESK_ASSIGN_OR_RETURN(delivery.statement, json::parse_json(statement_bytes));
  VESK_TRY(check_statement_matches(delivery.statement, request.context, payload, sender, enrolled.devices));

  VESK_ASSIGN_OR_RETURN(delivery.kind, string_field(payload, "kind"));
  VESK_ASSIGN_OR_RETURN(delivery.client_id, string_field(payload, "client_id"));
  VESK_ASSIGN_OR_RETURN(delivery.sequence, u64_field(payload, "sequence"));
  delivery.own = sender.member("id").string() == request.context.id;
  return delivery;
}

// For a group the device holds: the statement names its epoch and the
// delivery is the one after the cursor. Without a group there is nothing to
// compare; joining sets the first cursor.
Status check_order(durable::DeviceDatabase& database, const Bytes& group_id, const Delivery& delivery) {
  Result<std::uint64_t> epoch = database.epoch(group_id);
  if (!epoch.ok()) return ok_status();
  VESK_TRY(check_statement_epoch(delivery.statement, *epoch));
  VESK_ASSIGN_OR_RETURN(const std::uint64_t cursor, database.cursor(group_id));
  // The database's delivery-order rule, refused here as forged input.
  if (!durable::follows(cursor, delivery.sequence)) return CryptoError::Invalid;
  return ok_status();
}

bool lists_device(JsonView devices, const std::string& id) {
  for (const JsonView entry : devices.elements()) {
    if (entry.member("id").string() == id) return true;
  }
  return false;
}

// No group yet: only a membership delivery with a welcome for a listed
// device can start one.
Result<JsonValue> join_group(const GroupRequest& request, const EnrolledDevices& enrolled, Delivery delivery) {
  if (!is_membership_kind(delivery.kind) || delivery.welcome.empty() ||
      !lists_device(enrolled.devices, request.context.id)) {
    return CryptoError::Invalid;
  }
  VESK_TRY(request.database.join(request.group_id, std::move(delivery.welcome), enrolled.pins, delivery.sequence));
  return JsonValue();
}

// Another device's delivery: an application message is decrypted and checked
// against its signed history record; a commit is merged.
Result<JsonValue> take_in(const GroupRequest& request, const EnrolledDevices& enrolled, Delivery delivery,
                          const IdentityPin& sender_pin) {
  std::optional<Context> context;
  std::optional<IdentityPin> sender;
  if (!is_membership_kind(delivery.kind)) {
    VESK_ASSIGN_OR_RETURN(context, make_context(request.context, request.payload));
    sender = sender_pin;
  }
  VESK_ASSIGN_OR_RETURN(std::optional<SecretBytes> plaintext,
                        request.database.receive(request.group_id, std::move(delivery.client_id), delivery.sequence,
                                                 std::move(delivery.ciphertext), enrolled.pins, std::move(context),
                                                 std::move(sender), request.context.account));
  if (!plaintext) return JsonValue();
  return base64_value(view_of(*plaintext));
}

}  // namespace

Result<JsonValue> serve_receive(const GroupRequest& request, const EnrolledDevices& enrolled) {
  durable::DeviceDatabase& database = request.database;
  const JsonView sender = request.payload.member("sender");
  VESK_ASSIGN_OR_RETURN(IdentityPin sender_pin, sender_pin_of(request, enrolled, sender));
  VESK_ASSIGN_OR_RETURN(Delivery delivery, read_delivery(request, enrolled, sender, sender_pin));
  VESK_TRY(check_order(database, request.group_id, delivery));

  // Another device's commit or bootstrap: own pending changes can never be
  // merged any more.
  if (is_membership_kind(delivery.kind) && !delivery.own) {
    VESK_ASSIGN_OR_RETURN(std::string conversation, string_field(request.payload, "conversation"));
    VESK_TRY(give_up_own_changes(database, request.group_id, conversation));
  }

  // Read again: giving up an own bootstrap removes the group it created.
  Result<std::uint64_t> epoch = database.epoch(request.group_id);
  if (!epoch.ok()) return join_group(request, enrolled, std::move(delivery));
  VESK_TRY(check_statement_epoch(delivery.statement, *epoch));

  if (!delivery.own) return take_in(request, enrolled, std::move(delivery), sender_pin);
  if (is_membership_kind(delivery.kind)) {
    VESK_TRY(database.accept_membership(request.group_id, std::move(delivery.client_id), delivery.sequence));
    return JsonValue();
  }
  VESK_ASSIGN_OR_RETURN(Bytes record, database.receive_own(request.group_id, std::move(delivery.client_id),
                                                           delivery.sequence, std::move(delivery.ciphertext)));
  return base64_value(record);
}

}  // namespace vesk_crypto::host
