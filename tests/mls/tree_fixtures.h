// Small builders for the tree, leaf and TreeKEM tests: members with real keys
// and signed leaves (and, through suite_vectors.h, the suite-1 entries of a
// vector file).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/digest.h"
#include "hpke/hpke.h"
#include "mls/crypto/crypto.h"
#include "mls/tree/leaf_node_rules.h"
#include "mls/wire/types.h"
#include "suite_vectors.h"
#include "support/vectors.h"

namespace vesk_crypto::mls::testing {

inline constexpr std::uint64_t kNow = 1'700'000'000;

using vesk_test::hex;

// A member with its own signature and encryption keys and a signed leaf.
struct TestMember {
  SignatureKeyPair signature;
  hpke::KeyPair encryption;
  LeafNode leaf;
};

// A key_package leaf for `identity`, valid from kNow - 10 to kNow + 10.
inline TestMember make_member(const std::string& identity) {
  TestMember member;
  auto signature = generate_signature_key_pair();
  auto encryption = hpke::generate_key_pair();
  EXPECT_TRUE(signature.ok() && encryption.ok());
  if (!signature.ok() || !encryption.ok()) return member;
  member.signature = std::move(signature).value();
  member.encryption = std::move(encryption).value();
  LeafNode& leaf = member.leaf;
  leaf.encryption_key = member.encryption.public_key;
  leaf.signature_key = member.signature.public_key;
  leaf.credential.content = to_bytes(as_bytes(identity));
  leaf.capabilities = default_capabilities();
  leaf.source = LeafNodeSource::KeyPackage;
  leaf.lifetime = Lifetime{kNow - 10, kNow + 10};
  EXPECT_TRUE(sign_leaf_node(leaf, member.signature.private_key, std::nullopt).ok());
  return member;
}

}  // namespace vesk_crypto::mls::testing
