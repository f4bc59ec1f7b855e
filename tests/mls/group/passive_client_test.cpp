// The passive-client conformance vectors (welcome, handling-commit, random):
// a client joins from a Welcome and follows the group through every commit,
// with the proposals they include by reference, matching each epoch
// authenticator. Every case runs with the vector's external PSKs; those that
// need one (listed by file and index) must also fail with CryptoError::Invalid
// without them, as they do for the product, which passes none. Cases whose
// commits name a resumption PSK (of a past epoch, which the layer does not
// keep) must fail cleanly at that commit; they are listed and counted.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mls/group_fixtures.h"
#include "hpke/hpke.h"
#include "mls/tree/tree_math.h"
#include "mls/wire/mls_message.h"
#include "support/vectors.h"
#include "mls/tree_fixtures.h"

namespace vesk_crypto::mls::testing {
namespace {

using vesk_test::Json;
using vesk_test::TrackedVector;

struct PassiveOutcome {
  Status status;
  int failed_epoch = -1;  // -1: the Welcome failed (or nothing failed)
};

// The vector's external PSKs, as a caller lends them to the layer.
ExternalPsks external_psks_of(TrackedVector& v) {
  ExternalPsks psks;
  for (const Json& entry : v.at("external_psks")) {
    TrackedVector psk(entry, v.label() + " external_psks");
    psks.set(psk.bytes("psk_id"), secret_copy(psk.bytes("psk")));
    psk.expect_all_read();
  }
  return psks;
}

// Joins with `join_psks` and processes every proposal and commit with
// `commit_psks`.
PassiveOutcome run_passive_case(TrackedVector& v, const ExternalPsks& join_psks, const ExternalPsks& commit_psks) {
  PassiveOutcome outcome;
  v.number("cipher_suite");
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

  auto staged = process_welcome(store, std::get<Welcome>(welcome->body), GroupConfig{}, tree, join_psks);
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
      auto processed = group.process(store, *message, commit_psks);
      if (!processed.ok()) return {processed.error(), static_cast<int>(i)};
      EXPECT_TRUE(std::holds_alternative<ReceivedProposal>(*processed)) << epoch.label();
    }
    auto commit = decode_mls_message(epoch.bytes("commit"));
    EXPECT_TRUE(commit.ok());
    if (!commit.ok()) return {commit.error(), static_cast<int>(i)};
    auto processed = group.process(store, *commit, commit_psks);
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

// What the suite-1 cases of each file (by index among its suite-1 entries)
// need beyond the key package: the Welcomes that name one of the vector's
// external PSKs in their GroupSecrets (every handling-commit case does), and
// the commits (case -> epoch) that carry PreSharedKey proposals of an
// external PSK or of a resumption PSK. A resumption PSK names a past epoch of
// the group, which the layer does not keep: those cases cannot be followed.
struct PskNeeds {
  std::set<int> welcome;
  std::map<int, int> external_commit;
  std::map<int, int> resumption_commit;
};
const std::map<std::string, PskNeeds> kPskNeeds = {
    {"passive-client-welcome", {{2, 3, 6, 7}, {}, {}}},
    {"passive-client-handling-commit",
     {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {{2, 1}, {9, 1}}, {{3, 1}, {5, 1}, {10, 1}, {12, 1}}}},
    {"passive-client-random", {}},
};

// Whether the epoch's proposals or commit (PublicMessages) carry a
// PreSharedKey proposal of a resumption PSK.
bool names_resumption_psk(const Json& epoch) {
  auto is_resumption = [](const Proposal& proposal) {
    const auto* psk = std::get_if<PreSharedKey>(&proposal.body);
    return psk != nullptr && psk->psk->psk_type == PskType::Resumption;
  };
  std::vector<std::string> messages = epoch.at("proposals").get<std::vector<std::string>>();
  messages.push_back(epoch.at("commit").get<std::string>());
  for (const std::string& text : messages) {
    auto message = decode_mls_message(vesk_test::hex_bytes(text));
    const auto* framed = message.ok() ? std::get_if<PublicMessage>(&message->body) : nullptr;
    if (framed == nullptr) continue;
    if (const auto* proposal = std::get_if<Proposal>(&framed->content.body); proposal && is_resumption(*proposal)) {
      return true;
    }
    if (const auto* commit = std::get_if<Commit>(&framed->content.body)) {
      for (const ProposalOrRef& entry : commit->proposals) {
        if (entry.proposal() != nullptr && is_resumption(*entry.proposal())) return true;
      }
    }
  }
  return false;
}

// The case without some of its PSKs must fail, cleanly, at the named epoch
// (-1: the Welcome).
void expect_refused(const Json& entry, const std::string& label, bool join_with_psks, int epoch) {
  TrackedVector v(entry, label);
  const ExternalPsks psks = external_psks_of(v);
  const PassiveOutcome refused = run_passive_case(v, join_with_psks ? psks : ExternalPsks{}, ExternalPsks{});
  ASSERT_FALSE(refused.status.ok()) << label;
  EXPECT_EQ(refused.status.error(), CryptoError::Invalid) << label;
  EXPECT_EQ(refused.failed_epoch, epoch) << label;
}

void run_passive_file(const std::string& name) {
  const Json all = vesk_test::load_json("mls/" + name + ".json");
  const PskNeeds& needs = kPskNeeds.at(name);
  int index = 0;
  int passed = 0;
  std::vector<std::string> skipped;
  for (const Json* entry : suite_one_entries(all)) {
    const std::string label = name + "[" + std::to_string(index) + "]";
    TrackedVector v(*entry, label);
    const ExternalPsks psks = external_psks_of(v);
    const PassiveOutcome outcome = run_passive_case(v, psks, psks);
    if (auto resumption = needs.resumption_commit.find(index); resumption != needs.resumption_commit.end()) {
      // Even with every external PSK, the commit that names a resumption PSK
      // is refused, cleanly.
      EXPECT_FALSE(outcome.status.ok()) << label;
      if (!outcome.status.ok()) {
        EXPECT_EQ(outcome.status.error(), CryptoError::Invalid) << label;
      }
      EXPECT_EQ(outcome.failed_epoch, resumption->second) << label;
      EXPECT_TRUE(names_resumption_psk(entry->at("epochs").at(resumption->second))) << label;
      skipped.push_back(label);
    } else {
      EXPECT_TRUE(outcome.status.ok()) << label << " failed at epoch " << outcome.failed_epoch;
      v.expect_all_read();
      ++passed;
    }
    // Without the PSKs (the product passes none) the Welcome, or else the
    // commit, that needs one is refused.
    if (needs.welcome.count(index) != 0) expect_refused(*entry, label + " without PSKs", false, -1);
    if (auto external = needs.external_commit.find(index); external != needs.external_commit.end()) {
      expect_refused(*entry, label + " without PSKs for its commits", true, external->second);
    }
    ++index;
  }
  std::printf("%s: %d of %d suite-1 cases passed, %zu skipped (they need a resumption PSK)", name.c_str(), passed,
              index, skipped.size());
  for (const std::string& label : skipped) std::printf(" %s", label.c_str());
  std::printf("\n");
  EXPECT_GT(passed, 0);
}

TEST(PassiveClientVectors, Welcome) { run_passive_file("passive-client-welcome"); }
TEST(PassiveClientVectors, HandlingCommit) { run_passive_file("passive-client-handling-commit"); }
TEST(PassiveClientVectors, Random) { run_passive_file("passive-client-random"); }

}  // namespace
}  // namespace vesk_crypto::mls::testing
