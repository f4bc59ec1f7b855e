// External pre-shared keys: the psk_secret of a list of PreSharedKeyIDs
// resolved through a caller's ExternalPsks, and commits whose PreSharedKey
// proposals (by value and by reference) enter the key schedule of members
// who hold the PSKs, while members who do not, and every resumption PSK, are
// refused without a trace.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "mls/commit_crafting.h"
#include "mls/group_fixtures.h"
#include "mls/schedule/external_psks.h"
#include "mls/wire/mls_message.h"
#include "support/vectors.h"
#include "mls/tree_fixtures.h"

namespace vesk_crypto::mls::testing {
namespace {

using vesk_test::Json;
using vesk_test::TrackedVector;

PreSharedKeyID external_id(const std::string& name, std::uint8_t nonce_byte, std::size_t nonce_size = kHashSize) {
  PreSharedKeyID id;
  id.psk_type = PskType::External;
  id.psk_id = to_bytes(as_bytes(name));
  id.psk_nonce = Bytes(nonce_size, nonce_byte);
  return id;
}

// psk_secret of (id, psk) pairs in order, from the key schedule's own function
// (checked against the psk_secret vectors in key_schedule_test.cpp).
SecretBytes psk_secret_of(const std::vector<std::pair<PreSharedKeyID, SecretBytes>>& psks) {
  std::vector<PskInput> inputs;
  for (const auto& [id, psk] : psks) inputs.push_back(PskInput{*tls_encode(id), psk});
  auto secret = compute_psk_secret(inputs);
  EXPECT_TRUE(secret.ok());
  return secret.ok() ? std::move(secret).value() : SecretBytes{};
}

// psk_secret.json, suite 1: the PSKs found by psk_id give the vector's
// psk_secret; a resumption PSK or a PSK not held is refused.
TEST(ResolvePskSecret, MatchesTheVectorsAndRefusesWhatItCannotFind) {
  const Json all = vesk_test::load_json("mls/psk_secret.json");
  int checked = 0;
  for (const Json* entry : suite_one_entries(all)) {
    TrackedVector v(*entry, "psk_secret");
    v.number("cipher_suite");
    ExternalPsks held;
    std::vector<PreSharedKeyID> ids;
    for (const Json& psk_entry : v.at("psks")) {
      TrackedVector p(psk_entry, "psk");
      ids.push_back(PreSharedKeyID{PskType::External, p.bytes("psk_id"), ResumptionPskUsage::Application, {}, 0,
                                   p.bytes("psk_nonce")});
      held.set(ids.back().psk_id, secret_copy(p.bytes("psk")));
      p.expect_all_read();
    }
    auto secret = resolve_psk_secret(ids, held);
    ASSERT_TRUE(secret.ok());
    EXPECT_EQ(hex(*secret), hex(v.bytes("psk_secret"))) << ids.size() << " PSKs";
    v.expect_all_read();
    if (ids.empty()) continue;

    std::vector<PreSharedKeyID> with_resumption = ids;
    PreSharedKeyID resumption;
    resumption.psk_type = PskType::Resumption;
    resumption.psk_group_id = kGroupId;
    resumption.psk_epoch = 1;
    resumption.psk_nonce = Bytes(kHashSize, 3);
    with_resumption.push_back(resumption);
    EXPECT_EQ(resolve_psk_secret(with_resumption, held).error(), CryptoError::Invalid);
    EXPECT_EQ(resolve_psk_secret(ids, ExternalPsks{}).error(), CryptoError::Invalid);
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

// Alice, Bob and Carol at epoch 1; Bob crafts commits that the layer itself
// never makes, and the others receive them.
class ExternalPskCommits : public ThreeMemberGroup {
 protected:
  void SetUp() override {
    ThreeMemberGroup::SetUp();
    if (HasFatalFailure()) return;
    held.set(as_bytes("psk-a"), psk_a);
    held.set(as_bytes("psk-b"), psk_b);
  }

  Result<ProcessedMessage> process(Client& client, const Bytes& bytes, const ExternalPsks& psks) {
    auto message = decode_mls_message(bytes);
    EXPECT_TRUE(message.ok());
    if (!message.ok()) return message.error();
    return client.g().process(client.store, *message, psks);
  }

  // The commit is refused with CryptoError::Invalid and leaves the store and
  // the group as they were.
  void expect_refused(Client& client, const Bytes& commit, const ExternalPsks& psks, const std::string& why) {
    const StorageEntries before = client.store.copy_all();
    const SecretBytes authenticator = client.g().epoch_authenticator();
    auto processed = process(client, commit, psks);
    ASSERT_FALSE(processed.ok()) << why;
    EXPECT_EQ(processed.error(), CryptoError::Invalid) << why;
    const StorageEntries after = client.store.copy_all();
    ASSERT_EQ(after.size(), before.size()) << why;
    for (std::size_t i = 0; i < after.size(); ++i) {
      EXPECT_TRUE(after[i].key == before[i].key && after[i].value == before[i].value) << why;
    }
    EXPECT_EQ(client.g().epoch(), 1u) << why;
    EXPECT_EQ(client.g().epoch_authenticator(), authenticator) << why;
  }

  const SecretBytes psk_a = secret_copy(as_bytes("the first external key"));
  const SecretBytes psk_b = secret_copy(as_bytes("the second external key"));
  ExternalPsks held;
};

TEST_F(ExternalPskCommits, ByReferenceAndByValueEnterTheKeySchedule) {
  // Bob proposes PSK b on its own; the commit includes it by reference, then
  // PSK a by value: psk_secret over (b, a), in the commit's order.
  const PreSharedKeyID id_a = external_id("psk-a", 1);
  const PreSharedKeyID id_b = external_id("psk-b", 2);
  const CraftedProposal proposal_b = craft_proposal(*bob, Proposal{PreSharedKey{id_b}});
  for (Client* receiver : {alice.get(), carol.get()}) {
    auto received = receiver->receive<ReceivedProposal>(proposal_b.message);
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(received->type, ProposalType::PreSharedKey);
  }
  const SecretBytes psk_secret = psk_secret_of({{id_b, psk_b}, {id_a, psk_a}});
  const Bytes commit = craft_commit(*bob, {Proposal{PreSharedKey{id_a}}}, true, {proposal_b}, view_of(psk_secret));

  // Without the PSKs (as the product receives), with one missing, or with a
  // wrong value, the commit is refused.
  ExternalPsks only_a;
  only_a.set(as_bytes("psk-a"), psk_a);
  ExternalPsks wrong_b;
  wrong_b.set(as_bytes("psk-a"), psk_a);
  wrong_b.set(as_bytes("psk-b"), psk_a);
  expect_refused(*alice, commit, ExternalPsks{}, "no PSKs");
  expect_refused(*alice, commit, only_a, "PSK b missing");
  expect_refused(*alice, commit, wrong_b, "a wrong value for PSK b");
  // A commit made over the PSKs in the other order is refused too.
  const SecretBytes swapped = psk_secret_of({{id_a, psk_a}, {id_b, psk_b}});
  expect_refused(*alice, craft_commit(*bob, {Proposal{PreSharedKey{id_a}}}, true, {proposal_b}, view_of(swapped)), held,
                 "psk_secret in another order");

  // With them, both receivers stage it; the staged commit lists the
  // proposals as PreSharedKey, and they reach the same epoch.
  for (Client* receiver : {alice.get(), carol.get()}) {
    auto processed = process(*receiver, commit, held);
    ASSERT_TRUE(processed.ok()) << receiver->name;
    StagedCommit staged = std::get<StagedCommit>(std::move(*processed));
    ASSERT_EQ(staged.proposals().size(), 2u);
    for (const AppliedProposal& applied : staged.proposals()) {
      EXPECT_EQ(applied.type, ProposalType::PreSharedKey);
      EXPECT_EQ(applied.sender, LeafIndex{1});
      EXPECT_FALSE(applied.leaf.has_value());
    }
    ASSERT_TRUE(receiver->g().merge_staged_commit(receiver->store, std::move(staged)).ok());
    EXPECT_EQ(receiver->g().epoch(), 2u);
  }
  EXPECT_EQ(alice->g().epoch_authenticator(), carol->g().epoch_authenticator());
  EXPECT_EQ(carol->read(alice->send("after the PSK commit")), "after the PSK commit");
}

TEST_F(ExternalPskCommits, InvalidPreSharedKeyProposalsAreRefused) {
  PreSharedKeyID resumption;
  resumption.psk_type = PskType::Resumption;
  resumption.psk_group_id = kGroupId;
  resumption.psk_epoch = 1;
  resumption.psk_nonce = Bytes(kHashSize, 4);
  PreSharedKeyID reinit = resumption;
  reinit.usage = ResumptionPskUsage::Reinit;
  PreSharedKeyID branch = resumption;
  branch.usage = ResumptionPskUsage::Branch;
  // The current epoch's resumption PSK, which Bob could compute.
  const SecretBytes resumption_psk = stored_epoch_state(*bob).secrets.resumption_psk;
  const PreSharedKeyID id_a = external_id("psk-a", 1);

  struct Case {
    const char* name;
    std::vector<std::pair<PreSharedKeyID, SecretBytes>> psks;
  };
  const Case cases[] = {
      {"a psk_nonce one byte short", {{external_id("psk-a", 1, kHashSize - 1), psk_a}}},
      {"a psk_nonce one byte long", {{external_id("psk-a", 1, kHashSize + 1), psk_a}}},
      {"an empty psk_nonce", {{external_id("psk-a", 1, 0), psk_a}}},
      {"the same PreSharedKeyID twice", {{id_a, psk_a}, {id_a, psk_a}}},
      {"an external PSK not held", {{external_id("psk-c", 1), psk_a}}},
      {"a resumption PSK of the current epoch", {{resumption, resumption_psk}}},
      {"a resumption PSK for a reinitialization", {{reinit, resumption_psk}}},
      {"a resumption PSK for a branch", {{branch, resumption_psk}}},
      {"an external PSK with a resumption PSK", {{id_a, psk_a}, {resumption, resumption_psk}}},
  };
  for (const Case& c : cases) {
    std::vector<Proposal> proposals;
    for (const auto& [id, psk] : c.psks) proposals.push_back(Proposal{PreSharedKey{id}});
    const SecretBytes psk_secret = psk_secret_of(c.psks);
    expect_refused(*alice, craft_commit(*bob, proposals, false, {}, view_of(psk_secret)), held, c.name);
  }

  // One PSK named twice with different nonces is two PreSharedKeyIDs: staged.
  const std::vector<std::pair<PreSharedKeyID, SecretBytes>> twice = {{id_a, psk_a}, {external_id("psk-a", 2), psk_a}};
  const SecretBytes psk_secret = psk_secret_of(twice);
  const std::vector<Proposal> proposals = {Proposal{PreSharedKey{twice[0].first}},
                                           Proposal{PreSharedKey{twice[1].first}}};
  auto staged = process(*alice, craft_commit(*bob, proposals, false, {}, view_of(psk_secret)), held);
  ASSERT_TRUE(staged.ok());
  EXPECT_TRUE(std::holds_alternative<StagedCommit>(*staged));
}

}  // namespace
}  // namespace vesk_crypto::mls::testing
