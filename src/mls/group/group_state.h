// group_state.h: the state of one group in one epoch as a value (EpochState),
// the proposals cached during the epoch, and their storage encodings.
//
// EpochState holds everything but the secret tree, which lives in its own
// small entries (secret_tree.h) so that one message rewrites one ratchet. The
// same encoding serves the group's "epoch" entry and, for a commit of our own
// that is not merged yet, its "pending" entry (the state the group moves to on
// merge, whose encryption_secret has not been handed to a secret tree yet).
//
//   struct {
//     uint8 format = 1;
//     uint32 padding;                       /* GroupConfig */
//     uint8 ratchet_tree_extension;         /* 0 or 1 */
//     GroupContext group_context;
//     optional<Node> ratchet_tree<V>;       /* the ratchet_tree extension's form */
//     opaque interim_transcript_hash<V>;
//     uint32 own_leaf;
//     uint8 status;                         /* 1 active, 2 removed, 3 reinitialised */
//     select (status) {
//       case active:
//         opaque epoch_secrets<V>;           /* encode_epoch_secrets */
//         opaque treekem_private_state<V>;   /* TreeKemPrivateState::serialize */
//       default: struct {};
//     };
//   } EpochStateEntry;
//
// Decoding is strict: trailing bytes, another format, suite or version, an
// interim hash that is not 32 bytes, or private keys of another leaf than
// ours (or ours blank) are CryptoError::Invalid. It does not hash the tree nor
// compare the private keys with the tree's public keys: the entry is our own
// encoding of a state whose context and keys were computed from that tree,
// so loading a group costs neither; an operation that needs the tree hash (a
// commit, a Welcome's GroupInfo, parent hashes) computes it then, and a
// private key is only used after its public key is compared with the node's.
#pragma once

#include <cstdint>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"
#include "mls/group/group_config.h"
#include "mls/schedule/key_schedule.h"
#include "mls/tree/ratchet_tree.h"
#include "mls/tree/treekem_state.h"
#include "mls/wire/messages.h"
#include "mls/wire/types.h"

namespace vesk_crypto::mls {

enum class GroupStatus : std::uint8_t {
  Active = 1,
  // A merged commit removed this member: nothing can be sent or read any more.
  Removed = 2,
  // A merged commit carried a ReInit: the group must not be used to send.
  ReInitialized = 3,
};

struct EpochState {
  GroupConfig config;
  GroupContext context;
  RatchetTree tree;
  Bytes interim_transcript_hash;
  LeafIndex own_leaf;
  GroupStatus status = GroupStatus::Active;
  // Only for an active group: the epoch's secrets (encryption_secret is empty
  // once the secret tree has taken it over) and our TreeKEM private keys.
  EpochSecrets secrets;
  TreeKemPrivateState private_state;
};

Result<SecretBytes> encode_epoch_state(const EpochState& state);
Result<EpochState> decode_epoch_state(ByteView encoded);

// A proposal received in the current epoch, kept so that a commit can include
// it by reference.
struct CachedProposal {
  ProposalRef ref;
  LeafIndex sender;
  Proposal proposal;
};

// One entry per cached proposal, keyed by its reference:
//   struct { uint8 format = 1; uint32 sender; Proposal proposal; }
Result<Bytes> encode_cached_proposal(const CachedProposal& proposal);
// CryptoError::Invalid unless `ref` is a 32-byte reference and the value decodes.
Result<CachedProposal> decode_cached_proposal(ByteView ref, ByteView encoded);

}  // namespace vesk_crypto::mls
