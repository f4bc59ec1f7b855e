// private to src/durable
// Pin match of membership changes: whether a pin list names exactly the
// members of a group (or exactly the pins of a stored change).
//
// The pins must be usable (not empty, no pin twice; has_unique_pins), the
// lists must have the same length, every member must equal some pin and every
// pin must be carried by some member, each comparison of credential and
// signing key by length and bytes. Order does not matter. The last condition
// keeps a list with one member twice from standing in for a pinned device
// that is missing.
#pragma once

#include <span>

#include "device/pins.h"
#include "records/identity_pin.h"

namespace vesk_crypto::durable {

bool pins_match_members(std::span<const IdentityPin> pins, std::span<const MemberPair> members);

// The same rule with a stored pin list in place of the members.
bool pins_match_pins(std::span<const IdentityPin> pins, std::span<const IdentityPin> stored);

}  // namespace vesk_crypto::durable
