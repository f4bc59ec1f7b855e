// Shared fixtures of the recovery tests: two fixed Ed25519 signers (the RFC
// 8032 section 7.1 TEST 1 and TEST 2 keys), a device identity label, a small
// context, and helpers to spell byte strings.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"
#include "records/context.h"
#include "records/identity_pin.h"
#include "support/outcome.h"
#include "support/vectors.h"

namespace vesk_recovery_test {

using namespace vesk_crypto;

// RFC 8032 TEST 1 and TEST 2 secret keys and their public keys.
inline constexpr const char* kSeed1Hex = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
inline constexpr const char* kPublic1Hex = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
inline constexpr const char* kSeed2Hex = "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb";
inline constexpr const char* kPublic2Hex = "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c";

inline constexpr std::string_view kDeviceLabel = "vesk/mls/v1/i/a/d";

inline Bytes bytes_of(std::string_view text) { return to_bytes(as_bytes(text)); }
inline std::string text_of_bytes(ByteView bytes) { return std::string(as_text(bytes)); }
inline std::string text_of_secret(const SecretBytes& bytes) { return std::string(text_of(bytes)); }

inline SecretBytes seed1() { return secret_copy(vesk_test::hex_bytes(kSeed1Hex)); }
inline SecretBytes seed2() { return secret_copy(vesk_test::hex_bytes(kSeed2Hex)); }

inline IdentityPin pin1(std::string_view label = kDeviceLabel) {
  return IdentityPin{bytes_of(label), vesk_test::hex_bytes(kPublic1Hex)};
}
inline IdentityPin pin2(std::string_view label = kDeviceLabel) {
  return IdentityPin{bytes_of(label), vesk_test::hex_bytes(kPublic2Hex)};
}

inline Context small_context() { return Context{"inst", "conv", "c1", 7}; }

using vesk_test::outcome;

}  // namespace vesk_recovery_test
