// The welcome and tree-operations conformance vectors through the group
// layer: opening a Welcome for a stored key package, and the tree changes of
// Add, Update and Remove proposals.
#include <gtest/gtest.h>

#include "mls/group_fixtures.h"
#include "mls/protection/group_info_signature.h"
#include "mls/group/proposal_list.h"
#include "mls/tree/tree_hash.h"
#include "mls/wire/mls_message.h"
#include "support/vectors.h"
#include "mls/tree_fixtures.h"

namespace vesk_crypto::mls::testing {
namespace {

using vesk_test::Json;
using vesk_test::TrackedVector;

// welcome.json: the Welcome opens with the stored key package's init key, its
// GroupInfo verifies under the signer's key, and the joiner's key schedule
// reproduces the confirmation tag. (The vector carries no ratchet tree, so the
// join itself cannot be completed.)
TEST(WelcomeVectorGroup, OpensWithTheStoredKeyPackage) {
  const Json all = vesk_test::load_json("mls/welcome.json");
  for (const Json* entry : suite_one_entries(all)) {
    TrackedVector v(*entry, "welcome");
    v.number("cipher_suite");
    auto key_package = decode_mls_message(v.bytes("key_package"));
    auto welcome = decode_mls_message(v.bytes("welcome"));
    ASSERT_TRUE(key_package.ok() && welcome.ok());
    KeyValueStore store;
    KeyPackageSecrets secrets;
    secrets.init_private_key = secret_copy(v.bytes("init_priv"));
    // The vector gives no leaf private key; opening the Welcome does not use it.
    secrets.encryption_private_key = SecretBytes(32, 0x42);
    ASSERT_TRUE(store_key_package(store, std::get<KeyPackage>(key_package->body), secrets).ok());

    auto opened = open_welcome(store, std::get<Welcome>(welcome->body));
    ASSERT_TRUE(opened.ok());
    EXPECT_TRUE(verify_group_info(opened->info, v.bytes("signer_pub")).ok());
    EXPECT_TRUE(welcome_epoch_secrets(*opened).ok());
    // Without a tree in the GroupInfo (and none given) the join is refused.
    EXPECT_EQ(process_welcome(store, std::get<Welcome>(welcome->body), GroupConfig{}).error(), CryptoError::Invalid);
    // A wrong confirmation tag is caught.
    OpenedWelcome tampered = std::move(opened).value();
    tampered.info.confirmation_tag[0] ^= 1;
    EXPECT_EQ(welcome_epoch_secrets(tampered).error(), CryptoError::Invalid);
    v.expect_all_read();
  }
}

// tree-operations.json: applying the proposal of `proposal_sender` to
// tree_before gives tree_after, with the listed tree hashes.
TEST(TreeOperationsVector, ProposalsChangeTheTreeAsListed) {
  const Json all = vesk_test::load_json("mls/tree-operations.json");
  int checked = 0;
  for (const Json* entry : suite_one_entries(all)) {
    TrackedVector v(*entry, "tree-operations #" + std::to_string(checked));
    v.number("cipher_suite");
    auto tree = tls_decode_exact<RatchetTree>(v.bytes("tree_before"));
    ASSERT_TRUE(tree.ok());
    EXPECT_EQ(hex(*tree_hash(*tree)), hex(v.bytes("tree_hash_before")));
    auto proposal = tls_decode_exact<Proposal>(v.bytes("proposal"));
    ASSERT_TRUE(proposal.ok());
    const LeafIndex sender{static_cast<std::uint32_t>(v.number("proposal_sender"))};

    RatchetTree after = *tree;
    apply_to_tree(after, {ResolvedProposal{*proposal, sender}});
    EXPECT_EQ(hex(*tls_encode(after)), hex(v.bytes("tree_after"))) << v.label();
    EXPECT_EQ(hex(*tree_hash(after)), hex(v.bytes("tree_hash_after"))) << v.label();
    v.expect_all_read();
    ++checked;
  }
  EXPECT_EQ(checked, 5);
}

}  // namespace
}  // namespace vesk_crypto::mls::testing
