// key_package_store.h: creating this device's key packages and keeping their
// private keys in the KeyValueStore until a Welcome uses them.
//
// Entry: key "key_package" || KeyPackageRef; value
//   struct {
//     uint8 format = 1;
//     opaque key_package<V>;          /* the encoded KeyPackage */
//     opaque init_private_key<V>;     /* X25519, 32 bytes */
//     opaque encryption_private_key<V>;
//   }
// The package itself is kept because joining must find the leaf that is
// identical to its leaf node and check its cipher suite.
#pragma once

#include <cstdint>

#include "base/bytes.h"
#include "base/result.h"
#include "mls/crypto/crypto.h"
#include "mls/group/key_value_store.h"
#include "mls/group/key_package_rules.h"
#include "mls/wire/types.h"

namespace vesk_crypto::mls {

struct PublishedKeyPackage {
  KeyPackage key_package;
  Bytes encoded;  // the TLS encoding of the KeyPackage (not wrapped in an MLSMessage)
  Bytes ref;      // its KeyPackageRef
};

// Creates a key package for `credential_content` with default capabilities,
// default_lifetime(now) and no extensions (create_key_package), and stores its
// private keys under its reference. CryptoError::Unavailable for a poisoned
// store, CryptoError::Invalid when creation or encoding fails.
Result<PublishedKeyPackage> publish_key_package(KeyValueStore& store, ByteView credential_content,
                                                const SignatureKeyPair& signer, std::uint64_t now);

struct StoredKeyPackage {
  KeyPackage key_package;
  KeyPackageSecrets secrets;
};

// Stores a package's private keys under its reference (for packages made
// elsewhere, e.g. from test vectors).
Status store_key_package(KeyValueStore& store, const KeyPackage& key_package, const KeyPackageSecrets& secrets);

// The package stored under `ref`: CryptoError::Unavailable when none is,
// CryptoError::Invalid when the entry does not decode or does not belong
// under that reference.
Result<StoredKeyPackage> load_key_package(const KeyValueStore& store, ByteView ref);

// Deletes the entry of `ref` (its private keys are wiped).
void delete_key_package(KeyValueStore& store, ByteView ref);

}  // namespace vesk_crypto::mls
