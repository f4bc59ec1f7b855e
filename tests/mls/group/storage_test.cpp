// The key-value store and the entries the layer keeps in it: the signer, key
// package private keys, and a group's entries (which a message rewrites, how
// a group is deleted, and how damaged entries are refused).
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <random>

#include "mls/group_fixtures.h"
#include "mls/group/group_state.h"
#include "mls/group/storage_keys.h"
#include "mls/tree/tree_validation.h"
#include "mls/wire/mls_message.h"
#include "mls/tree_fixtures.h"

namespace vesk_crypto::mls::testing {
namespace {

Bytes bytes_of(const std::string& text) { return to_bytes(as_bytes(text)); }

// Each key and value is given as a short string, so the sizes worked out below can be counted by
// eye.
TEST(KeyValueStore, PutGetEraseAndPrefixes) {
  KeyValueStore store;
  EXPECT_FALSE(store.poisoned());
  store.put(bytes_of("a/1"), bytes_of("one"));
  store.put(bytes_of("a/2"), bytes_of("two"));
  store.put(bytes_of("ab"), bytes_of("other"));
  store.put(bytes_of("a/1"), bytes_of("uno"));  // overwrites
  // There are three entries, not four, because the second put of "a/1" replaced the value already
  // there instead of adding an entry.
  EXPECT_EQ(store.size(), 3u);
  ASSERT_TRUE(store.get(bytes_of("a/1")).has_value());
  EXPECT_EQ(text_of(*store.get(bytes_of("a/1"))), "uno");
  EXPECT_FALSE(store.get(bytes_of("a/3")).has_value());

  // "ab" shares the leading "a" but not "a/", so it stays outside this listing. The two entries
  // under "a/" come back in key order, "a/1" before "a/2".
  const StorageEntries under = store.entries_with_prefix(bytes_of("a/"));
  ASSERT_EQ(under.size(), 2u);
  EXPECT_EQ(text_of(under[0].key), "a/1");
  EXPECT_EQ(text_of(under[1].key), "a/2");
  // byte_size adds the key and value lengths of every entry under the prefix. "a/1" with "uno" is
  // 3 + 3 and "a/2" with "two" is 3 + 3, so the total is 12.
  EXPECT_EQ(store.byte_size(bytes_of("a/")), 3u + 3u + 3u + 3u);

  // erase_prefix returns how many entries it removed. Only the two "a/" keys go; "ab" survives, as
  // the next line checks.
  EXPECT_EQ(store.erase_prefix(bytes_of("a/")), 2u);
  EXPECT_TRUE(store.contains(bytes_of("ab")));
  EXPECT_TRUE(store.erase(bytes_of("ab")));
  // erase reports whether the key was present, so a second erase of the same key returns false and
  // changes nothing.
  EXPECT_FALSE(store.erase(bytes_of("ab")));
  EXPECT_EQ(store.size(), 0u);
}

TEST(KeyValueStore, BatchesApplyInOrderAndReplaceAllKeepsTheLastDuplicate) {
  KeyValueStore store;
  store.put(bytes_of("g/x"), bytes_of("old"));
  StorageBatch batch;
  // Operations in a batch apply in the order they were added. The prefix erasure removes "g/x"
  // before "g/y" is put. If it ran last, it would remove "g/y" too and leave no "g/" entry.
  batch.erase_prefix(bytes_of("g/"));
  batch.put(bytes_of("g/y"), bytes_of("new"));
  batch.put(bytes_of("h"), bytes_of("1"));
  // The put of "h" and its erasure cancel out, so "g/y" is the only entry left.
  batch.erase(bytes_of("h"));
  store.apply(std::move(batch));
  const StorageEntries all = store.copy_all();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(text_of(all[0].key), "g/y");

  StorageEntries replacement;
  replacement.push_back(StorageEntry{secret_copy(bytes_of("k")), secret_copy(bytes_of("first"))});
  replacement.push_back(StorageEntry{secret_copy(bytes_of("k")), secret_copy(bytes_of("last"))});
  // replace_all drops the existing "g/y". Of the two entries that share the key "k", the later one
  // wins.
  store.replace_all(std::move(replacement));
  EXPECT_EQ(store.size(), 1u);
  EXPECT_EQ(text_of(*store.get(bytes_of("k"))), "last");
}

// The journal reports exactly what comparing a copy taken when it opened
// with a copy taken when it closes reports: for a fixed random series of
// puts (some of them of the value already there), erasures, prefix
// erasures, batches and whole replacements over a small key space.
TEST(KeyValueStore, JournalReportsWhatComparingCopiesReports) {
  // A fixed seed makes the series repeatable, so a failing round can be replayed exactly.
  std::mt19937 random(20250101);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // A key is two bytes: one of three letters, then a byte from 0 to 3. That gives twelve keys in
  // all, so overwrites, erasures of present keys and prefix hits are frequent.
  const auto key = [&] { return Bytes{static_cast<std::uint8_t>('a' + pick(3)), static_cast<std::uint8_t>(pick(4))}; };
  // A value is 0 to 2 copies of one byte, 0 or 1. A put therefore often writes the value already
  // there, and that must not count as a change.
  const auto value = [&] { return Bytes(static_cast<std::size_t>(pick(3)), static_cast<std::uint8_t>(pick(2))); };
  // Flattens a copy of the store into an ordered map of public copies, so two snapshots can be
  // compared by value.
  const auto as_map = [](const StorageEntries& entries) {
    std::map<Bytes, Bytes> map;
    for (const StorageEntry& entry : entries) map[to_public_copy(entry.key)] = to_public_copy(entry.value);
    return map;
  };
  KeyValueStore store;
  for (int round = 0; round < 300; ++round) {
    // The baseline is taken before the journal opens. The report on closing must match the
    // difference from this snapshot.
    const std::map<Bytes, Bytes> before = as_map(store.copy_all());
    store.open_journal();
    // A round runs zero to five operations. A round of zero must still close to a present but
    // empty list of changes.
    for (int step = pick(6); step > 0; --step) {
      switch (pick(5)) {
        case 0:
          store.put(key(), value());
          break;
        case 1:
          store.erase(key());
          break;
        case 2:
          // A one-byte prefix of a letter removes every key that starts with that letter, up to
          // four entries.
          store.erase_prefix(Bytes{static_cast<std::uint8_t>('a' + pick(3))});
          break;
        case 3: {
          StorageBatch batch;
          batch.put(key(), value());
          batch.erase(key());
          batch.put(key(), value());
          store.apply(std::move(batch));
          break;
        }
        // This is pick(5) == 4. It replaces everything with zero to three entries, which may
        // repeat a key or empty the store entirely.
        default: {
          StorageEntries entries;
          for (int i = pick(4); i > 0; --i) entries.push_back(StorageEntry{secret_copy(key()), secret_copy(value())});
          store.replace_all(std::move(entries));
          break;
        }
      }
    }
    const std::map<Bytes, Bytes> after = as_map(store.copy_all());
    // The expected report maps each key that is new or now holds a different value to that value,
    // and each key that is gone to nullopt. A key written over with its old value, or erased and
    // rewritten with it, is absent.
    std::map<Bytes, std::optional<Bytes>> expected;
    for (const auto& [k, v] : after) {
      const auto found = before.find(k);
      if (found == before.end() || found->second != v) expected[k] = v;
    }
    for (const auto& [k, v] : before) {
      if (!after.contains(k)) expected[k] = std::nullopt;
    }
    // The journal was opened this round, so closing it yields a value holding every net change
    // since it opened.
    const std::optional<StorageChanges> changes = store.close_journal();
    ASSERT_TRUE(changes.has_value());
    std::map<Bytes, std::optional<Bytes>> reported;
    Bytes previous_key;
    for (const StorageChange& change : *changes) {
      const Bytes k = to_public_copy(change.key);
      // Strictly increasing keys show that the report is sorted and names each key at most once.
      EXPECT_TRUE(reported.empty() || previous_key < k) << "in key order, each key once";
      previous_key = k;
      // A change without a value stands for a key that was erased.
      reported[k] = change.value ? std::optional<Bytes>(to_public_copy(*change.value)) : std::nullopt;
    }
    ASSERT_EQ(reported, expected) << "round " << round;
  }
  // Closed, it reports nothing until it is opened again.
  EXPECT_FALSE(store.close_journal().has_value());
}

TEST(SignerStore, ReadsTheKeyPairBackByPublicKey) {
  KeyValueStore store;
  auto signer = generate_signature_key_pair();
  ASSERT_TRUE(signer.ok());
  // The entry key is derived from the scheme and the public key, and load_signer below looks it up
  // the same way.
  ASSERT_TRUE(store_signer(store, *signer).ok());
  auto loaded = load_signer(store, signer->public_key);
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->private_key, signer->private_key);
  EXPECT_EQ(loaded->public_key, signer->public_key);

