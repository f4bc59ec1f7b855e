// TreeKEM: the treekem.json vectors in full (private states, merging and
// processing every update path, creating new ones that every other member
// processes), the faults a received path is refused for, new-member
// exclusion and the private state's storage format.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "mls/tree/parent_hash.h"
#include "mls/tree/ratchet_tree.h"
#include "mls/tree/tree_hash.h"
#include "mls/tree/tree_math.h"
#include "mls/tree/tree_validation.h"
#include "mls/tree/treekem.h"
#include "mls/tree/treekem_state.h"
#include "support/vectors.h"
#include "mls/tree_fixtures.h"

namespace vesk_crypto::mls {
namespace {

using testing::hex;
using testing::suite_one_entries;
using vesk_test::Json;
using vesk_test::TrackedVector;

// Loaded once per process through a function-local static and shared by every use in this file.
const Json& vectors() {
  static const Json all = vesk_test::load_json("mls/treekem.json");
  return all;
}

// One vector entry turned into objects.
struct TreeKemCase {
  RatchetTree tree;
  GroupContext context;  // tree_hash of `tree`
  // Keyed by leaf index; only the leaves listed under leaves_private have an entry.
  std::map<std::uint32_t, TreeKemPrivateState> states;
  // Signature private keys by leaf index. They are needed to sign the leaf node of a new path
  // created as that sender.
  std::map<std::uint32_t, SecretBytes> signers;
};

// Reads the common fields and the private states, checking each state
// against the tree.
TreeKemCase load_case(TrackedVector& v) {
  TreeKemCase c;
  EXPECT_EQ(v.number("cipher_suite"), kCipherSuite);
  auto tree = tls_decode_exact<RatchetTree>(v.bytes("ratchet_tree"));
  EXPECT_TRUE(tree.ok()) << v.label();
  // If decoding fails, an empty case is returned, and the caller's ASSERT on an empty tree stops
  // the entry.
  if (!tree.ok()) return c;
  c.tree = *tree;
  // Only the suite, group id, epoch, confirmed transcript hash and tree hash are set; every other
  // context field keeps its default.
  c.context.cipher_suite = kCipherSuite;
  c.context.group_id = v.bytes("group_id");
  c.context.epoch = v.number("epoch");
  c.context.confirmed_transcript_hash = v.bytes("confirmed_transcript_hash");
  auto root = tree_hash(c.tree);
  EXPECT_TRUE(root.ok());
  if (root.ok()) c.context.tree_hash = *root;

  for (const Json& item : v.at("leaves_private")) {
    TrackedVector leaf(item, v.label() + " leaf");
    const std::uint32_t index = static_cast<std::uint32_t>(leaf.number("index"));
    // The state starts with the leaf's private key alone; the path secrets below add the nodes
    // above it.
    auto state = TreeKemPrivateState::for_leaf(LeafIndex{index}, secret_copy(leaf.bytes("encryption_priv")));
    EXPECT_TRUE(state.ok());
    if (!state.ok()) continue;
    for (const Json& path_item : leaf.at("path_secrets")) {
      TrackedVector secret(path_item, leaf.label() + " path secret");
      // Each vector path secret is stored against the node it names, so the state holds a key for
      // every listed node.
      EXPECT_TRUE(state->set_path_secret(NodeIndex{static_cast<std::uint32_t>(secret.number("node"))},
                                         secret_copy(secret.bytes("path_secret")))
                      .ok());
      secret.expect_all_read();
    }
    // Every node of the private state is non-blank in the tree and carries
    // the public key of the private key held for it.
    EXPECT_TRUE(state->consistent_with(c.tree)) << leaf.label() << " " << index;
    // The leaf index is the map key, and it is later compared with each path's sender to skip the
    // sender itself.
    c.states.emplace(index, std::move(state).value());
    c.signers.emplace(index, secret_copy(leaf.bytes("signature_priv")));
    leaf.expect_all_read();
  }
  return c;
}

TEST(TreeKemVectors, ProcessMergeAndCreateEveryPath) {
  int entry_index = 0;
  for (const Json* entry : suite_one_entries(vectors())) {
    TrackedVector v(*entry, "treekem #" + std::to_string(entry_index++));
    TreeKemCase c = load_case(v);
    ASSERT_FALSE(c.tree.empty());

    for (const Json& item : v.at("update_paths")) {
      TrackedVector u(item, v.label() + " path");
      const LeafIndex sender{static_cast<std::uint32_t>(u.number("sender"))};
      const Bytes encoded = u.bytes("update_path");
      auto path = tls_decode_exact<UpdatePath>(encoded);
      ASSERT_TRUE(path.ok()) << u.label();
      auto again = tls_encode(*path);
      ASSERT_TRUE(again.ok());
      EXPECT_EQ(hex(*again), hex(encoded));
      const Bytes commit_secret = u.bytes("commit_secret");
      const std::string tree_hash_after = hex(u.bytes("tree_hash_after"));
      const Json& path_secrets = u.at("path_secrets");

      // The path is parent-hash valid relative to the tree, and merging it
      // gives the expected tree hash.
      auto merged = merge_update_path(c.tree, sender, *path);
      ASSERT_TRUE(merged.ok()) << u.label() << " sender " << sender.value;
      // Merging must produce a tree that passes the same parent-hash check a joiner would run.
      EXPECT_TRUE(verify_parent_hashes(*merged).ok()) << u.label();
      auto merged_hash = tree_hash(*merged);
      ASSERT_TRUE(merged_hash.ok());
      EXPECT_EQ(hex(*merged_hash), tree_hash_after) << u.label();

      // Every other member decrypts the expected path secret and commit secret.
      for (const auto& [index, state] : c.states) {
        // The sender cannot process its own path. Every receiver starts from the unchanged c.tree
        // and c.context, so each update path in the vector applies to the original tree, not to
        // the result of the previous path.
        if (index == sender.value) continue;
        UpdatePathFault fault = UpdatePathFault::None;
        auto processed = process_update_path(c.tree, sender, *path, state, c.context, {}, &fault);
        ASSERT_TRUE(processed.ok()) << u.label() << " receiver " << index << " fault " << static_cast<int>(fault);
        // path_secrets is indexed by leaf index; every leaf that holds a private state must have a
        // non-null entry.
        ASSERT_FALSE(path_secrets[index].is_null());
        EXPECT_EQ(hex(processed->path_secret), path_secrets[index].get<std::string>()) << u.label() << " " << index;
        EXPECT_EQ(hex(processed->commit_secret), hex(commit_secret)) << u.label() << " " << index;
        EXPECT_EQ(hex(processed->group_context.tree_hash), tree_hash_after);
        EXPECT_TRUE(processed->private_state.consistent_with(processed->tree));
      }

      // A new path from the same sender, processed by every other member.
      UpdatePathInput input;
      // Only the sender is set, so the leaf secret is random and no leaf is excluded as a new
      // member.
      input.sender = sender;
      // The sender's signature key comes from the vector because the new path's leaf node must
      // carry a valid signature.
      auto created = create_update_path(c.tree, input, c.signers.at(sender.value), c.context);
      ASSERT_TRUE(created.ok()) << u.label();
      EXPECT_TRUE(created->private_state.consistent_with(created->tree));
      // The created tree must pass the full join-time check against the context that
      // create_update_path returns.
      EXPECT_TRUE(check_tree(created->tree, created->group_context, std::nullopt).ok()) << u.label();
      // Same receivers as above, now processing a path this code built rather than one from the
      // vector.
      for (const auto& [index, state] : c.states) {
        if (index == sender.value) continue;
        UpdatePathFault fault = UpdatePathFault::None;
        auto processed = process_update_path(c.tree, sender, created->path, state, c.context, {}, &fault);
        ASSERT_TRUE(processed.ok()) << u.label() << " new path, receiver " << index << " fault "
                                    << static_cast<int>(fault);
        EXPECT_EQ(hex(processed->commit_secret), hex(created->commit_secret));
        // Each receiver must rebuild exactly the sender's new tree and new group context, not just
        // agree on the commit secret.
        EXPECT_TRUE(processed->tree == created->tree);
        EXPECT_EQ(processed->group_context, created->group_context);
      }
      u.expect_all_read();
    }
    v.expect_all_read();
  }
}

// A group of `size` members built with real keys: each member commits in
// turn, so parents are set and every state is known.
struct Group {
  RatchetTree tree;
  GroupContext context;
  std::vector<testing::TestMember> members;
  std::vector<TreeKemPrivateState> states;
};

Group make_group(std::size_t size) {
  // Only group_id is set in the context; the tree hash and the other fields stay default
  // throughout.
  Group group;
  group.context.group_id = to_bytes(as_bytes("group"));
  for (std::size_t i = 0; i < size; ++i) {
    group.members.push_back(testing::make_member("member " + std::to_string(i)));
    const auto& member = group.members.back();
    if (i == 0) {
      group.tree = RatchetTree::with_leaf(member.leaf);
    } else {
      group.tree.add_leaf(member.leaf);
    }
    // Each state starts with only the member's leaf key; parent keys arrive as the commits below
    // are processed.
    auto state = TreeKemPrivateState::for_leaf(LeafIndex{static_cast<std::uint32_t>(i)}, member.encryption.private_key);
    EXPECT_TRUE(state.ok());
    group.states.push_back(std::move(state).value());
  }
  // Each member commits once; everyone else processes it.
  for (std::size_t sender = 0; sender < size; ++sender) {
    // The members commit in leaf order, each against the tree that the previous commits produced.
    UpdatePathInput input;
    input.sender = LeafIndex{static_cast<std::uint32_t>(sender)};
    auto created = create_update_path(group.tree, input, group.members[sender].signature.private_key, group.context);
    EXPECT_TRUE(created.ok());
    // A failed create stops the group early. Its failure is already recorded, and the partial
    // group is returned.
    if (!created.ok()) return group;
    for (std::size_t receiver = 0; receiver < size; ++receiver) {
      if (receiver == sender) continue;
      // Receivers process against the tree before this path, so group.tree may only be replaced
      // once every receiver has run.
      auto processed = process_update_path(group.tree, input.sender, created->path, group.states[receiver],
                                           group.context, {});
      EXPECT_TRUE(processed.ok());
      if (processed.ok()) group.states[receiver] = processed->private_state;
    }
    // The sender's new state comes from create, not from processing.
    group.states[sender] = created->private_state;
    // The committed leaf replaces the member's old leaf, with a new encryption key, so the stored
    // leaf is kept in step with the tree.
    group.members[sender].leaf = created->path.leaf_node;
    group.tree = created->tree;
  }
  return group;
}

TEST(TreeKem, RefusesEachFaultyPath) {
  // Five members, each of which has committed once, so the parents along their paths are
  // non-blank.
  Group group = make_group(5);
  ASSERT_EQ(group.tree.members().size(), 5u);
  const LeafIndex sender{1};
  const SecretBytes& signer = group.members[1].signature.private_key;
  UpdatePathInput input;
  input.sender = sender;
  auto created = create_update_path(group.tree, input, signer, group.context);
  ASSERT_TRUE(created.ok());
  const UpdatePath good = created->path;
  const LeafIndex receiver{4};
  // This is the context after the path, encoded here so the forged ciphertexts below can use the
  // same context as real ones; only the secret inside them then differs.
  auto context_bytes = tls_encode(created->group_context);
  ASSERT_TRUE(context_bytes.ok());

  // After a leaf edit the leaf is re-signed with the sender's key, bound to the group and the
  // sender, so its signature passes and the intended check is the one that fails.
  auto resign = [&](UpdatePath& path) {
    ASSERT_TRUE(sign_leaf_node(path.leaf_node, signer, LeafNodeBinding{group.context.group_id, sender}).ok());
  };
  struct Case {
    const char* name;
    std::function<void(UpdatePath&, LeafIndex&, TreeKemPrivateState&)> tamper;
    UpdatePathFault fault;
  };
  const Case cases[] = {
      {"sender leaf is blank", [](UpdatePath&, LeafIndex& from, TreeKemPrivateState&) { from = LeafIndex{6}; },
       UpdatePathFault::SenderLeaf},
      {"receiver is the sender",
       [&](UpdatePath&, LeafIndex&, TreeKemPrivateState& state) { state = group.states[1]; },
       UpdatePathFault::ReceiverLeaf},
      {"leaf signature broken", [](UpdatePath& path, LeafIndex&, TreeKemPrivateState&) { path.leaf_node.signature[3] ^= 1; },
       UpdatePathFault::LeafNode},
      {"leaf source update",
       [&](UpdatePath& path, LeafIndex&, TreeKemPrivateState&) {
         // Created paths carry source Commit, as the single-member test shows; an Update source is
         // refused as a LeafNode fault.
         path.leaf_node.source = LeafNodeSource::Update;
         // Re-signing makes the source the only thing wrong with the leaf.
         resign(path);
       },
       UpdatePathFault::LeafNode},
      {"leaf takes another member's signature key",
       [&](UpdatePath& path, LeafIndex&, TreeKemPrivateState&) {
         // A signature key that member 2 already holds: valid as a signature, but not unique in
         // the tree.
         path.leaf_node.signature_key = group.members[2].leaf.signature_key;
         // Signed by member 2's key so that only uniqueness is wrong.
         ASSERT_TRUE(sign_leaf_node(path.leaf_node, group.members[2].signature.private_key,
                                    LeafNodeBinding{group.context.group_id, sender})
                         .ok());
       },
       UpdatePathFault::LeafKeys},
      {"leaf keeps its encryption key",
       [&](UpdatePath& path, LeafIndex&, TreeKemPrivateState&) {
         // The sender's current leaf key is reused, so the path does not replace the leaf's
         // encryption key.
         path.leaf_node.encryption_key = group.tree.leaf(sender)->encryption_key;
         resign(path);
       },
       UpdatePathFault::EncryptionKeyUnchanged},
      {"a node missing", [](UpdatePath& path, LeafIndex&, TreeKemPrivateState&) { path.nodes.pop_back(); },
       UpdatePathFault::PathLength},
      {"a node key of the wrong size",
       [](UpdatePath& path, LeafIndex&, TreeKemPrivateState&) { path.nodes.front().encryption_key.push_back(0); },
       UpdatePathFault::NodeKeySize},
      {"a node key already in the tree",
       [&](UpdatePath& path, LeafIndex&, TreeKemPrivateState&) {
         // The last node takes leaf 3's public key, which is already present in the tree.
         path.nodes.back().encryption_key = group.tree.leaf(LeafIndex{3})->encryption_key;
       },
       UpdatePathFault::KeyReused},
      {"two nodes with one key",
       [&](UpdatePath& path, LeafIndex&, TreeKemPrivateState&) {
         // Both path nodes now share one key. The test still expects KeyReused rather than a
         // parent-hash fault.
         path.nodes.back().encryption_key = path.nodes.front().encryption_key;
       },
       UpdatePathFault::KeyReused},
      {"node key replaced (parent hash no longer matches)",
       [&](UpdatePath& path, LeafIndex&, TreeKemPrivateState&) {
         // A fresh, well-formed key that is used nowhere else. It passes the size and reuse
         // checks, so only the parent-hash chain fails.
         path.nodes.back().encryption_key = testing::make_member("x").leaf.encryption_key;
       },
       UpdatePathFault::ParentHash},
      {"leaf parent hash replaced",
       [&](UpdatePath& path, LeafIndex&, TreeKemPrivateState&) {
         // Flips a bit of the leaf's parent hash and re-signs, so the signature is valid and only
         // the hash chain fails; the sender's parent_hash must not be empty.
         path.leaf_node.parent_hash[0] ^= 1;
         resign(path);
       },
       UpdatePathFault::ParentHash},
      {"a ciphertext missing",
       [](UpdatePath& path, LeafIndex&, TreeKemPrivateState&) { path.nodes.back().encrypted_path_secret.pop_back(); },
       UpdatePathFault::CiphertextCount},
      {"receiver without its leaf key",
       [&](UpdatePath&, LeafIndex&, TreeKemPrivateState& state) {
         // Correct leaf index with a stranger's key pair, so the receiver holds no private key
         // matching the tree's leaf-4 key.
         auto stranger = TreeKemPrivateState::for_leaf(receiver, testing::make_member("y").encryption.private_key);
         ASSERT_TRUE(stranger.ok());
         state = *stranger;
       },
       UpdatePathFault::NoPrivateKey},
      {"ciphertext altered",
       [](UpdatePath& path, LeafIndex&, TreeKemPrivateState&) {
         // Every ciphertext at the root level gets its first byte flipped, so decryption itself
         // fails.
         for (auto& ciphertext : path.nodes.back().encrypted_path_secret) ciphertext.ciphertext[0] ^= 1;
       },
       UpdatePathFault::Decryption},
      {"a path secret that does not give the path's keys",
       [&](UpdatePath& path, LeafIndex&, TreeKemPrivateState&) {
         // Receiver 4 decrypts at the root; replace all root ciphertexts.
         for (auto& ciphertext : path.nodes.back().encrypted_path_secret) {
           // Any 32-byte secret works here, as long as it is not the path's.
           const SecretBytes other(32, 7);
           // Node 8 is leaf 4's node, so the receiver decrypts this without error, but the keys
           // derived from the secret differ from the public keys in the path.
           auto replaced = encrypt_with_label(*group.tree.encryption_key(NodeIndex{8}), "UpdatePathNode",
                                              *context_bytes, view_of(other));
           ASSERT_TRUE(replaced.ok());
           ciphertext = *replaced;
         }
       },
       UpdatePathFault::PublicKeyMismatch},
  };
  // Receiver 4 sits alone under the root's right side, so its secret is the
  // root's and its ciphertext is the only one of the last node.
  ASSERT_EQ(good.nodes.back().encrypted_path_secret.size(), 1u);
  for (const auto& c : cases) {
    // Each case starts from the untampered path, the real sender and the receiver's own state.
    UpdatePath path = good;
    LeafIndex from = sender;
    // A copy, so a case that swaps the state leaves group.states unchanged.
    TreeKemPrivateState state = group.states[receiver.value];
    c.tamper(path, from, state);
    UpdatePathFault fault = UpdatePathFault::None;
    // Every case runs against the tree before the path, which is the tree that `good` was made
    // for.
    auto processed = process_update_path(group.tree, from, path, state, group.context, {}, &fault);
    ASSERT_FALSE(processed.ok()) << c.name;
    EXPECT_EQ(processed.error(), CryptoError::Invalid) << c.name;
    EXPECT_EQ(fault, c.fault) << c.name;
  }
  // The untampered path is accepted by the same receiver.
  EXPECT_TRUE(process_update_path(group.tree, sender, good, group.states[receiver.value], group.context, {}).ok());
}

TEST(TreeKem, NewMembersGetNoCiphertexts) {
  Group group = make_group(3);
  testing::TestMember joiner = testing::make_member("joiner");
  RatchetTree with_joiner = group.tree;
  // The joiner takes leaf 3, the first position after the three members.
  const LeafIndex added = with_joiner.add_leaf(joiner.leaf);
  EXPECT_EQ(added.value, 3u);

  UpdatePathInput input;
  input.sender = LeafIndex{0};
  // Leaves listed in new_members are left out of every resolution the path encrypts to.
  input.new_members = {added};
  auto created = create_update_path(with_joiner, input, group.members[0].signature.private_key, group.context);
  ASSERT_TRUE(created.ok());
  // The joiner's node is not encrypted to; it is not in any resolution used.
  std::size_t ciphertexts = 0;
  // Sender 0's copath is leaf 1 and node 5. Node 5's resolution is leaf 2 once the joiner at leaf
  // 3 is excluded, which gives one ciphertext each.
  for (const auto& node : created->path.nodes) ciphertexts += node.encrypted_path_secret.size();
  EXPECT_EQ(ciphertexts, 2u);  // members 1 and 2 only
  // The joiner's leaf is no longer unmerged anywhere: the path reset its parents.
  for (std::uint32_t i = 1; i < created->tree.width(); i += 2) {
    const ParentNode* parent = created->tree.parent(NodeIndex{i});
    if (parent != nullptr) {
      // The path overwrites every parent on the sender's direct path, and the check covers every
      // parent in the new tree.
      EXPECT_TRUE(parent->unmerged_leaves.empty()) << i;
    }
  }

  for (std::uint32_t receiver : {1u, 2u}) {
    // Receivers must pass the same exclusion list to expect the same resolutions as the sender.
    auto processed =
        process_update_path(with_joiner, input.sender, created->path, group.states[receiver], group.context, {added});
    ASSERT_TRUE(processed.ok()) << receiver;
    EXPECT_EQ(hex(processed->commit_secret), hex(created->commit_secret));
    // Without the exclusion the receivers expect a ciphertext for the joiner.
    UpdatePathFault fault = UpdatePathFault::None;
    // The same path without the exclusion: receivers now count one ciphertext too few.
    EXPECT_FALSE(
        process_update_path(with_joiner, input.sender, created->path, group.states[receiver], group.context, {}, &fault)
            .ok());
    EXPECT_EQ(fault, UpdatePathFault::CiphertextCount);
  }
  // A joiner does not process the path; it takes its path secret from the Welcome.
  auto joiner_state = TreeKemPrivateState::for_leaf(added, joiner.encryption.private_key);
  ASSERT_TRUE(joiner_state.ok());
  UpdatePathFault fault = UpdatePathFault::None;
  // The joiner's own leaf is refused as a receiver, even with the exclusion given.
  EXPECT_FALSE(
      process_update_path(with_joiner, input.sender, created->path, *joiner_state, group.context, {added}, &fault).ok());
  EXPECT_EQ(fault, UpdatePathFault::ReceiverLeaf);

  // The Welcome path: the path secret of the lowest common ancestor gives the
  // joiner every key above it and the commit secret.
  const NodeIndex ancestor = common_ancestor(to_node(input.sender), to_node(added));
  const SecretBytes* secret = nullptr;
  for (const auto& [node, path_secret] : created->path_secrets) {
    // created->path_secrets pairs each node with its path secret; the one at the common ancestor
    // is what a Welcome would carry.
    if (node == ancestor) secret = &path_secret;
  }
  ASSERT_NE(secret, nullptr);
  TreeKemPrivateState joined = *joiner_state;
  // Derives the keys from the ancestor upward, checks them against created->tree, and returns the
  // commit secret they lead to.
  auto commit_secret = implant_path_secret(joined, created->tree, input.sender, ancestor, *secret);
  ASSERT_TRUE(commit_secret.ok());
  EXPECT_EQ(hex(*commit_secret), hex(created->commit_secret));
  EXPECT_TRUE(joined.consistent_with(created->tree));
  // The joiner ends up holding the root's private key, which was derived from the implanted
  // secret.
  EXPECT_TRUE(joined.holds(created->tree.root()));
  // A wrong secret is refused: the derived keys are not the tree's.
  TreeKemPrivateState wrong = *joiner_state;
  // An arbitrary secret derives keys that do not match the tree's, so the implant is refused.
  EXPECT_FALSE(implant_path_secret(wrong, created->tree, input.sender, ancestor, SecretBytes(32, 1)).ok());
}

TEST(TreeKem, SingleMemberPathIsEmptyAndFixedSecretsAreDeterministic) {
  testing::TestMember alone = testing::make_member("alone");
  // A one-leaf tree has an empty direct path, so the path has no nodes to encrypt.
  RatchetTree tree = RatchetTree::with_leaf(alone.leaf);
  GroupContext context;
  context.group_id = to_bytes(as_bytes("g"));
  UpdatePathInput input;
  // A fixed leaf secret makes two creations produce the same keys and the same commit secret.
  input.leaf_secret = SecretBytes(32, 9);
  auto first = create_update_path(tree, input, alone.signature.private_key, context);
  auto second = create_update_path(tree, input, alone.signature.private_key, context);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_TRUE(first->path.nodes.empty());
  // With no parent there is nothing to hash, so the leaf's parent_hash stays empty.
  EXPECT_TRUE(first->path.leaf_node.parent_hash.empty());
  EXPECT_EQ(first->path.leaf_node.source, LeafNodeSource::Commit);
  // commit_secret = DeriveSecret(leaf_secret, "path") when there is no parent.
  auto expected = next_path_secret(SecretBytes(32, 9));
  ASSERT_TRUE(expected.ok());
  EXPECT_EQ(hex(first->commit_secret), hex(*expected));
  EXPECT_EQ(hex(first->commit_secret), hex(second->commit_secret));
  EXPECT_EQ(first->path.leaf_node.encryption_key, second->path.leaf_node.encryption_key);
  // Random leaf secrets differ.
  auto third = create_update_path(tree, UpdatePathInput{}, alone.signature.private_key, context);
  ASSERT_TRUE(third.ok());
  EXPECT_NE(hex(third->commit_secret), hex(first->commit_secret));
  // A blank sender leaf with no template cannot commit.
  UpdatePathInput blank;
  // Leaf 1 is outside the one-leaf tree, so there is no sender leaf to build on.
  blank.sender = LeafIndex{1};
  UpdatePathFault fault = UpdatePathFault::None;
  EXPECT_FALSE(create_update_path(tree, blank, alone.signature.private_key, context, &fault).ok());
  EXPECT_EQ(fault, UpdatePathFault::SenderLeaf);
}

TEST(TreeKemState, StorageFormatRoundTripsAndRefusesDamage) {
  Group group = make_group(4);
  const TreeKemPrivateState& state = group.states[0];
  ASSERT_GE(state.held_nodes().size(), 3u);  // leaf, its parent and the root
  // State 0 holds its leaf plus every node on its direct path, all of which are needed to
  // round-trip.
  auto stored = state.serialize();
  ASSERT_TRUE(stored.ok());
  auto loaded = TreeKemPrivateState::deserialize(view_of(*stored));
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->leaf(), state.leaf());
  EXPECT_EQ(loaded->held_nodes(), state.held_nodes());
  EXPECT_TRUE(loaded->consistent_with(group.tree));
  auto stored_again = loaded->serialize();
  ASSERT_TRUE(stored_again.ok());
  // A second serialization is byte-identical, so the format is deterministic for a given state.
  EXPECT_EQ(hex(*stored_again), hex(*stored));

