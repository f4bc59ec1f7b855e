/*
 * Keeps each of this device's key packages in a KeyValueStore entry together with its two private
 * keys, under the entry key that key_package_entry_key derives from the package's KeyPackageRef.
 * publish_key_package and store_key_package both encode the entry with encode_entry and put it.
 * load_key_package reads it back, checks it and decodes it, and delete_key_package drops it. Each
 * call except delete_key_package first answers CryptoError::Unavailable for a poisoned store.
 */
#include "mls/group/key_package_store.h"

#include "mls/group/storage_keys.h"
#include "mls/wire/codec.h"

namespace vesk_crypto::mls {

namespace {

// load_key_package refuses an entry whose private keys are not exactly this many bytes.
constexpr std::size_t kPrivateKeySize = 32;

// Writes the value's fields in the order load_key_package reads them, so the two must change
// together.
Result<SecretBytes> encode_entry(ByteView encoded_package, const KeyPackageSecrets& secrets) {
  SecretTlsWriter writer;
  writer.write_u8(kStorageFormat);
  writer.write_opaque(encoded_package);
  writer.write_opaque(view_of(secrets.init_private_key));
  writer.write_opaque(view_of(secrets.encryption_private_key));
  return std::move(writer).finish();
}

}  // namespace

Result<PublishedKeyPackage> publish_key_package(KeyValueStore& store, ByteView credential_content,
                                                const SignatureKeyPair& signer, std::uint64_t now) {
  if (store.poisoned()) return CryptoError::Unavailable;
  VESK_ASSIGN_OR_RETURN(CreatedKeyPackage created,
                        create_key_package(credential_content, signer, signer.public_key, now));
  PublishedKeyPackage published;
  // The ref is taken from the same bytes that go into the entry, which lets load_key_package
  // recompute it and compare.
  published.ref = make_key_package_ref(created.encoded);
  VESK_ASSIGN_OR_RETURN(SecretBytes value, encode_entry(created.encoded, created.secrets));
  store.put(key_package_entry_key(published.ref), view_of(value));
  published.key_package = std::move(created.key_package);
  published.encoded = std::move(created.encoded);
  return published;
}

Status store_key_package(KeyValueStore& store, const KeyPackage& key_package, const KeyPackageSecrets& secrets) {
  if (store.poisoned()) return CryptoError::Unavailable;
  VESK_ASSIGN_OR_RETURN(Bytes encoded, tls_encode(key_package));
  VESK_ASSIGN_OR_RETURN(SecretBytes value, encode_entry(encoded, secrets));
  store.put(key_package_entry_key(make_key_package_ref(encoded)), view_of(value));
  return ok_status();
}

Result<StoredKeyPackage> load_key_package(const KeyValueStore& store, ByteView ref) {
  if (store.poisoned()) return CryptoError::Unavailable;
  // A missing entry counts as Unavailable, not Invalid.
  const std::optional<SecretBytes> value = store.get(key_package_entry_key(ref));
  if (!value.has_value()) return CryptoError::Unavailable;
  TlsReader reader(view_of(*value));
  std::uint8_t format = 0;
  ByteView encoded;
  StoredKeyPackage stored;
  // These reads are not checked one at a time, and the field checks below run only after finish()
  // succeeds.
  reader.read_u8(format);
  reader.read_opaque(encoded);
  reader.read_opaque(stored.secrets.init_private_key);
  reader.read_opaque(stored.secrets.encryption_private_key);
  VESK_TRY(reader.finish());
  if (format != kStorageFormat || stored.secrets.init_private_key.size() != kPrivateKeySize ||
      stored.secrets.encryption_private_key.size() != kPrivateKeySize) {
    return CryptoError::Invalid;
  }
  // The entry must hold the package its key names.
  if (!equal_bytes(make_key_package_ref(encoded), ref)) return CryptoError::Invalid;
  // `encoded` views the bytes of `value`, so it is decoded here while `value` is still alive.
  VESK_ASSIGN_OR_RETURN(stored.key_package, tls_decode_exact<KeyPackage>(encoded));
  return stored;
}

// Unlike the other calls, this one does not consult poisoned().
void delete_key_package(KeyValueStore& store, ByteView ref) { store.erase(key_package_entry_key(ref)); }

}  // namespace vesk_crypto::mls