  auto other = generate_signature_key_pair();
  // A public key that was never stored finds no entry and is reported as Unavailable, not Invalid.
  EXPECT_EQ(load_signer(store, other->public_key).error(), CryptoError::Unavailable);
  // The same public key under a different scheme value builds a different entry key, so nothing is
  // found.
  EXPECT_EQ(load_signer(store, signer->public_key, 0x0403).error(), CryptoError::Unavailable);
  // The other pair's seed filed under this public key, and a damaged value.
  const Bytes key = signer_entry_key(kSignatureSchemeEd25519, signer->public_key);
  // The other pair's entry is stored so that its value can be copied under this pair's key below.
  ASSERT_TRUE(store_signer(store, *other).ok());
  // The copied entry decodes, but its seed is not this public key's. load_signer refuses it with
  // Invalid rather than handing back a pair that does not match the key asked for.
  store.put(key, *store.get(signer_entry_key(kSignatureSchemeEd25519, other->public_key)));
  EXPECT_EQ(load_signer(store, signer->public_key).error(), CryptoError::Invalid);
  // A value that does not decode as a signer entry is also refused with Invalid.
  store.put(key, Bytes{1, 3, 0, 0});
  EXPECT_EQ(load_signer(store, signer->public_key).error(), CryptoError::Invalid);
}

// A device's own signer is read back without recomputing its public key: the
// same pair, signing the same signatures; a missing or undecodable entry is
// refused as load_signer refuses it.
TEST(SignerStore, OwnSignerIsTakenAsStored) {
  KeyValueStore store;
  auto signer = generate_signature_key_pair();
  ASSERT_TRUE(signer.ok());
  ASSERT_TRUE(store_signer(store, *signer).ok());
  auto loaded = load_own_signer(store, signer->public_key);
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->private_key, signer->private_key);
  EXPECT_EQ(loaded->public_key, signer->public_key);
  const Bytes message = bytes_of("signed by the stored pair");
  // Equal signatures over the same message show that the loaded private key is the stored one.
  EXPECT_EQ(*sign_raw(*loaded, message), *sign_raw(*signer, message));
  EXPECT_TRUE(verify_raw(signer->public_key, message, *sign_raw(*loaded, message)));

