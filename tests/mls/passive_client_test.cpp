// The passive-client conformance vectors (welcome, handling-commit, random):
// a client joins from a Welcome and follows the group through every commit,
// with the proposals they include by reference, matching each epoch
// authenticator. Cases that need a pre-shared key (not supported) must fail
// with CryptoError::Invalid; they are listed by file and index and counted.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "group_fixtures.h"
#include "hpke/hpke.h"
#include "mls/tree_math.h"
#include "support/vectors.h"
#include "tree_fixtures.h"

namespace vesk_crypto::mls::testing {
namespace {

using vesk_test::Json;
using vesk_test::TrackedVector;

struct PassiveOutcome {
  Status status;
  int failed_epoch = -1;  // -1: the Welcome failed (or nothing failed)
};

PassiveOutcome run_passive_case(TrackedVector& v) {
  PassiveOutcome outcome;
  v.number("cipher_suite");
  // The external PSKs are what the PSK cases would need; the layer takes none.
  v.ignore("external_psks");
  auto key_package_message = decode_mls_message(v.bytes("key_package"));
  EXPECT_TRUE(key_package_message.ok());
  if (!key_package_message.ok()) return {key_package_message.error()};
  const KeyPackage key_package = std::get<KeyPackage>(key_package_message->body);

  // The private keys belong to the key package's public keys.
  auto signature = signature_key_pair_from_seed(v.bytes("signature_priv"));
  EXPECT_TRUE(signature.ok() && signature->public_key == key_package.leaf_node.signature_key);
  KeyPackageSecrets secrets;
  secrets.init_private_key = secret_copy(v.bytes("init_priv"));
  secrets.encryption_private_key = secret_copy(v.bytes("encryption_priv"));
  auto init_state = TreeKemPrivateState::for_leaf(LeafIndex{0}, secrets.init_private_key);
  EXPECT_TRUE(init_state.ok() && init_state->private_key_for(NodeIndex{0}, key_package.init_key) != nullptr);
  auto leaf_state = TreeKemPrivateState::for_leaf(LeafIndex{0}, secrets.encryption_private_key);
  EXPECT_TRUE(leaf_state.ok() &&
              leaf_state->private_key_for(NodeIndex{0}, key_package.leaf_node.encryption_key) != nullptr);

  KeyValueStore store;
  EXPECT_TRUE(store_key_package(store, key_package, secrets).ok());
  std::optional<RatchetTree> tree;
  if (!v.at("ratchet_tree").is_null()) {
    auto decoded = tls_decode_exact<RatchetTree>(v.bytes("ratchet_tree"));
    EXPECT_TRUE(decoded.ok());
    if (decoded.ok()) tree = std::move(decoded).value();
  }
  auto welcome = decode_mls_message(v.bytes("welcome"));
  EXPECT_TRUE(welcome.ok());
  if (!welcome.ok()) return {welcome.error()};
  const Bytes initial_authenticator = v.bytes("initial_epoch_authenticator");
  const Json& epochs = v.at("epochs");

  auto staged = process_welcome(store, std::get<Welcome>(welcome->body), GroupConfig{}, tree);
  if (!staged.ok()) return {staged.error()};
  auto joined = std::move(*staged).into_group(store);
  EXPECT_TRUE(joined.ok());
  if (!joined.ok()) return {joined.error()};
  Group group = std::move(joined).value();
  EXPECT_EQ(hex(group.epoch_authenticator()), hex(initial_authenticator)) << v.label();

  for (std::size_t i = 0; i < epochs.size(); ++i) {
    TrackedVector epoch(epochs[i], v.label() + " epoch " + std::to_string(i));
    for (const Json& proposal : epoch.at("proposals")) {
      auto message = decode_mls_message(vesk_test::hex_bytes(proposal.get<std::string>()));
      EXPECT_TRUE(message.ok());
      if (!message.ok()) return {message.error(), static_cast<int>(i)};
      auto processed = group.process(store, *message);
      if (!processed.ok()) return {processed.error(), static_cast<int>(i)};
      EXPECT_TRUE(std::holds_alternative<ReceivedProposal>(*processed)) << epoch.label();
    }
    auto commit = decode_mls_message(epoch.bytes("commit"));
    EXPECT_TRUE(commit.ok());
    if (!commit.ok()) return {commit.error(), static_cast<int>(i)};
    auto processed = group.process(store, *commit);
    if (!processed.ok()) return {processed.error(), static_cast<int>(i)};
    EXPECT_TRUE(std::holds_alternative<StagedCommit>(*processed)) << epoch.label();
    if (!std::holds_alternative<StagedCommit>(*processed)) return {CryptoError::Invalid, static_cast<int>(i)};
    Status merged = group.merge_staged_commit(store, std::get<StagedCommit>(std::move(*processed)));
    if (!merged.ok()) return {merged, static_cast<int>(i)};
    EXPECT_EQ(hex(group.epoch_authenticator()), hex(epoch.bytes("epoch_authenticator"))) << epoch.label();
    epoch.expect_all_read();
    // What the store holds is what the group holds: a reload gives the same epoch.
    auto reloaded = Group::load(store, group.group_id());
    EXPECT_TRUE(reloaded.ok() && reloaded->epoch_authenticator() == group.epoch_authenticator()) << epoch.label();
  }
  return outcome;
}

// Suite-1 cases (index among the file's suite-1 entries) whose Welcome names
// one of the external pre-shared keys in its GroupSecrets: every
// handling-commit case does.
const std::map<std::string, std::set<int>> kNeedsPreSharedKey = {
    {"passive-client-welcome", {2, 3, 6, 7}},
    {"passive-client-handling-commit", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
    {"passive-client-random", {}},
};

void run_passive_file(const std::string& name) {
  const Json all = vesk_test::load_json("mls-test-vectors/" + name + ".json");
  int index = 0;
  int passed = 0;
  int skipped = 0;
  for (const Json* entry : suite_one_entries(all)) {
    TrackedVector v(*entry, name + "[" + std::to_string(index) + "]");
    const PassiveOutcome outcome = run_passive_case(v);
    if (kNeedsPreSharedKey.at(name).count(index) != 0) {
      // Pre-shared keys are not supported: the case must fail, cleanly.
      EXPECT_FALSE(outcome.status.ok()) << v.label();
      if (!outcome.status.ok()) {
        EXPECT_EQ(outcome.status.error(), CryptoError::Invalid) << v.label();
      }
      ++skipped;
    } else {
      EXPECT_TRUE(outcome.status.ok()) << v.label() << " failed at epoch " << outcome.failed_epoch;
      v.expect_all_read();
      ++passed;
    }
    ++index;
  }
  std::printf("%s: %d suite-1 cases passed, %d skipped (they need a pre-shared key)\n", name.c_str(), passed,
              skipped);
  EXPECT_GT(passed + skipped, 0);
}

TEST(PassiveClientVectors, Welcome) { run_passive_file("passive-client-welcome"); }
TEST(PassiveClientVectors, HandlingCommit) { run_passive_file("passive-client-handling-commit"); }
TEST(PassiveClientVectors, Random) { run_passive_file("passive-client-random"); }

}  // namespace
}  // namespace vesk_crypto::mls::testing