  // Layout of a leaf-only state: format 1, leaf index, one NodeKey.
  auto leaf_only = TreeKemPrivateState::for_leaf(LeafIndex{1}, group.members[1].encryption.private_key);
  ASSERT_TRUE(leaf_only.ok());
  auto small = leaf_only->serialize();
  ASSERT_TRUE(small.ok());
  // Built from hex pieces; the key bytes come from member 1, so only the framing fields are fixed
  // in the string.
  const std::string expected = "0001" "00000001" "4046" "00000002" "20" + hex(group.members[1].encryption.private_key) +
                               "20" + hex(group.members[1].encryption.public_key);
  EXPECT_EQ(hex(*small), expected);

  // Every truncation fails, and so does a trailing byte.
  for (std::size_t size = 0; size < stored->size(); ++size) {
    // Every strict prefix of the stored bytes, including the empty one, must be refused.
    EXPECT_FALSE(TreeKemPrivateState::deserialize(ByteView(stored->data(), size)).ok()) << size;
  }
  SecretBytes longer = *stored;
  // One extra trailing byte must also be refused.
  longer.push_back(0);
  EXPECT_FALSE(TreeKemPrivateState::deserialize(view_of(longer)).ok());
  SecretBytes other_format = *stored;
  // Byte 1 is the low byte of the leading format field, so setting it to 2 names an unsupported
  // format.
  other_format[1] = 2;
  EXPECT_FALSE(TreeKemPrivateState::deserialize(view_of(other_format)).ok());

  // drop_stale forgets keys of nodes that a later change blanked.
  TreeKemPrivateState pruned = state;
  RatchetTree changed = group.tree;
  // Blanking the root leaves state 0 holding a key for a node that is now blank.
  changed.blank(changed.root());
  EXPECT_FALSE(pruned.consistent_with(changed));
  // drop_stale removes the held keys for nodes that are now blank, which restores consistency with
  // the changed tree.
  pruned.drop_stale(changed);
  EXPECT_TRUE(pruned.consistent_with(changed));
  EXPECT_FALSE(pruned.holds(changed.root()));
}

}  // namespace
}  // namespace vesk_crypto::mls