  auto other = generate_signature_key_pair();
  EXPECT_EQ(load_own_signer(store, other->public_key).error(), CryptoError::Unavailable);
  EXPECT_EQ(load_own_signer(store, signer->public_key, 0x0403).error(), CryptoError::Unavailable);
  const Bytes key = signer_entry_key(kSignatureSchemeEd25519, signer->public_key);
  // Three damaged values are tried. The two-byte ones are grown below so that the second byte
  // matches the bytes that follow: {2, 32} becomes 34 bytes and {1, 31} becomes 33. Each must
  // still be refused.
  for (const Bytes& damaged : {Bytes{1, 3, 0, 0}, Bytes{2, 32}, Bytes{1, 31}}) {
    Bytes value = damaged;
    if (value.size() == 2) value.resize(2 + value[1], 7);  // a seed of that length
    store.put(key, value);
    EXPECT_EQ(load_own_signer(store, signer->public_key).error(), CryptoError::Invalid);
  }
}

TEST(KeyPackageStore, PublishedPackagesKeepTheirPrivateKeys) {
  KeyValueStore store;
  auto client = Client::make("dave");
  // Publishing stores the private keys and returns the package, its encoding and its reference.
  auto first = publish_key_package(store, client->credential.content, client->signer, kGroupNow);
  auto second = publish_key_package(store, client->credential.content, client->signer, kGroupNow);
  ASSERT_TRUE(first.ok() && second.ok());
  // Fresh keys every time, the same identity.
  EXPECT_NE(first->key_package.init_key, second->key_package.init_key);
  EXPECT_NE(first->key_package.leaf_node.encryption_key, second->key_package.leaf_node.encryption_key);
  EXPECT_EQ(first->key_package.leaf_node.credential, second->key_package.leaf_node.credential);
  EXPECT_TRUE(check_key_package(first->key_package, kGroupNow).ok());
  // The encoding and the reference are derived from the package itself, so the bytes can be sent
  // and the entry found again by reference.
  EXPECT_EQ(first->encoded, *tls_encode(first->key_package));
  EXPECT_EQ(first->ref, *key_package_ref(first->key_package));

  auto loaded = load_key_package(store, first->ref);
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->key_package, first->key_package);
  // A private state built from the stored init key yields a key for the package's init_key, which
  // shows that the stored private key belongs to the published public key.
  auto init = TreeKemPrivateState::for_leaf(LeafIndex{0}, loaded->secrets.init_private_key);
  ASSERT_TRUE(init.ok());
  EXPECT_NE(init->private_key_for(NodeIndex{0}, first->key_package.init_key), nullptr);

  // A value moved under another package's reference is refused.
  store.put(key_package_entry_key(second->ref), *store.get(key_package_entry_key(first->ref)));
  // The entry exists, so the refusal is Invalid rather than Unavailable. The package read back has
  // first->ref, not the reference it was filed under.
  EXPECT_EQ(load_key_package(store, second->ref).error(), CryptoError::Invalid);
  // After deletion, the same lookup reports Unavailable, the code used for a missing entry.
  delete_key_package(store, first->ref);
  EXPECT_EQ(load_key_package(store, first->ref).error(), CryptoError::Unavailable);
}

