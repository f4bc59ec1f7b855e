// Pins: the rule by which group members are compared with the devices a
// caller expects.
//
// A member's pair is (credential content, signature public key); the
// credential type is not part of it. A pair matches an IdentityPin when both
// byte strings equal the pin's `credential` and `signing_key`, byte for byte
// and in length. A pin list is usable only when it is not empty and holds no
// pin twice (has_unique_pins).
#pragma once

#include <span>
#include <vector>

#include "base/bytes.h"
#include "records/identity_pin.h"

namespace vesk_crypto {

// One group member as Device::roster lists it, and the form of a removal.
struct MemberPair {
  Bytes credential;   // credential content (the member's identity bytes)
  Bytes signing_key;  // signature public key

  friend bool operator==(const MemberPair&, const MemberPair&) = default;
};

bool pin_matches(const IdentityPin& pin, ByteView credential, ByteView signing_key);

// True only for a non-empty list in which no two pins are equal (same
// credential and same signing key).
bool has_unique_pins(std::span<const IdentityPin> pins);

// A pin list sorted once for lookups, so that checking every member of a
// large group against the pins costs O(n log n) instead of O(n * m).
class PinSet {
 public:
  explicit PinSet(std::span<const IdentityPin> pins);

  // True when some pin matches the pair.
  bool contains(ByteView credential, ByteView signing_key) const;

 private:
  std::vector<const IdentityPin*> sorted_;
};

}  // namespace vesk_crypto
