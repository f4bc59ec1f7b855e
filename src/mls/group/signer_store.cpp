/*
 * Keeps a signing seed as one store entry, keyed by scheme and public key, with a format byte and
 * the length-prefixed seed as its value. store_signer writes it. Both loaders go through
 * stored_seed, which finds and decodes the entry. load_signer then rebuilds the pair from the seed
 * and insists that it gives the filed key, while load_own_signer takes the filed key as given.
 */
#include "mls/group/signer_store.h"

#include "mls/group/storage_keys.h"
#include "mls/wire/codec.h"

namespace vesk_crypto::mls {

Status store_signer(KeyValueStore& store, const SignatureKeyPair& signer) {
  if (store.poisoned()) return CryptoError::Unavailable;
  // Only the public key's length is checked here, and the entry is always filed under the Ed25519
  // scheme.
  if (signer.public_key.size() != kSignaturePublicKeySize) return CryptoError::Invalid;
  SecretTlsWriter writer;
  writer.write_u8(kStorageFormat);
  writer.write_opaque(view_of(signer.private_key));
  VESK_ASSIGN_OR_RETURN(SecretBytes value, std::move(writer).finish());
  store.put(signer_entry_key(kSignatureSchemeEd25519, signer.public_key), view_of(value));
  return ok_status();
}

namespace {

// The seed of the entry filed under `public_key`.
Result<SecretBytes> stored_seed(const KeyValueStore& store, ByteView public_key, std::uint16_t scheme) {
  // A scheme other than Ed25519 is answered like a missing entry, not as an invalid one.
  if (store.poisoned() || scheme != kSignatureSchemeEd25519) return CryptoError::Unavailable;
  const std::optional<SecretBytes> value = store.get(signer_entry_key(scheme, public_key));
  if (!value.has_value()) return CryptoError::Unavailable;
  TlsReader reader(view_of(*value));
  std::uint8_t format = 0;
  ByteView seed;
  // The results of these reads are not looked at one by one; finish() is where a short or
  // malformed value gets reported, so it must run before format and seed are used.
  reader.read_u8(format);
  reader.read_opaque(seed);
  VESK_TRY(reader.finish());
  if (format != kStorageFormat) return CryptoError::Invalid;
  // seed points into the local value, so it is copied out before that value is destroyed on
  // return.
  return secret_copy(seed);
}

}  // namespace

Result<SignatureKeyPair> load_signer(const KeyValueStore& store, ByteView public_key, std::uint16_t scheme) {
  VESK_ASSIGN_OR_RETURN(const SecretBytes seed, stored_seed(store, public_key, scheme));
  VESK_ASSIGN_OR_RETURN(SignatureKeyPair pair, signature_key_pair_from_seed(view_of(seed)));
  // The seed must be the one of the public key the entry is filed under.
  if (!equal_bytes(pair.public_key, public_key)) return CryptoError::Invalid;
  return pair;
}

Result<SignatureKeyPair> load_own_signer(const KeyValueStore& store, ByteView public_key, std::uint16_t scheme) {
  VESK_ASSIGN_OR_RETURN(const SecretBytes seed, stored_seed(store, public_key, scheme));
  return signature_key_pair_from_stored(view_of(seed), public_key);
}

}  // namespace vesk_crypto::mls