class GroupStorage : public ::testing::Test {
 protected:
  // Builds a two-member group. Alice creates it, commits Bob's key package, merges her own pending
  // commit, and Bob joins from the Welcome. Both stores then hold the same epoch.
  void SetUp() override {
    alice = Client::make("alice");
    bob = Client::make("bob");
    auto created = Group::create(alice->store, kGroupId, alice->credential, alice->signer, GroupConfig{}, kGroupNow);
    ASSERT_TRUE(created.ok());
    alice->group = std::move(created).value();
    auto output = alice->g().commit(alice->store, alice->signer, {bob->key_package()}, {}, kGroupNow);
    ASSERT_TRUE(output.ok());
    // Alice's group moves to the new epoch only when she merges; until then, her side would not
    // match what Bob joins.
    ASSERT_TRUE(alice->g().merge_pending_commit(alice->store).ok());
    bob->join(*output->welcome);
    // These are the entry keys and prefixes this group's entries are filed under; the tests use
    // them to name what a step rewrites.
    keys = *GroupEntryKeys::for_group(kGroupId);
  }

  // Keys whose value differs between two copies of a store, or that only one has.
  static std::vector<std::string> changed_keys(const StorageEntries& before, const StorageEntries& after) {
    std::map<Bytes, SecretBytes> old_entries;
    // Old entries are indexed by key, so each new entry can be matched in one lookup.
    for (const auto& entry : before) old_entries[to_public_copy(entry.key)] = entry.value;
    std::vector<std::string> changed;
    for (const auto& entry : after) {
      auto found = old_entries.find(to_public_copy(entry.key));
      // Keys are reported as hex strings so that the tests can match prefixes with plain string
      // comparison.
      if (found == old_entries.end() || found->second != entry.value) changed.push_back(hex(entry.key));
      // Matched keys are removed. Whatever is left after the loop exists only in `before`.
      if (found != old_entries.end()) old_entries.erase(found);
    }
    // Keys that were erased count as changed too.
    for (const auto& [key, value] : old_entries) changed.push_back(hex(key));
    return changed;
  }

  std::unique_ptr<Client> alice, bob;
  // The entry keys for kGroupId, filled in by SetUp.
  GroupEntryKeys keys;
};

