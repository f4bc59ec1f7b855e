#include "mls/group/group_state.h"

#include <utility>

#include "mls/crypto/crypto.h"
#include "mls/group/storage_keys.h"
#include "mls/wire/codec.h"

namespace vesk_crypto::mls {

Result<SecretBytes> encode_epoch_state(const EpochState& state) {
  TlsWriter public_part;
  public_part.write_u8(kStorageFormat);
  public_part.write_u32(state.config.padding);
  public_part.write_u8(state.config.ratchet_tree_extension ? 1 : 0);
  write(public_part, state.context);
  write(public_part, state.tree);
  public_part.write_opaque(state.interim_transcript_hash);
  public_part.write_u32(state.own_leaf.value);
  public_part.write_u8(static_cast<std::uint8_t>(state.status));
  if (public_part.failed()) return CryptoError::Invalid;

  SecretTlsWriter writer;
  writer.write_raw(public_part.bytes());
  if (state.status == GroupStatus::Active) {
    VESK_ASSIGN_OR_RETURN(SecretBytes secrets, encode_epoch_secrets(state.secrets));
    VESK_ASSIGN_OR_RETURN(SecretBytes private_state, state.private_state.serialize());
    writer.write_opaque(view_of(secrets));
    writer.write_opaque(view_of(private_state));
  }
  return std::move(writer).finish();
}

Result<EpochState> decode_epoch_state(ByteView encoded) {
  TlsReader reader(encoded);
  EpochState state;
  std::uint8_t format = 0;
  std::uint8_t tree_extension = 0;
  std::uint8_t status = 0;
  reader.read_u8(format);
  reader.read_u32(state.config.padding);
  reader.read_u8(tree_extension);
  if (!reader.ok() || format != kStorageFormat || tree_extension > 1 ||
      state.config.padding > GroupConfig::kMaxPadding) {
    return CryptoError::Invalid;
  }
  state.config.ratchet_tree_extension = tree_extension == 1;
  if (!read(reader, state.context) || !read(reader, state.tree)) return CryptoError::Invalid;
  reader.read_opaque(state.interim_transcript_hash);
  reader.read_u32(state.own_leaf.value);
  reader.read_u8(status);
  if (!reader.ok()) return CryptoError::Invalid;

  if (state.context.version != kProtocolVersionMls10 || state.context.cipher_suite != kCipherSuite ||
      state.interim_transcript_hash.size() != kHashSize) {
    return CryptoError::Invalid;
  }
  // The tree's hash is not recomputed here: the entry was written by
  // encode_epoch_state from a state whose context was computed from this very
  // tree, and the store's entries reach us authenticated. Tree hashes are
  // computed (and memoised in the tree) when an operation needs them.

  switch (static_cast<GroupStatus>(status)) {
    case GroupStatus::Active: {
      state.status = GroupStatus::Active;
      ByteView secrets;
      ByteView private_state;
      reader.read_opaque(secrets);
      reader.read_opaque(private_state);
      VESK_TRY(reader.finish());
      VESK_ASSIGN_OR_RETURN(state.secrets, decode_epoch_secrets(secrets));
      VESK_ASSIGN_OR_RETURN(state.private_state, TreeKemPrivateState::deserialize(private_state));
      // Our leaf is in the tree and the private keys are this leaf's. Whether
      // each private key still matches its node's public key is not checked
      // here: like the tree hash, that only restates what the encoder wrote,
      // and a key is used only through TreeKemPrivateState::private_key_for,
      // which compares the public key then.
      if (state.own_leaf.value >= state.tree.leaf_count().value ||
          state.tree.is_blank(to_node(state.own_leaf)) || state.private_state.leaf() != state.own_leaf) {
        return CryptoError::Invalid;
      }
      break;
    }
    case GroupStatus::Removed:
    case GroupStatus::ReInitialized:
      state.status = static_cast<GroupStatus>(status);
      VESK_TRY(reader.finish());
      break;
    default:
      return CryptoError::Invalid;
  }
  return state;
}

Result<Bytes> encode_cached_proposal(const CachedProposal& proposal) {
  TlsWriter writer;
  writer.write_u8(kStorageFormat);
  writer.write_u32(proposal.sender.value);
  write(writer, proposal.proposal);
  return std::move(writer).finish();
}

Result<CachedProposal> decode_cached_proposal(ByteView ref, ByteView encoded) {
  if (ref.size() != kHashSize) return CryptoError::Invalid;
  TlsReader reader(encoded);
  std::uint8_t format = 0;
  CachedProposal proposal;
  proposal.ref = to_bytes(ref);
  reader.read_u8(format);
  reader.read_u32(proposal.sender.value);
  read(reader, proposal.proposal);
  VESK_TRY(reader.finish());
  if (format != kStorageFormat) return CryptoError::Invalid;
  return proposal;
}

}  // namespace vesk_crypto::mls
