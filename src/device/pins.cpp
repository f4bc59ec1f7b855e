/*
 * Compares (credential, signing key) pairs with pins by sorting pointers to the pins by
 * credential, then by key. has_unique_pins finds duplicates as equal neighbours in that order.
 * PinSet keeps the sorted pointers and answers lookups by binary search, so the span it was built
 * from must outlive it.
 */
#include "device/pins.h"

#include <algorithm>

namespace vesk_crypto {

namespace {

// Byte-wise order in which a proper prefix sorts first, e.g. {1} before {1,0}.
bool less_bytes(ByteView a, ByteView b) { return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end()); }

// Orders pairs by credential, then by signing key.
bool pair_less(ByteView credential_a, ByteView key_a, ByteView credential_b, ByteView key_b) {
  if (less_bytes(credential_a, credential_b)) return true;
  if (less_bytes(credential_b, credential_a)) return false;
  return less_bytes(key_a, key_b);
}

bool pin_less(const IdentityPin* a, const IdentityPin* b) {
  return pair_less(a->credential, a->signing_key, b->credential, b->signing_key);
}

std::vector<const IdentityPin*> sorted_pins(std::span<const IdentityPin> pins) {
  std::vector<const IdentityPin*> sorted;
  sorted.reserve(pins.size());
  for (const auto& pin : pins) sorted.push_back(&pin);
  std::sort(sorted.begin(), sorted.end(), pin_less);
  return sorted;
}

}  // namespace

bool pin_matches(const IdentityPin& pin, ByteView credential, ByteView signing_key) {
  return equal_bytes(pin.credential, credential) && equal_bytes(pin.signing_key, signing_key);
}

bool has_unique_pins(std::span<const IdentityPin> pins) {
  // An empty list counts as unusable, not as trivially unique.
  if (pins.empty()) return false;
  const std::vector<const IdentityPin*> sorted = sorted_pins(pins);
  return std::adjacent_find(sorted.begin(), sorted.end(), [](const IdentityPin* a, const IdentityPin* b) {
           return *a == *b;
         }) == sorted.end();
}

PinSet::PinSet(std::span<const IdentityPin> pins) : sorted_(sorted_pins(pins)) {}

bool PinSet::contains(ByteView credential, ByteView signing_key) const {
  // Finds the first pin not less than the pair; nullptr only fills the value slot, since the
  // comparator captures the searched pair.
  auto found = std::lower_bound(sorted_.begin(), sorted_.end(), nullptr,
                                [&](const IdentityPin* pin, std::nullptr_t) {
                                  return pair_less(pin->credential, pin->signing_key, credential, signing_key);
                                });
  return found != sorted_.end() && pin_matches(**found, credential, signing_key);
}

}  // namespace vesk_crypto