TEST_F(GroupStorage, OneMessageRewritesOnlyItsRatchetEntry) {
  // Alice's first message also derives her ratchets from the secret tree.
  StorageEntries before = alice->store.copy_all();
  // The first message derives ratchets from the secret tree, so the node entries change as well as
  // a ratchet entry.
  const Bytes first = alice->send("first");
  std::vector<std::string> changed = changed_keys(before, alice->store.copy_all());
  EXPECT_GE(changed.size(), 2u);
  for (const auto& key : changed) {
    // rfind(prefix, 0) == 0 is a starts-with test. Every changed key must lie under the node
    // prefix or the ratchet prefix.
    EXPECT_TRUE(key.rfind(hex(keys.nodes), 0) == 0 || key.rfind(hex(keys.ratchets), 0) == 0) << key;
  }
  // The next one rewrites one ratchet entry and nothing else, on both sides.
  before = alice->store.copy_all();
  // Once the ratchet exists, a second message only advances it.
  const Bytes second = alice->send("second");
  changed = changed_keys(before, alice->store.copy_all());
  ASSERT_EQ(changed.size(), 1u);
  // This is Alice's own application ratchet at leaf 0.
  EXPECT_EQ(changed[0], hex(keys.ratchet(RatchetId{LeafIndex{0}, RatchetType::Application})));

  // Bob reads the first message before the snapshot, so the secret-tree derivation it causes is
  // kept out of the comparison below.
  EXPECT_EQ(bob->read(first), "first");
  before = bob->store.copy_all();
  EXPECT_EQ(bob->read(second), "second");
  changed = changed_keys(before, bob->store.copy_all());
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0], hex(keys.ratchet(RatchetId{LeafIndex{0}, RatchetType::Application})));
}

TEST_F(GroupStorage, LoadGivesTheSameGroup) {
  // The message is sent before Bob reloads, so the reloaded group must decrypt it from stored
  // state alone.
  const Bytes message = alice->send("before reload");
  auto reloaded = Group::load(bob->store, kGroupId);
  ASSERT_TRUE(reloaded.ok());
  EXPECT_EQ(reloaded->epoch(), bob->g().epoch());
  EXPECT_EQ(reloaded->epoch_authenticator(), bob->g().epoch_authenticator());
  EXPECT_EQ(reloaded->own_leaf(), LeafIndex{1});
  // Replacing Bob's in-memory group with the reloaded one shows that the store holds everything
  // needed to read and to send.
  bob->group = std::move(reloaded).value();
  EXPECT_EQ(bob->read(message), "before reload");
  // Alice can read Bob's reply, so the reloaded group's sending ratchet agrees with hers.
  EXPECT_EQ(alice->read(bob->send("after reload")), "after reload");
}

TEST_F(GroupStorage, MissingAndDamagedEntries) {
  // An unknown group id reports Unavailable, kept apart from the Invalid returned for damaged
  // entries below.
  EXPECT_EQ(Group::load(alice->store, bytes_of("no such group")).error(), CryptoError::Unavailable);
  struct Case {
    const char* name;
    std::function<void(KeyValueStore&)> damage;
  };
  // The stored epoch entry is the base for the three epoch damages below.
  const Bytes epoch_value = to_public_copy(*alice->store.get(keys.epoch));
  const Case cases[] = {
      {"epoch entry cut short",
       [&](KeyValueStore& s) { s.put(keys.epoch, ByteView(epoch_value).first(epoch_value.size() - 1)); }},
      {"epoch entry with a trailing byte",
       [&](KeyValueStore& s) {
         Bytes longer = epoch_value;
         longer.push_back(0);
         s.put(keys.epoch, longer);
       }},
      {"epoch entry of another format",
       [&](KeyValueStore& s) {
         Bytes other = epoch_value;
         // Only the leading byte differs, so the length is right and the entry fails on that byte
         // alone.
         other[0] = 2;
         s.put(keys.epoch, other);
       }},
      {"a node entry under the wrong index",
       [&](KeyValueStore& s) {
         const StorageEntries nodes = s.entries_with_prefix(keys.nodes);
         // A well-formed node value is filed under index 5 instead of the index it came from.
         s.put(keys.node(NodeIndex{5}), view_of(nodes.at(0).value));
       }},
      {"a ratchet entry that does not decode",
       [&](KeyValueStore& s) {
         // This damages Bob's application ratchet entry at leaf 1; a group holds such an entry for
         // each member.
         s.put(keys.ratchet(RatchetId{LeafIndex{1}, RatchetType::Application}), Bytes{1, 0, 0, 0, 1, 1});
       }},
      {"a pending commit that does not decode", [&](KeyValueStore& s) { s.put(keys.pending, Bytes{1, 2, 3}); }},
      {"a cached proposal that does not decode",
       [&](KeyValueStore& s) { s.put(keys.proposal(Bytes(32, 1)), Bytes{1, 5}); }},
      {"a cached proposal under a short reference",
       [&](KeyValueStore& s) { s.put(keys.proposal(Bytes(3, 1)), Bytes{1, 0, 0, 0, 1, 0, 3, 0, 0, 0, 1}); }},
  };
  // Each case damages a fresh copy, so the damages never add up and Alice's store stays intact.
  for (const Case& c : cases) {
    KeyValueStore copy;
    copy.replace_all(alice->store.copy_all());
    c.damage(copy);
    // Each damaged copy must be refused with Invalid, not loaded.
    EXPECT_EQ(Group::load(copy, kGroupId).error(), CryptoError::Invalid) << c.name;
  }
  // The epoch entry of every prefix length is refused.
  for (std::size_t length = 0; length < epoch_value.size(); length += 7) {
    // The loop steps by 7, so it tries lengths 0, 7, 14 and so on, every one below the full size,
    // each decoded directly.
    EXPECT_FALSE(decode_epoch_state(ByteView(epoch_value).first(length)).ok()) << length;
  }
}

