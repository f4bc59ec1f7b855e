// Test clients for the group tests: a store, a signer and a credential per
// member, with helpers for the steps every scenario repeats, and a fixture of
// three members in one group.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "mls/group/group.h"
#include "mls/group/group_welcome.h"
#include "mls/group/key_package_store.h"
#include "mls/group/signer_store.h"
#include "mls/group/key_value_store.h"
#include "mls/wire/mls_message.h"

namespace vesk_crypto::mls::testing {

inline constexpr std::uint64_t kGroupNow = 1'700'000'000;

struct Client {
  std::string name;
  KeyValueStore store;
  SignatureKeyPair signer;
  Credential credential;
  std::optional<Group> group;

  static std::unique_ptr<Client> make(const std::string& name) {
    auto client = std::make_unique<Client>();
    client->name = name;
    auto signer = generate_signature_key_pair();
    EXPECT_TRUE(signer.ok());
    if (signer.ok()) client->signer = std::move(signer).value();
    client->credential.content = to_bytes(as_bytes(name));
    return client;
  }

  KeyPackage key_package(std::uint64_t now = kGroupNow) {
    auto published = publish_key_package(store, credential.content, signer, now);
    EXPECT_TRUE(published.ok()) << name;
    return published.ok() ? published->key_package : KeyPackage{};
  }

  Group& g() { return *group; }

  // Processes `bytes` and expects the given alternative.
  template <class T>
  std::optional<T> receive(const Bytes& bytes) {
    auto message = decode_mls_message(bytes);
    EXPECT_TRUE(message.ok()) << name;
    if (!message.ok()) return std::nullopt;
    auto processed = group->process(store, *message);
    EXPECT_TRUE(processed.ok()) << name;
    if (!processed.ok() || !std::holds_alternative<T>(*processed)) {
      ADD_FAILURE() << name << ": unexpected result";
      return std::nullopt;
    }
    return std::get<T>(std::move(*processed));
  }

  // Processes and merges another member's commit.
  void accept(const Bytes& commit) {
    auto staged = receive<StagedCommit>(commit);
    ASSERT_TRUE(staged.has_value()) << name;
    ASSERT_TRUE(group->merge_staged_commit(store, std::move(*staged)).ok()) << name;
  }

  void join(const Bytes& welcome_bytes) {
    auto message = decode_mls_message(welcome_bytes);
    ASSERT_TRUE(message.ok());
    auto staged = process_welcome(store, std::get<Welcome>(message->body), GroupConfig{});
    ASSERT_TRUE(staged.ok()) << name;
    auto joined = std::move(*staged).into_group(store);
    ASSERT_TRUE(joined.ok()) << name;
    group = std::move(joined).value();
  }

  Bytes send(const std::string& text) {
    auto bytes = group->encrypt_application(store, signer, as_bytes(text));
    EXPECT_TRUE(bytes.ok()) << name;
    return bytes.ok() ? *bytes : Bytes{};
  }

  // Receives an application message and returns its text.
  std::string read(const Bytes& bytes) {
    auto message = receive<ApplicationMessage>(bytes);
    return message.has_value() ? std::string(text_of(message->plaintext)) : std::string("<none>");
  }
};

inline const Bytes kGroupId = {'g', 'r', 'o', 'u', 'p', '-', '1'};

// Alice creates kGroupId and adds Bob and Carol with one commit; both join
// from its Welcome, so the three are members at epoch 1.
class ThreeMemberGroup : public ::testing::Test {
 protected:
  void SetUp() override {
    alice = Client::make("alice");
    bob = Client::make("bob");
    carol = Client::make("carol");
    auto created = Group::create(alice->store, kGroupId, alice->credential, alice->signer, GroupConfig{}, kGroupNow);
    ASSERT_TRUE(created.ok());
    alice->group = std::move(created).value();
    auto output = alice->g().commit(alice->store, alice->signer, {bob->key_package(), carol->key_package()}, {},
                                    kGroupNow);
    ASSERT_TRUE(output.ok());
    ASSERT_TRUE(output->welcome.has_value());
    ASSERT_TRUE(alice->g().merge_pending_commit(alice->store).ok());
    bob->join(*output->welcome);
    carol->join(*output->welcome);
  }

  std::vector<Client*> all() { return {alice.get(), bob.get(), carol.get()}; }

  std::unique_ptr<Client> alice, bob, carol;
};

}  // namespace vesk_crypto::mls::testing
