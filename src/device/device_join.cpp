// device_join.cpp: joining a group from a Welcome only when its members are
// exactly the pinned devices. Every check runs on the processed Welcome
// before the group is made live; a failure after the checkpoint puts the
// storage back as it was.
#include <utility>
#include <variant>

#include "device/device.h"
#include "mls/group/group_config.h"
#include "mls/group/group_welcome.h"
#include "mls/wire/mls_message.h"

namespace vesk_crypto {

namespace {

// Everything up to the live group. Writes nothing but the Welcome
// processing's reads.
Result<mls::StagedWelcome> check_welcome(const mls::KeyValueStore& store, ByteView group_id, ByteView welcome,
                                         std::span<const IdentityPin> pins) {
  // Exactly one MLSMessage of version MLS 1.0 holding a Welcome.
  auto message = mls::decode_mls_message(welcome);
  if (!message.ok()) return CryptoError::Invalid;
  const auto* welcome_body = std::get_if<mls::Welcome>(&message->body);
  if (welcome_body == nullptr) return CryptoError::Invalid;

  // Our key package's secrets, the GroupInfo, the tree from its
  //    ratchet_tree extension, the key schedule: our settings, no tree given.
  auto staged = mls::process_welcome(store, *welcome_body, mls::GroupConfig{});
  if (!staged.ok()) return CryptoError::Invalid;

  // The group is the one the caller means to join.
  if (!equal_bytes(staged->group_id(), group_id)) return CryptoError::Unverified;
  // As many members as pins.
  const std::vector<mls::Member> members = staged->members();
  if (members.size() != pins.size()) return CryptoError::Unverified;
  // A usable pin list: not empty, no pin twice.
  if (!has_unique_pins(pins)) return CryptoError::Unverified;
  // Every member pinned; with the two checks above the members are exactly the pins.
  const PinSet pin_set(pins);
  for (const mls::Member& member : members) {
    if (!pin_set.contains(member.credential.content, member.signature_key)) return CryptoError::Unverified;
  }
  return staged;
}

}  // namespace

Status Device::join(ByteView group_id, ByteView welcome, std::span<const IdentityPin> pins) {
  // Bounded before decoding.
  if (welcome.size() > kMaxMlsMessage) return CryptoError::Invalid;
  // An id already held.
  if (holds_group(group_id)) return CryptoError::Invalid;
  // From here on a failure rolls the storage back.
  VESK_ASSIGN_OR_RETURN(StorageCheckpoint checkpoint, this->checkpoint());

  const Status joined = [&]() -> Status {
    VESK_ASSIGN_OR_RETURN(mls::StagedWelcome staged, check_welcome(*store_, group_id, welcome, pins));
    // Live: the group's entries are written and the key package's
    //     private keys deleted.
    auto group = std::move(staged).into_group(*store_);
    if (!group.ok()) return CryptoError::Invalid;
    groups_.emplace(to_bytes(group_id), std::move(group).value());
    return ok_status();
  }();
  if (joined.ok()) return joined;  // the checkpoint is wiped on release

  // The group is not held, so the rollback restores the storage and
  //     reloads nothing; its own failure replaces the step's code.
  VESK_TRY(rollback(group_id, std::move(checkpoint)));
  return joined;
}

}  // namespace vesk_crypto
