// GroupConfig: the settings of a group that are ours to choose, kept with the
// group's state. The other settings of the system are fixed by the layer:
// cipher suite 0x0001, basic credentials, handshake messages sent as
// PrivateMessage, sender ratchets with an out-of-order tolerance of 5 and a
// maximum forward distance of 1,000 generations (secret_tree.h), no secrets of
// past epochs and no resumption PSKs kept. Which wire formats a receiver
// accepts is the caller's policy (the Device refuses PublicMessage); the layer
// itself processes both.
#pragma once

#include <cstdint>

#include "mls/schedule/secret_tree.h"

namespace vesk_crypto::mls {

struct GroupConfig {
  // Zero bytes appended to every application message before encryption.
  std::uint32_t padding = 0;
  // Whether the GroupInfo of our Welcomes carries the ratchet_tree extension
  // (without it a joiner needs the tree from elsewhere).
  bool ratchet_tree_extension = true;

  static constexpr std::uint32_t kOutOfOrderTolerance = HashRatchet::kOutOfOrderTolerance;
  static constexpr std::uint32_t kMaximumForwardDistance = HashRatchet::kMaximumForwardDistance;
  static constexpr std::uint32_t kPastEpochsKept = 0;
  // Largest padding accepted (an application message is at most 65,536 bytes).
  static constexpr std::uint32_t kMaxPadding = 65'536;

  bool operator==(const GroupConfig&) const = default;
};

}  // namespace vesk_crypto::mls
