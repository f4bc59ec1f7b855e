// private to src/mls
// TreeKEM (RFC 9420 sections 7.4 to 7.6 and 12.4.2): the path-secret
// derivations, creating an UpdatePath (wire/update_path.h) from our leaf,
// merging a received one into the tree and decrypting it.
//
// Every operation works on a copy of the tree it is given and returns the new
// tree, the provisional GroupContext (the caller's context with the tree_hash
// of the new tree: the HPKE context of the path secrets), the new private
// state and the commit secret. A refused path changes nothing.
//
// Failures are CryptoError::Invalid; `fault`, when given, tells which rule failed.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"
#include "mls/crypto/crypto.h"
#include "mls/tree/leaf_node_rules.h"
#include "mls/tree/ratchet_tree.h"
#include "mls/tree/treekem_state.h"
#include "mls/wire/update_path.h"
#include "mls/wire/codec.h"
#include "mls/wire/types.h"

namespace vesk_crypto::mls {

// path_secret[n] = DeriveSecret(path_secret[n-1], "path"); also the commit
// secret from the last path secret.
Result<SecretBytes> next_path_secret(const SecretBytes& path_secret);
// node_priv, node_pub = KEM.DeriveKeyPair(DeriveSecret(path_secret, "node"))
Result<hpke::KeyPair> node_key_pair(const SecretBytes& path_secret);

// Which rule refused an update path, in the order of the checks.
enum class UpdatePathFault {
  None,
  SenderLeaf,           // the sender's leaf is outside the tree or blank
  ReceiverLeaf,         // our leaf is the sender's, blank, or among the new members
  LeafNode,             // the new leaf fails section 7.3 as a commit leaf
  LeafKeys,             // its keys collide with other members, or its credential type is unsupported
  EncryptionKeyUnchanged,  // the new leaf keeps the committer's encryption key
  PathLength,           // node count differs from the filtered direct path
  NodeKeySize,          // a node's public key is not a 32-byte X25519 key
  KeyReused,            // a public key of the path is already in the tree, or repeated
  ParentHash,           // the leaf's parent_hash is not the recomputed one
  CiphertextCount,      // a node's ciphertexts do not match its copath resolution
  NoPrivateKey,         // we hold no private key for the copath resolution
  Decryption,           // the path secret does not decrypt
  PublicKeyMismatch,    // a derived public key differs from the path's
  Internal,             // a derivation, encoding or key generation failed
};

struct CreatedUpdatePath {
  UpdatePath path;
  RatchetTree tree;             // the tree with the path merged
  GroupContext group_context;   // the provisional context used for encryption
  TreeKemPrivateState private_state;
  // One path secret per node of the filtered direct path, leaf to root (for
  // the Welcome of members added in the same commit).
  std::vector<std::pair<NodeIndex, SecretBytes>> path_secrets;
  SecretBytes commit_secret;
};

// Parameters of a new update path.
struct UpdatePathInput {
  LeafIndex sender;
  // The new leaf's credential, signature key, capabilities and extensions are
  // copied from this leaf (the sender's current leaf when nullptr).
  const LeafNode* leaf_template = nullptr;
  // Leaves added by the same commit: they get no ciphertexts.
  std::vector<LeafIndex> new_members;
  // Source of every secret: a fresh random 32 bytes when absent (fixed only
  // in tests). The leaf key pair is DeriveKeyPair(DeriveSecret(leaf_secret,
  // "node")) and path_secret[0] = DeriveSecret(leaf_secret, "path").
  std::optional<SecretBytes> leaf_secret;
};

// Creates an UpdatePath for `input.sender` on `tree` (the tree after the
// commit's proposals): blanks the direct path, sets fresh keys and parent
// hashes along the filtered direct path, signs the new commit leaf with
// `context.group_id` and the sender's index, computes the provisional context
// (context with the new tree hash) and encrypts each path secret to the
// copath resolution without the new members. `context` supplies every field
// of the provisional GroupContext but tree_hash: the group id, the new epoch,
// the old confirmed transcript hash and the new extensions.
Result<CreatedUpdatePath> create_update_path(const RatchetTree& tree, const UpdatePathInput& input,
                                             SigningKeyRef signing_key, const GroupContext& context,
                                             UpdatePathFault* fault = nullptr);

// Merges a received path into a copy of `tree` (section 7.5): checks the node
// count, blanks the sender's direct path, sets the path's keys with empty
// unmerged leaves along the filtered direct path, recomputes the parent
// hashes and checks the leaf's parent_hash against them. The leaf node itself
// is not validated here (process_update_path does that).
Result<RatchetTree> merge_update_path(const RatchetTree& tree, LeafIndex sender, const UpdatePath& path,
                                      UpdatePathFault* fault = nullptr);

struct ProcessedUpdatePath {
  RatchetTree tree;
  GroupContext group_context;
  TreeKemPrivateState private_state;
  NodeIndex decrypted_node;    // the filtered-direct-path node whose secret we decrypted
  SecretBytes path_secret;     // that secret (for tests; drop it once read)
  SecretBytes commit_secret;
};

// Processes a path received from `sender` by the member whose private state
// is `own` (section 12.4.2): validates the leaf (section 7.3 as a commit leaf
// for `context`, key uniqueness, a changed encryption key), refuses keys
// already in the tree, merges, computes the provisional context, checks the
// ciphertext counts, decrypts our path secret, derives the rest and checks
// them against the path's public keys. The returned private state holds no
// key of a node that is blank or changed in the new tree.
Result<ProcessedUpdatePath> process_update_path(const RatchetTree& tree, LeafIndex sender, const UpdatePath& path,
                                                const TreeKemPrivateState& own, const GroupContext& context,
                                                const std::vector<LeafIndex>& new_members,
                                                UpdatePathFault* fault = nullptr);

// Gives `state` the keys of `start` and of every node above it on `sender`'s
// filtered direct path in `tree`, from the path secret of `start` (a joiner's
// path secret from the Welcome, or a decrypted one); each derived public key
// must equal the tree's. Returns the secret after the last node: the commit
// secret.
Result<SecretBytes> implant_path_secret(TreeKemPrivateState& state, const RatchetTree& tree, LeafIndex sender,
                                        NodeIndex start, const SecretBytes& path_secret);

}  // namespace vesk_crypto::mls
