#include "bin/desktop/conversation/membership_operation.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bin/desktop/request/field_readers.h"
#include "device/pins.h"

namespace vesk_crypto::host {
namespace {

inline constexpr std::size_t kMaxKeyPackage = 16'384;

// The index of the first listed entry whose "id" satisfies `is_id`.
template <class IsId>
std::optional<std::size_t> find_listed(JsonView devices, IsId is_id) {
  std::size_t index = 0;
  for (const JsonView entry : devices.elements()) {
    if (is_id(entry.member("id"))) return index;
    ++index;
  }
  return std::nullopt;
}

// This device must be listed, and listed with its own credential and key:
// otherwise the change would pin somebody else into its seat.
Status require_self_listed(const GroupRequest& request, const EnrolledDevices& enrolled) {
  const std::optional<std::size_t> self =
      find_listed(enrolled.devices, [&](JsonView id) { return id.string() == request.context.id; });
  if (!self) return CryptoError::Unverified;
  // The listed entry's enrollment was verified by the group path; its pin is
  // the one at the same place of the pins.
  const IdentityPin& listed = enrolled.pins[*self];
  VESK_ASSIGN_OR_RETURN(IdentityPin own, request.database.identity());
  if (!equal_bytes(listed.credential, own.credential) || !equal_bytes(listed.signing_key, own.signing_key)) {
    return CryptoError::Invalid;
  }
  return ok_status();
}

// One PinnedPackage per element of "packages", in order: the key package must
// carry the enrolled pin of the listed device it names. The list has no bound
// of its own, so it is walked on the parsed text, every element checked in
// order. Each add is a new member and the members must match the listed
// devices' pins one to one, so a list longer than the device list can never
// make a change: its elements are checked but not kept, and it is refused as
// a membership that does not match its pins would be. That keeps a line full
// of packages from costing a copy of a pin per element.
Result<std::vector<PinnedPackage>> read_adds(JsonView payload, const EnrolledDevices& enrolled) {
  const JsonView packages = payload.member("packages");
  if (!packages.is_array()) return CryptoError::Invalid;
  const bool too_many = packages.element_count() > enrolled.pins.size();
  std::vector<PinnedPackage> adds;
  for (const JsonView package : packages.elements()) {
    const JsonView device = package.member("device");
    const std::optional<std::size_t> listed =
        find_listed(enrolled.devices, [&](JsonView id) { return json_equal(id, device); });
    if (!listed) return CryptoError::Unverified;
    VESK_ASSIGN_OR_RETURN(Bytes key_package, public_base64_field(package, "ciphertext", kMaxKeyPackage));
    if (too_many) continue;
    const IdentityPin& pin = enrolled.pins[*listed];
    adds.push_back(PinnedPackage{std::move(key_package), pin.credential, pin.signing_key});
  }
  if (too_many) return CryptoError::Unverified;
  return adds;
}

// The members, in roster order, that no listed device's pin names.
std::vector<MemberPair> removals_of(std::vector<MemberPair> roster, const std::vector<IdentityPin>& pins) {
  const PinSet pin_set(pins);
  std::vector<MemberPair> removals;
  for (MemberPair& member : roster) {
    if (!pin_set.contains(member.credential, member.signing_key)) removals.push_back(std::move(member));
  }
  return removals;
}

JsonValue membership_value(const durable::PreparedMembership& prepared) {
  JsonValue value = JsonValue::empty_object();
  value.set("epoch", JsonValue::unsigned_number(prepared.epoch));
  value.set("bootstrap", JsonValue(prepared.bootstrap));
  value.set("ciphertext", public_base64_value(prepared.commit));
  value.set("welcome", prepared.welcome ? public_base64_value(*prepared.welcome) : JsonValue());
  return value;
}

}  // namespace

Result<JsonValue> serve_membership(const GroupRequest& request, const EnrolledDevices& enrolled) {
  durable::DeviceDatabase& database = request.database;
  VESK_TRY(require_self_listed(request, enrolled));
  VESK_ASSIGN_OR_RETURN(std::vector<PinnedPackage> adds, read_adds(request.payload, enrolled));

  // No readable roster means no group yet: the change creates it.
  Result<std::vector<MemberPair>> roster = database.roster(request.group_id);
  const bool bootstrap = !roster.ok();
  std::vector<MemberPair> removals;
  if (!bootstrap) removals = removals_of(std::move(roster).value(), enrolled.pins);

  VESK_ASSIGN_OR_RETURN(std::string client_id, string_field(request.payload, "client_id"));
  const Result<durable::PreparedMembership> prepared = database.prepare_membership(
      request.group_id, std::move(client_id), bootstrap, std::move(adds), std::move(removals), enrolled.pins);
  if (!prepared.ok()) return prepared.error();
  return membership_value(*prepared);
}

}  // namespace vesk_crypto::host