TEST_F(GroupStorage, DeletingAGroupRemovesEveryEntryOfItAndNothingElse) {
  // A second group in the same store, whose entries must survive the deletion.
  auto other = Group::create(alice->store, bytes_of("group-10"), alice->credential, alice->signer, GroupConfig{},
                             kGroupNow);
  ASSERT_TRUE(other.ok());
  // The signer entry lies outside any group prefix and must also survive.
  ASSERT_TRUE(store_signer(alice->store, alice->signer).ok());
  alice->send("makes ratchet entries");
  ASSERT_TRUE(alice->g().commit(alice->store, alice->signer, {}, {}, kGroupNow).ok());  // a pending entry too
  // This group's entry count is taken before the deletion, to compare with afterwards.
  const std::size_t other_entries = alice->store.entries_with_prefix(*group_prefix(bytes_of("group-10"))).size();
  ASSERT_GT(other_entries, 0u);

  ASSERT_TRUE(delete_group(alice->store, kGroupId).ok());
  // keys.prefix covers every entry of kGroupId: nodes, ratchets, epoch and the pending commit.
  EXPECT_TRUE(alice->store.entries_with_prefix(keys.prefix).empty());
  EXPECT_EQ(Group::load(alice->store, kGroupId).error(), CryptoError::Unavailable);
  EXPECT_EQ(alice->store.entries_with_prefix(*group_prefix(bytes_of("group-10"))).size(), other_entries);
  EXPECT_TRUE(load_signer(alice->store, alice->signer.public_key).ok());
  EXPECT_TRUE(Group::load(alice->store, bytes_of("group-10")).ok());
}

