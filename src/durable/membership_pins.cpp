/*
 * Compares a pin list with group members in both directions, building a PinSet from each side and
 * probing it with the other.
 */
#include "durable/membership_pins.h"

#include <algorithm>
#include <vector>

namespace vesk_crypto::durable {

bool pins_match_members(std::span<const IdentityPin> pins, std::span<const MemberPair> members) {
  // Equal lengths alone are not enough. Members {A, A} against pins {A, B} pass the first loop,
  // but B is carried by no member, so the all_of below fails.
  if (!has_unique_pins(pins) || pins.size() != members.size()) return false;
  const PinSet pinned(pins);
  for (const MemberPair& member : members) {
    if (!pinned.contains(member.credential, member.signing_key)) return false;
  }
  std::vector<IdentityPin> carried;
  carried.reserve(members.size());
  for (const MemberPair& member : members) carried.push_back(IdentityPin{member.credential, member.signing_key});
  const PinSet present(carried);
  return std::all_of(pins.begin(), pins.end(), [&](const IdentityPin& pin) {
    return present.contains(pin.credential, pin.signing_key);
  });
}

// The stored pins become member pairs so that one rule serves both comparisons.
bool pins_match_pins(std::span<const IdentityPin> pins, std::span<const IdentityPin> stored) {
  std::vector<MemberPair> members;
  members.reserve(stored.size());
  for (const IdentityPin& pin : stored) members.push_back(MemberPair{pin.credential, pin.signing_key});
  return pins_match_members(pins, members);
}

}  // namespace vesk_crypto::durable
