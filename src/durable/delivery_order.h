// The delivery-order rule of a group. A group's cursor is the sequence number
// of the last message or commit the device took in (0 while none is stored);
// only cursor + 1 comes next. A cursor at the largest 64-bit value has no
// next number: nothing is taken in after it, rather than letting the count
// wrap to 0. The device database's cursor checks (message_order.h) and the
// host's order check both apply it, each with its own code.
#pragma once

#include <cstdint>
#include <limits>

namespace vesk_crypto::durable {

// True when `sequence` is the number that follows `cursor`.
constexpr bool follows(std::uint64_t cursor, std::uint64_t sequence) {
  return cursor != std::numeric_limits<std::uint64_t>::max() && sequence == cursor + 1;
}

}  // namespace vesk_crypto::durable