TEST(GroupCreation, OneMemberAtEpochZero) {
  auto alice = Client::make("alice");
  auto created = Group::create(alice->store, kGroupId, alice->credential, alice->signer, GroupConfig{}, kGroupNow);
  ASSERT_TRUE(created.ok());
  EXPECT_EQ(created->epoch(), 0u);
  EXPECT_TRUE(created->active());
  EXPECT_FALSE(created->has_pending_commit());
  ASSERT_EQ(created->members().size(), 1u);
  EXPECT_EQ(created->members()[0].leaf, LeafIndex{0});
  EXPECT_EQ(created->members()[0].credential, alice->credential);
  EXPECT_EQ(created->members()[0].signature_key, alice->signer.public_key);
  const LeafNode* leaf = created->tree().leaf(LeafIndex{0});
  // The creator's leaf lifetime is the default one computed from the creation time.
  EXPECT_EQ(leaf->lifetime, default_lifetime(kGroupNow));
  // At epoch 0 there is no confirmed transcript yet, so the hash is empty.
  EXPECT_EQ(created->context().confirmed_transcript_hash, Bytes{});
  EXPECT_TRUE(check_tree(created->tree(), created->context(), kGroupNow).ok());

  // The same id again, an empty id, and a stranger's signer.
  EXPECT_EQ(Group::create(alice->store, kGroupId, alice->credential, alice->signer, GroupConfig{}, kGroupNow).error(),
            CryptoError::Invalid);
  // An empty group id is refused, just as a repeated one is.
  EXPECT_EQ(Group::create(alice->store, Bytes{}, alice->credential, alice->signer, GroupConfig{}, kGroupNow).error(),
            CryptoError::Invalid);
  auto stranger = Client::make("mallory");
  // The stranger's signer does not match Alice's leaf, so the group refuses to encrypt or commit
  // with it.
  EXPECT_EQ(created->encrypt_application(alice->store, stranger->signer, as_bytes("x")).error(),
            CryptoError::Invalid);
  EXPECT_EQ(created->commit(alice->store, stranger->signer, {}, {}, kGroupNow).error(), CryptoError::Invalid);
}

TEST(Joining, KeyPackageIsUsedOnceAndGroupIdsStayUnique) {
  auto alice = Client::make("alice");
  auto bob = Client::make("bob");
  alice->group = *Group::create(alice->store, kGroupId, alice->credential, alice->signer, GroupConfig{}, kGroupNow);
  const KeyPackage package = bob->key_package();
  auto output = alice->g().commit(alice->store, alice->signer, {package}, {}, kGroupNow);
  ASSERT_TRUE(output.ok());
  // The commit returns the Welcome as an encoded MLSMessage; its body is the Welcome itself.
  const Welcome welcome = std::get<Welcome>(decode_mls_message(*output->welcome)->body);

  // Staging writes nothing: the key package stays until the group is live.
  const std::size_t entries = bob->store.size();
  auto staged = process_welcome(bob->store, welcome, GroupConfig{});
  ASSERT_TRUE(staged.ok());
  EXPECT_EQ(staged->group_id(), kGroupId);
  EXPECT_EQ(staged->epoch(), 1u);
  ASSERT_EQ(staged->members().size(), 2u);
  EXPECT_EQ(staged->members()[1].credential, bob->credential);
  // Staging writes nothing, so the entry count is unchanged.
  EXPECT_EQ(bob->store.size(), entries);
  const Bytes ref = *key_package_ref(package);
  // The key package is still loadable after staging; into_group below is what deletes it.
  EXPECT_TRUE(load_key_package(bob->store, ref).ok());

  // Going live writes the group's entries and deletes the key package used for joining.
  auto group = std::move(*staged).into_group(bob->store);
  ASSERT_TRUE(group.ok());
  EXPECT_EQ(load_key_package(bob->store, ref).error(), CryptoError::Unavailable);
  // The same Welcome again finds no key package.
  EXPECT_EQ(process_welcome(bob->store, welcome, GroupConfig{}).error(), CryptoError::Invalid);

  // A Welcome for a group id already held is refused when it goes live.
  auto carol = Client::make("carol");
  // Carol already holds a group under kGroupId.
  carol->group = *Group::create(carol->store, kGroupId, carol->credential, carol->signer, GroupConfig{}, kGroupNow);
  auto alice2 = Client::make("alice2");
  // alice2 creates a separate group that uses the same id.
  alice2->group =
      *Group::create(alice2->store, kGroupId, alice2->credential, alice2->signer, GroupConfig{}, kGroupNow);
  auto second = alice2->g().commit(alice2->store, alice2->signer, {carol->key_package()}, {}, kGroupNow);
  ASSERT_TRUE(second.ok());
  auto clash = process_welcome(carol->store, std::get<Welcome>(decode_mls_message(*second->welcome)->body),
                               GroupConfig{});
  // Staging succeeds; the clash with Carol's existing group is found only when the group goes
  // live.
  ASSERT_TRUE(clash.ok());
  EXPECT_EQ(std::move(*clash).into_group(carol->store).error(), CryptoError::Invalid);
}

}  // namespace
}  // namespace vesk_crypto::mls::testing
