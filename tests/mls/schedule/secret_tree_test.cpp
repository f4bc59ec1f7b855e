/*
 * Checks the secret tree and its per-leaf hash ratchets: derivation against the suite-1 vectors,
 * the receiver's window policy, storage encodings, and the change lists that drive incremental
 * persistence. A SecretTree is built from an encryption secret and a leaf count, and it derives a
 * leaf's handshake and application ratchets on the leaf's first use. Receivers ask take_key for a
 * stated generation, while senders call next_key to get generations in order. A HashRatchet keeps
 * at most five skipped keys below its newest generation, refuses reuse and jumps of more than
 * 1000, and must keep that state through encode and decode. take_changes lists the nodes and
 * ratchets to erase or rewrite, and restore rebuilds an equivalent tree from those entries.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mls/crypto/crypto.h"
#include "mls/protection/encryption.h"
#include "mls/schedule/secret_tree.h"
#include "mls/wire/framing.h"
#include "mls/suite_vectors.h"
#include "support/vectors.h"

namespace vesk_crypto::mls {
namespace {

using testing::suite_one_entries;
using vesk_test::hex;
using vesk_test::Json;
using vesk_test::TrackedVector;

// The fill byte is arbitrary, but the length must be kHashSize or create refuses the secret, as
// the 31-byte case below shows.
const SecretBytes kEncryptionSecret(kHashSize, 0x5E);

// secret-tree.json, suite 1: sender data key and nonce, and the handshake and
// application keys of every listed generation of every leaf, taken by a
// receiver and handed out in order by a sender.
TEST(SecretTreeVector, SuiteOneEveryLeafAndGeneration) {
  const Json all = vesk_test::load_json("mls/secret-tree.json");
  int checked = 0;
  for (const Json* entry : suite_one_entries(all)) {
    TrackedVector v(*entry, "secret-tree");
    EXPECT_EQ(v.number("cipher_suite"), kCipherSuite);

    // The sender data key and nonce come from sender_data_secret and a sample of the ciphertext,
    // and are compared separately from the tree.
    TrackedVector sender_data(v.at("sender_data"), "sender_data");
    const Bytes sender_data_secret = sender_data.bytes("sender_data_secret");
    const Bytes ciphertext = sender_data.bytes("ciphertext");
    auto data_key = sender_data_key(sender_data_secret, ciphertext);
    auto data_nonce = sender_data_nonce(sender_data_secret, ciphertext);
    ASSERT_TRUE(data_key.ok() && data_nonce.ok());
    EXPECT_EQ(hex(*data_key), hex(sender_data.bytes("key")));
    EXPECT_EQ(hex(*data_nonce), hex(sender_data.bytes("nonce")));
    sender_data.expect_all_read();

    const Bytes encryption_secret = v.bytes("encryption_secret");
    const Json& leaves = v.at("leaves");
    // The leaf count is the number of leaf lists in the vector. Each index in those lists is a
    // leaf position.
    const LeafCount leaf_count{static_cast<std::uint32_t>(leaves.size())};
    // The receiver and sender trees are separate, built from the same secret, so the receiver's
    // random-access takes cannot disturb the sender's in-order walk.
    auto receiver = SecretTree::create(encryption_secret, leaf_count);
    auto sender = SecretTree::create(encryption_secret, leaf_count);
    ASSERT_TRUE(receiver.ok() && sender.ok());

    for (std::uint32_t leaf = 0; leaf < leaf_count.value; ++leaf) {
      for (const Json& generation_entry : leaves[leaf]) {
        TrackedVector g(generation_entry, "leaf " + std::to_string(leaf));
        const auto generation = static_cast<std::uint32_t>(g.number("generation"));
        const std::pair<RatchetType, std::string> ratchets[] = {{RatchetType::Handshake, "handshake"},
                                                                {RatchetType::Application, "application"}};
        for (const auto& [type, name] : ratchets) {
          const std::string expected_key = hex(g.bytes(name + "_key"));
          const std::string expected_nonce = hex(g.bytes(name + "_nonce"));
          // The receiver jumps straight to the listed generation. Skipped generations become kept
          // keys, within the window.
          auto taken = receiver->take_key(LeafIndex{leaf}, type, generation);
          ASSERT_TRUE(taken.ok()) << leaf << "/" << generation;
          EXPECT_EQ(taken->generation, generation);
          EXPECT_EQ(hex(taken->key), expected_key) << leaf << "/" << name << "/" << generation;
          EXPECT_EQ(hex(taken->nonce), expected_nonce) << leaf << "/" << name << "/" << generation;

          // A sender reaches the same key by handing out generations in order.
          RatchetKey sent;
          // The do-while hands out at least one key per check and never goes back. The listed
          // generations for each leaf and ratchet must therefore rise strictly, or the sender
          // would overshoot and compare the wrong key.
          do {
            auto next = sender->next_key(LeafIndex{leaf}, type);
            ASSERT_TRUE(next.ok());
            sent = std::move(*next);
          } while (sent.generation < generation);
          EXPECT_EQ(hex(sent.key), expected_key);
          EXPECT_EQ(hex(sent.nonce), expected_nonce);
        }
        g.expect_all_read();
      }
    }
    v.expect_all_read();
    ++checked;
  }
  // The secret-tree file holds exactly three suite-1 entries, each with its own leaf count.
  EXPECT_EQ(checked, 3);
}

// Every receiver and sender in the ratchet tests starts from this same secret, so a key taken by
// one can be compared with a key handed out by another.
Result<HashRatchet> fresh_ratchet() { return HashRatchet::start(SecretBytes(kHashSize, 0x11)); }

// The keys a sender hands out for generations 0..count-1, as the reference.
std::vector<RatchetKey> sender_keys(std::uint32_t count) {
  auto sender = fresh_ratchet();
  std::vector<RatchetKey> keys;
  for (std::uint32_t i = 0; i < count; ++i) keys.push_back(*sender->next());
  return keys;
}

// Taking 10 from a fresh ratchet moves next_generation to 11. It keeps only the five generations
// just below 10, which are 5 to 9; generations 0 to 4 are skipped but not kept.
TEST(HashRatchetPolicy, OutOfOrderWindowOfFiveGenerations) {
  const std::vector<RatchetKey> expected = sender_keys(11);
  auto receiver = fresh_ratchet();
  ASSERT_TRUE(receiver.ok());
  auto newest = receiver->take(10);
  ASSERT_TRUE(newest.ok());
  EXPECT_EQ(newest->key, expected[10].key);
  EXPECT_EQ(receiver->next_generation(), 11u);
  EXPECT_EQ(receiver->kept_generations(), (std::vector<std::uint32_t>{5, 6, 7, 8, 9}));

  // The five generations just below the newest arrive late, in any order.
  for (std::uint32_t generation : {7u, 5u, 9u, 6u, 8u}) {
    auto late = receiver->take(generation);
    ASSERT_TRUE(late.ok()) << generation;
    EXPECT_EQ(late->key, expected[generation].key);
    EXPECT_EQ(late->nonce, expected[generation].nonce);
  }
  // The sixth-oldest was never kept; the others are used up.
  for (std::uint32_t generation : {4u, 0u, 7u, 10u}) {
    auto refused = receiver->take(generation);
    ASSERT_FALSE(refused.ok()) << generation;
    EXPECT_EQ(refused.error(), CryptoError::Invalid);
  }
  // Once all five late generations have been taken, the window is empty. A taken key is removed,
  // not just marked.
  EXPECT_TRUE(receiver->kept_generations().empty());
}

// After take(3) the kept keys are 0, 1 and 2. After take(6) the window covers 1 to 5: 0 is
// dropped, 3 was already used, and 4 and 5 are added.
TEST(HashRatchetPolicy, WindowSlidesWithTheNewestGeneration) {
  auto receiver = fresh_ratchet();
  ASSERT_TRUE(receiver->take(3).ok());
  EXPECT_EQ(receiver->kept_generations(), (std::vector<std::uint32_t>{0, 1, 2}));
  ASSERT_TRUE(receiver->take(6).ok());
  // Newest is 6: only 1..5 may stay; 0 falls out.
  EXPECT_EQ(receiver->kept_generations(), (std::vector<std::uint32_t>{1, 2, 4, 5}));
  EXPECT_EQ(receiver->take(0).error(), CryptoError::Invalid);
  EXPECT_TRUE(receiver->take(1).ok());
}

// The limit is 1000 generations ahead of next_generation. From a fresh ratchet, 1000 is accepted
// and 1001 is refused.
TEST(HashRatchetPolicy, MaximumForwardDistance) {
  const std::vector<RatchetKey> expected = sender_keys(1001);
  auto at_limit = fresh_ratchet();
  auto accepted = at_limit->take(1000);
  ASSERT_TRUE(accepted.ok());
  EXPECT_EQ(accepted->key, expected[1000].key);

  auto beyond = fresh_ratchet();
  auto refused = beyond->take(1001);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), CryptoError::Invalid);
  // The refusal moved nothing: generation 0 is still there.
  EXPECT_EQ(beyond->next_generation(), 0u);
  auto first = beyond->take(0);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->key, expected[0].key);

  // The distance counts from the next generation, not from zero.
  EXPECT_TRUE(beyond->take(1001).ok());
  EXPECT_EQ(beyond->take(2003).error(), CryptoError::Invalid);
  EXPECT_TRUE(beyond->take(2002).ok());
}

// A generation may be taken only once, whether it was the newest or a kept one. Here 3 is used as
// the newest and 1 comes from the kept window.
TEST(HashRatchetPolicy, ReusedGenerationIsRefused) {
  auto receiver = fresh_ratchet();
  ASSERT_TRUE(receiver->take(0).ok());
  EXPECT_EQ(receiver->take(0).error(), CryptoError::Invalid);
  ASSERT_TRUE(receiver->take(3).ok());
  ASSERT_TRUE(receiver->take(1).ok());  // kept
  EXPECT_EQ(receiver->take(1).error(), CryptoError::Invalid);
  EXPECT_EQ(receiver->take(3).error(), CryptoError::Invalid);

  // A sender never hands out a generation twice.
  auto sender = fresh_ratchet();
  std::vector<std::uint32_t> generations;
  for (int i = 0; i < 4; ++i) generations.push_back(sender->next()->generation);
  EXPECT_EQ(generations, (std::vector<std::uint32_t>{0, 1, 2, 3}));
  // A ratchet used as a sender keeps no skipped keys. Once next() has passed 2, take(2) has
  // nothing to return.
  EXPECT_EQ(sender->take(2).error(), CryptoError::Invalid);
}

TEST(HashRatchetStorage, RoundTripKeepsTheWindowAndRefusesBrokenStates) {
  auto receiver = fresh_ratchet();
  // Taking 8 then 5 leaves next_generation 9. The window is 3 to 7 minus the used 5, giving {3, 4,
  // 6, 7}, and the restored copy must show exactly that.
  ASSERT_TRUE(receiver->take(8).ok());
  ASSERT_TRUE(receiver->take(5).ok());
  auto encoded = receiver->encode();
  ASSERT_TRUE(encoded.ok());
  auto restored = HashRatchet::decode(view_of(*encoded));
  ASSERT_TRUE(restored.ok());
  EXPECT_EQ(restored->next_generation(), 9u);
  EXPECT_EQ(restored->kept_generations(), (std::vector<std::uint32_t>{3, 4, 6, 7}));
  EXPECT_EQ(restored->take(5).error(), CryptoError::Invalid);
  const std::vector<RatchetKey> expected = sender_keys(10);
  EXPECT_EQ(restored->take(6)->key, expected[6].key);
  EXPECT_EQ(restored->take(9)->key, expected[9].key);

  // Hand-built states: next_generation, secret, kept keys.
  const auto state = [](std::uint32_t next, std::size_t secret_size,
                        std::vector<std::tuple<std::uint32_t, std::size_t, std::size_t>> kept) {
    SecretTlsWriter writer;
    writer.write_u32(next);
    writer.write_opaque(view_of(SecretBytes(secret_size, 1)));
    writer.write_vector([&](SecretTlsWriter& body) {
      for (auto [generation, key_size, nonce_size] : kept) {
        body.write_u32(generation);
        body.write_opaque(view_of(SecretBytes(key_size, 2)));
        body.write_opaque(view_of(SecretBytes(nonce_size, 3)));
      }
    });
    return *std::move(writer).finish();
  };
  // 16-byte keys and 12-byte nonces are the sizes decode accepts. Kept generations 3 and 7 lie
  // inside the window below newest generation 8.
  EXPECT_TRUE(HashRatchet::decode(view_of(state(9, 32, {{3, 16, 12}, {7, 16, 12}}))).ok());
  struct Case {
    const char* name;
    SecretBytes encoded;
  };
  // With next_generation 9 the newest generation is 8, and keys may be kept only for 3 to 7. Kept
  // entries must rise strictly, must not repeat and must number at most five. In the six-key case
  // next is 20, so all six lie in the allowed range and only their count is wrong.
  const Case refused[] = {
      {"short secret", state(9, 31, {})},
      {"kept newest generation", state(9, 32, {{8, 16, 12}})},
      {"kept generation ahead", state(9, 32, {{9, 16, 12}})},
      {"kept below the window", state(9, 32, {{2, 16, 12}})},
      {"kept out of order", state(9, 32, {{6, 16, 12}, {5, 16, 12}})},
      {"kept twice", state(9, 32, {{6, 16, 12}, {6, 16, 12}})},
      {"six kept keys", state(20, 32, {{13, 16, 12}, {14, 16, 12}, {15, 16, 12}, {16, 16, 12}, {17, 16, 12}, {18, 16, 12}})},
      {"short key", state(9, 32, {{6, 15, 12}})},
      {"long nonce", state(9, 32, {{6, 16, 13}})},
  };
  for (const Case& c : refused) {
    auto decoded = HashRatchet::decode(view_of(c.encoded));
    ASSERT_FALSE(decoded.ok()) << c.name;
    EXPECT_EQ(decoded.error(), CryptoError::Invalid) << c.name;
  }
  // Every strict prefix of a valid encoding must fail to decode, including the empty one.
  for (std::size_t cut = 0; cut < encoded->size(); ++cut) {
    EXPECT_FALSE(HashRatchet::decode(ByteView(encoded->data(), cut)).ok()) << cut;
  }
  SecretBytes longer = *encoded;
  longer.push_back(0);
  EXPECT_FALSE(HashRatchet::decode(view_of(longer)).ok());
}

TEST(HashRatchetPolicy, LastGenerationIsNeverHandedOut) {
  // The state is built by hand with next_generation already at kLastGeneration, because reaching
  // it through take would pass the 1000-generation limit.
  SecretTlsWriter writer;
  writer.write_u32(HashRatchet::kLastGeneration);
  writer.write_opaque(view_of(SecretBytes(kHashSize, 1)));
  writer.write_vector([](SecretTlsWriter&) {});
  auto near_end = HashRatchet::decode(view_of(*std::move(writer).finish()));
  ASSERT_TRUE(near_end.ok());
  // receiver is a copy, so its refused take leaves near_end's state as it was for the next() calls
  // below.
  HashRatchet receiver = *near_end;
  EXPECT_EQ(receiver.take(0xFFFFFFFF).error(), CryptoError::Invalid);
  // next() hands out kLastGeneration exactly once and then refuses. The counter cannot go past it.
  auto last = near_end->next();
  ASSERT_TRUE(last.ok());
  EXPECT_EQ(last->generation, HashRatchet::kLastGeneration);
  EXPECT_EQ(near_end->next().error(), CryptoError::Invalid);
}

// Leaf 3 of an 8-leaf tree sits at node 6 under the root 7: its first use
// consumes the root and leaves the copath secrets 11, 1 and 4.
TEST(SecretTreeStorage, FirstUseOfALeafRewritesTheTreeThenOnlyItsRatchet) {
  // A new tree stores only its root secret, so the first change list writes node 7 alone.
  auto tree = SecretTree::create(view_of(kEncryptionSecret), LeafCount{8});
  ASSERT_TRUE(tree.ok());
  SecretTreeChanges created = tree->take_changes();
  EXPECT_EQ(created.written_nodes, (std::vector<NodeIndex>{NodeIndex{7}}));

  ASSERT_TRUE(tree->take_key(LeafIndex{3}, RatchetType::Application, 0).ok());
  SecretTreeChanges first = tree->take_changes();
  EXPECT_EQ(first.erased_nodes, (std::vector<NodeIndex>{NodeIndex{7}}));
  EXPECT_EQ(first.written_nodes, (std::vector<NodeIndex>{NodeIndex{1}, NodeIndex{4}, NodeIndex{11}}));
  // Both ratchets of leaf 3 are written on first use, even though only the application key was
  // asked for. Leaf node 6 itself is not kept, as node_indices shows.
  EXPECT_EQ(first.written_ratchets, (std::vector<RatchetId>{{LeafIndex{3}, RatchetType::Handshake},
                                                            {LeafIndex{3}, RatchetType::Application}}));
  EXPECT_EQ(tree->node_indices(), (std::vector<NodeIndex>{NodeIndex{1}, NodeIndex{4}, NodeIndex{11}}));

  // Later use of an already derived leaf touches nothing but that ratchet's own entry.
  ASSERT_TRUE(tree->take_key(LeafIndex{3}, RatchetType::Application, 1).ok());
  SecretTreeChanges second = tree->take_changes();
  EXPECT_TRUE(second.written_nodes.empty());
  EXPECT_TRUE(second.erased_nodes.empty());
  EXPECT_EQ(second.written_ratchets, (std::vector<RatchetId>{{LeafIndex{3}, RatchetType::Application}}));

  // Leaf 2 (node 4) was derived on the way: using it consumes only node 4.
  ASSERT_TRUE(tree->next_key(LeafIndex{2}, RatchetType::Handshake).ok());
  SecretTreeChanges third = tree->take_changes();
  EXPECT_EQ(third.erased_nodes, (std::vector<NodeIndex>{NodeIndex{4}}));
  EXPECT_TRUE(third.written_nodes.empty());
  // take_changes empties the list, so a second call right after reports nothing.
  EXPECT_TRUE(tree->take_changes().empty());

  // A refused generation changes nothing, not even for a sender seen for the first time.
  EXPECT_EQ(tree->take_key(LeafIndex{5}, RatchetType::Application, 1001).error(), CryptoError::Invalid);
  EXPECT_TRUE(tree->take_changes().empty());
  // Node 4 is gone after leaf 2's use. Node 11, the subtree over leaf 5, stays because the refused
  // take derived nothing.
  EXPECT_EQ(tree->node_indices(), (std::vector<NodeIndex>{NodeIndex{1}, NodeIndex{11}}));
}

// Entries written after each change rebuild a tree that continues exactly as the original.
TEST(SecretTreeStorage, EntriesRestoreATreeThatContinuesTheSame) {
  auto tree = SecretTree::create(view_of(kEncryptionSecret), LeafCount{4});
  ASSERT_TRUE(tree.ok());
  std::map<std::uint32_t, SecretBytes> node_store;
  std::map<RatchetId, SecretBytes> ratchet_store;
  // persist mirrors each change list into the two maps: erased nodes are removed, then written
  // nodes and ratchets are re-encoded from the live tree. Calling it after every batch keeps the
  // maps equal to the tree.
  const auto persist = [&](SecretTree& from) {
    SecretTreeChanges changes = from.take_changes();
    for (NodeIndex node : changes.erased_nodes) node_store.erase(node.value);
    for (NodeIndex node : changes.written_nodes) node_store[node.value] = *from.encode_node(node);
    for (RatchetId id : changes.written_ratchets) ratchet_store[id] = *from.encode_ratchet(id);
  };
  persist(*tree);
  // Taking generation 4 of leaf 1 leaves generations 0 to 3 kept, so the later take of generation
  // 2 must succeed on all three copies.
  ASSERT_TRUE(tree->take_key(LeafIndex{1}, RatchetType::Application, 4).ok());
  ASSERT_TRUE(tree->next_key(LeafIndex{0}, RatchetType::Handshake).ok());
  persist(*tree);

  std::vector<ByteView> node_entries;
  std::vector<ByteView> ratchet_entries;
  for (const auto& entry : node_store) node_entries.push_back(view_of(entry.second));
  for (const auto& entry : ratchet_store) ratchet_entries.push_back(view_of(entry.second));
  // The tree is rebuilt two ways, from the per-entry maps and from one whole-tree encoding, and
  // both are compared with the original.
  auto restored = SecretTree::restore(LeafCount{4}, node_entries, ratchet_entries);
  ASSERT_TRUE(restored.ok());
  auto whole = SecretTree::decode(view_of(*tree->encode()));
  ASSERT_TRUE(whole.ok());

  for (SecretTree* copy : {&*restored, &*whole}) {
    EXPECT_EQ(copy->node_indices(), tree->node_indices());
    EXPECT_EQ(copy->ratchet_ids(), tree->ratchet_ids());
  }
  // same_key runs one operation on all three trees. It requires the same success or failure and,
  // on success, the same key.
  const auto same_key = [&](auto operation) {
    auto original = operation(*tree);
    auto from_entries = operation(*restored);
    auto from_whole = operation(*whole);
    ASSERT_EQ(original.ok(), from_entries.ok());
    ASSERT_EQ(original.ok(), from_whole.ok());
    if (original.ok()) {
      EXPECT_EQ(original->key, from_entries->key);
      EXPECT_EQ(original->key, from_whole->key);
    }
  };
  // Generation 2 is a kept key. Generation 4 was already used, so all three copies must refuse it.
  // Leaf 3 was never used, so its key comes from a stored node.
  same_key([](SecretTree& t) { return t.take_key(LeafIndex{1}, RatchetType::Application, 2); });  // kept
  same_key([](SecretTree& t) { return t.take_key(LeafIndex{1}, RatchetType::Application, 4); });  // used
  same_key([](SecretTree& t) { return t.next_key(LeafIndex{0}, RatchetType::Handshake); });
  same_key([](SecretTree& t) { return t.take_key(LeafIndex{3}, RatchetType::Handshake, 0); });
}

// A lost ratchet entry must not let the ratchet start over from a tree secret
// (that would hand out used keys again): the leaf is refused.
TEST(SecretTreeStorage, LostRatchetIsNotDerivedAgain) {
  // With two leaves, using leaf 0 derives both leaves' secrets. Node 2, for leaf 1, is kept, while
  // leaf 0's node is consumed into its two ratchets.
  auto tree = SecretTree::create(view_of(kEncryptionSecret), LeafCount{2});
  ASSERT_TRUE(tree->next_key(LeafIndex{0}, RatchetType::Application).ok());
  auto node = tree->encode_node(NodeIndex{2});  // leaf 1's secret, derived on the way
  ASSERT_TRUE(node.ok());
  auto handshake = tree->encode_ratchet(RatchetId{LeafIndex{0}, RatchetType::Handshake});
  ASSERT_TRUE(handshake.ok());
  // Only leaf 0's handshake ratchet is restored. With no application ratchet and no node to derive
  // one from, leaf 0's application keys must be refused, while leaf 1 still works from node 2.
  auto restored = SecretTree::restore(LeafCount{2}, {view_of(*node)}, {view_of(*handshake)});
  ASSERT_TRUE(restored.ok());
  EXPECT_EQ(restored->next_key(LeafIndex{0}, RatchetType::Application).error(), CryptoError::Invalid);
  EXPECT_EQ(restored->take_key(LeafIndex{0}, RatchetType::Application, 0).error(), CryptoError::Invalid);
  EXPECT_TRUE(restored->take_key(LeafIndex{1}, RatchetType::Application, 0).ok());
}

TEST(SecretTreeStorage, RestoreRefusesInconsistentEntries) {
  auto tree = SecretTree::create(view_of(kEncryptionSecret), LeafCount{4});
  ASSERT_TRUE(tree.ok());
  // The root of a four-leaf tree is node 3. After leaf 0 is used, the remaining secrets are nodes
  // 2 and 5 plus leaf 0's ratchets.
  const SecretBytes root = *tree->encode_node(NodeIndex{3});
  ASSERT_TRUE(tree->take_key(LeafIndex{0}, RatchetType::Application, 0).ok());
  const SecretBytes node2 = *tree->encode_node(NodeIndex{2});
  const SecretBytes node5 = *tree->encode_node(NodeIndex{5});
  const SecretBytes ratchet0 = *tree->encode_ratchet(RatchetId{LeafIndex{0}, RatchetType::Application});

  const auto node_entry = [](std::uint32_t node, std::size_t size) {
    SecretTlsWriter writer;
    writer.write_u32(node);
    writer.write_opaque(view_of(SecretBytes(size, 9)));
    return *std::move(writer).finish();
  };
  // A ratchet entry begins with the leaf index as a big-endian u32, followed by one type byte.
  // retyped overwrites those five bytes to make entries for another leaf or type.
  const auto retyped = [&](std::uint32_t leaf, std::uint8_t type) {
    SecretBytes entry = ratchet0;
    entry[0] = static_cast<std::uint8_t>(leaf >> 24);
    entry[1] = static_cast<std::uint8_t>(leaf >> 16);
    entry[2] = static_cast<std::uint8_t>(leaf >> 8);
    entry[3] = static_cast<std::uint8_t>(leaf);
    entry[4] = type;
    return entry;
  };
  // A four-leaf tree has nodes 0 to 6, so node 7 lies outside it.
  const SecretBytes node_outside = node_entry(7, kHashSize);
  const SecretBytes short_node = node_entry(2, kHashSize - 1);
  const SecretBytes ratchet_leaf_four = retyped(4, 1);
  const SecretBytes ratchet_bad_type = retyped(0, 2);
  SecretBytes node_trailing = node2;
  node_trailing.push_back(0);
  const SecretBytes truncated_ratchet(ratchet0.begin(), ratchet0.end() - 1);

  struct Case {
    const char* name;
    std::vector<ByteView> nodes;
    std::vector<ByteView> ratchets;
  };
  const Case cases[] = {
      {"root with a node under it", {view_of(root), view_of(node5)}, {}},
      {"duplicate node", {view_of(node2), view_of(node2)}, {}},
      {"node outside the tree", {view_of(node_outside)}, {}},
      {"short node secret", {view_of(short_node)}, {}},
      {"node entry with a trailing byte", {view_of(node_trailing)}, {}},
      {"ratchet under the root", {view_of(root)}, {view_of(ratchet0)}},
      {"duplicate ratchet", {view_of(node2), view_of(node5)}, {view_of(ratchet0), view_of(ratchet0)}},
      {"ratchet of a leaf outside the tree", {view_of(node2), view_of(node5)}, {view_of(ratchet_leaf_four)}},
      {"ratchet of an unknown type", {view_of(node2), view_of(node5)}, {view_of(ratchet_bad_type)}},
      {"truncated ratchet", {view_of(node2), view_of(node5)}, {view_of(truncated_ratchet)}},
  };
  for (const Case& c : cases) {
    auto restored = SecretTree::restore(LeafCount{4}, c.nodes, c.ratchets);
    ASSERT_FALSE(restored.ok()) << c.name;
    EXPECT_EQ(restored.error(), CryptoError::Invalid) << c.name;
  }
  // The consistent set is the two copath nodes with leaf 0's application ratchet. A tree of zero
  // leaves is refused even with no entries.
  EXPECT_TRUE(SecretTree::restore(LeafCount{4}, {view_of(node2), view_of(node5)}, {view_of(ratchet0)}).ok());
  EXPECT_EQ(SecretTree::restore(LeafCount{0}, {}, {}).error(), CryptoError::Invalid);
}

TEST(SecretTree, RefusesLeavesOutsideTheTreeAndBadInputs) {
  // Creation is refused for zero leaves, for a 31-byte secret, and for one leaf more than
  // kMaxLeaves.
  EXPECT_EQ(SecretTree::create(view_of(kEncryptionSecret), LeafCount{0}).error(), CryptoError::Invalid);
  EXPECT_EQ(SecretTree::create(ByteView(kEncryptionSecret.data(), 31), LeafCount{2}).error(), CryptoError::Invalid);
  EXPECT_EQ(SecretTree::create(view_of(kEncryptionSecret), LeafCount{SecretTree::kMaxLeaves + 1}).error(),
            CryptoError::Invalid);

  // Three members live in a four-leaf tree, whose leaf 3 is a valid position.
  auto tree = SecretTree::create(view_of(kEncryptionSecret), LeafCount{3});
  ASSERT_TRUE(tree.ok());
  EXPECT_EQ(tree->leaf_count().value, 4u);
  EXPECT_TRUE(tree->take_key(LeafIndex{3}, RatchetType::Handshake, 0).ok());
  EXPECT_EQ(tree->take_key(LeafIndex{4}, RatchetType::Handshake, 0).error(), CryptoError::Invalid);
  EXPECT_EQ(tree->next_key(LeafIndex{4}, RatchetType::Application).error(), CryptoError::Invalid);
}

// Application content uses the application ratchet. Proposals and commits share the handshake
// ratchet.
TEST(SecretTree, ContentTypesMapToTheirRatchets) {
  EXPECT_EQ(ratchet_type_for(ContentType::Application), RatchetType::Application);
  EXPECT_EQ(ratchet_type_for(ContentType::Proposal), RatchetType::Handshake);
  EXPECT_EQ(ratchet_type_for(ContentType::Commit), RatchetType::Handshake);
}

}  // namespace
}  // namespace vesk_crypto::mls
