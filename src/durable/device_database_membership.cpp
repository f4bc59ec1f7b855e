// DeviceDatabase: key packages, membership changes and joining.
//
// A membership change lives at ("membership", group_record_id(group id,
// client id)) from prepare_membership until accept_membership merges it in the
// delivery order or discard_membership gives it up. Every change is one
// commit_changes transaction; the operation frame reloads the Device after any
// failure, so a created group, merged commit or new key package that was not
// committed is dropped.
#include <optional>
#include <utility>

#include "durable/commit_state.h"
#include "durable/device_database.h"
#include "durable/membership_pins.h"
#include "durable/message_order.h"
#include "durable/message_texts.h"
#include "durable/open_state.h"
#include "durable/pending_records.h"
#include "durable/record_ids.h"
#include "durable/record_io.h"

namespace vesk_crypto::durable {
namespace {

// The stored change of `id`, or nothing when there is none.
Result<std::optional<PendingMembership>> read_membership(OpenState& state, const std::string& id) {
  VESK_ASSIGN_OR_RETURN(std::optional<SecretBytes> stored, read_record(state, "membership", id));
  if (!stored) return std::optional<PendingMembership>();
  VESK_ASSIGN_OR_RETURN(PendingMembership pending, PendingMembership::from_json(view_of(*stored)));
  return std::optional<PendingMembership>(std::move(pending));
}

// The same change asked for again is answered from the store. A stored
// bootstrap change also answers a request without the bootstrap flag: the
// group it created is why a retry no longer asks to create one. A stored change
// to an existing group never answers a request to create the group.
Result<PreparedMembership> answer_from_store(const PendingMembership& stored, bool bootstrap,
                                             const std::vector<IdentityPin>& pins) {
  if (!pins_match_pins(pins, stored.pins)) return CryptoError::Unverified;
  if (bootstrap && !stored.packet.bootstrap) return CryptoError::Invalid;
  return stored.packet;
}

// The membership the group has once the change is merged: the roster without
// the removed pairs, in roster order, then the added members in their order.
std::vector<MemberPair> expected_membership(std::vector<MemberPair> roster, const std::vector<PinnedPackage>& adds,
                                            const std::vector<MemberPair>& removals) {
  std::vector<MemberPair> expected;
  for (MemberPair& member : roster) {
    bool removed = false;
    for (const MemberPair& removal : removals) removed = removed || member == removal;
    if (!removed) expected.push_back(std::move(member));
  }
  for (const PinnedPackage& add : adds) expected.push_back(MemberPair{add.credential, add.signing_key});
  return expected;
}

struct MembershipRequest {
  Bytes group_id;
  std::string client_id;
  bool bootstrap = false;
  std::vector<PinnedPackage> adds;
  std::vector<MemberPair> removals;
  std::vector<IdentityPin> pins;
};

Result<PreparedMembership> prepare_in_frame(OpenState& state, MembershipRequest& request) {
  VESK_ASSIGN_OR_RETURN(const std::string id, group_record_id(request.group_id, request.client_id));
  VESK_ASSIGN_OR_RETURN(std::optional<PendingMembership> stored, read_membership(state, id));
  if (stored) return answer_from_store(*stored, request.bootstrap, request.pins);

  VESK_TRY(state.device.begin_changes());
  if (request.bootstrap) VESK_TRY(state.device.create_group(request.group_id));
  VESK_ASSIGN_OR_RETURN(std::vector<MemberPair> roster, state.device.roster(request.group_id));
  const std::vector<MemberPair> expected = expected_membership(std::move(roster), request.adds, request.removals);
  if (!pins_match_members(request.pins, expected)) return CryptoError::Unverified;
  VESK_ASSIGN_OR_RETURN(const std::uint64_t epoch, state.device.epoch(request.group_id));
  VESK_ASSIGN_OR_RETURN(MembershipCommit commit,
                        state.device.reconfigure(request.group_id, request.adds, request.removals));

  PreparedMembership prepared{epoch, request.bootstrap, std::move(commit.commit), std::move(commit.welcome)};
  const PendingMembership pending{prepared, std::move(request.pins)};
  VESK_ASSIGN_OR_RETURN(SecretBytes pending_text, into_secret(pending.serialize()));
  std::vector<RecordWrite> writes;
  writes.push_back(RecordWrite{"membership", id, std::move(pending_text)});
  VESK_TRY(commit_changes(state, std::move(writes)));
  return prepared;
}

Status accept_in_frame(OpenState& state, const Bytes& group_id, const std::string& client_id,
                       std::uint64_t sequence) {
  VESK_ASSIGN_OR_RETURN(const std::string id, group_record_id(group_id, client_id));
  VESK_TRY(require_next(state, group_id, sequence));
  VESK_ASSIGN_OR_RETURN(std::optional<PendingMembership> stored, read_membership(state, id));
  if (!stored) return CryptoError::Unavailable;  // no change of ours is waiting

  VESK_TRY(state.device.begin_changes());
  VESK_TRY(state.device.accept_commit(group_id));
  VESK_ASSIGN_OR_RETURN(const std::vector<MemberPair> roster, state.device.roster(group_id));
  // The merged group must hold exactly the pinned devices; the frame's reload
  // undoes the merge otherwise.
  if (!pins_match_members(stored->pins, roster)) return CryptoError::Unverified;

  std::vector<RecordWrite> writes;
  writes.push_back(RecordWrite{"membership", id, std::nullopt});
  writes.push_back(cursor_write(group_id, sequence));
  return commit_changes(state, std::move(writes));
}

Status discard_in_frame(OpenState& state, const Bytes& group_id, const std::string& client_id) {
  VESK_ASSIGN_OR_RETURN(const std::string id, group_record_id(group_id, client_id));
  VESK_ASSIGN_OR_RETURN(std::optional<PendingMembership> stored, read_membership(state, id));
  if (!stored) return CryptoError::Unavailable;

  VESK_TRY(state.device.begin_changes());
  if (stored->packet.bootstrap) {
    // The change created the group: the group goes with it. The storage
    // journal reports its entries erased, so the commit deletes its "mls"
    // rows, and the metadata no longer names it.
    VESK_TRY(state.device.remove_group(group_id));
  } else {
    VESK_TRY(state.device.discard_commit(group_id));
  }
  std::vector<RecordWrite> writes;
  writes.push_back(RecordWrite{"membership", id, std::nullopt});
  return commit_changes(state, std::move(writes));
}

Status join_in_frame(OpenState& state, const Bytes& group_id, const Bytes& welcome,
                     const std::vector<IdentityPin>& pins, std::uint64_t cursor) {
  if (cursor == 0) return CryptoError::Unavailable;  // a joined group starts at a delivered commit
  VESK_ASSIGN_OR_RETURN(const std::uint64_t stored_cursor, read_cursor(state, group_id));
  if (stored_cursor != 0) return CryptoError::Unavailable;  // joined once already
  VESK_TRY(state.device.begin_changes());
  VESK_TRY(state.device.join(group_id, welcome, pins));
  std::vector<RecordWrite> writes;
  writes.push_back(cursor_write(group_id, cursor));
  return commit_changes(state, std::move(writes));
}

Result<std::vector<Bytes>> key_packages_in_frame(OpenState& state, std::uint32_t count) {
  if (count == 0 || count > DeviceDatabase::kMaxKeyPackages) return CryptoError::Invalid;
  VESK_TRY(state.device.begin_changes());
  std::vector<Bytes> packages;
  packages.reserve(count);
  for (std::uint32_t made = 0; made < count; ++made) {
    VESK_ASSIGN_OR_RETURN(Bytes package, state.device.key_package());
    packages.push_back(std::move(package));
  }
  // Only the packages' private keys (new MLS entries) and the metadata change.
  VESK_TRY(commit_changes(state, {}));
  return packages;
}

}  // namespace

Result<std::vector<Bytes>> DeviceDatabase::key_packages(std::uint32_t count) {
  std::vector<Bytes> packages;
  const Status status = run_frame([&](OpenState& state) -> Status {
    VESK_ASSIGN_OR_RETURN(packages, key_packages_in_frame(state, count));
    return ok_status();
  });
  if (!status.ok()) return status.error();
  return packages;
}

Result<PreparedMembership> DeviceDatabase::prepare_membership(Bytes group_id, std::string client_id, bool bootstrap,
                                                              std::vector<PinnedPackage> adds,
                                                              std::vector<MemberPair> removals,
                                                              std::vector<IdentityPin> pins) {
  MembershipRequest request{std::move(group_id), std::move(client_id), bootstrap,
                            std::move(adds),     std::move(removals),  std::move(pins)};
  std::optional<PreparedMembership> prepared;
  const Status status = run_frame([&](OpenState& state) -> Status {
    VESK_ASSIGN_OR_RETURN(prepared, prepare_in_frame(state, request));
    return ok_status();
  });
  if (!status.ok()) return status.error();
  return std::move(*prepared);
}

Status DeviceDatabase::accept_membership(Bytes group_id, std::string client_id, std::uint64_t sequence) {
  return run_frame([&](OpenState& state) { return accept_in_frame(state, group_id, client_id, sequence); });
}

Status DeviceDatabase::discard_membership(Bytes group_id, std::string client_id) {
  return run_frame([&](OpenState& state) { return discard_in_frame(state, group_id, client_id); });
}

Status DeviceDatabase::join(Bytes group_id, Bytes welcome, std::vector<IdentityPin> pins, std::uint64_t cursor) {
  return run_frame([&](OpenState& state) { return join_in_frame(state, group_id, welcome, pins, cursor); });
}

}  // namespace vesk_crypto::durable
