// The rules of KeyPackages (RFC 9420 section 10): creation for our own
// device, the KeyPackageTBS signature ("KeyPackageTBS" label), the checks of
// section 10.1 and KeyPackageRef. The structure and its codec are
// wire/key_package.h's.
//
// create_key_package returns the two private keys it generated (init key and
// leaf encryption key) as SecretBytes; the caller stores them to be able to
// join from a Welcome later. check_key_package reports which rule failed; the
// cipher suite is checked last, as its own fault, so that a caller can refuse
// a well-formed package of another suite with its own error code.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"
#include "mls/crypto/crypto.h"
#include "mls/tree/leaf_node_rules.h"
#include "mls/wire/key_package.h"
#include "mls/wire/types.h"

namespace vesk_crypto::mls {

// Lifetime of our key packages (and of a group creator's leaf): from one hour
// before `now` to twelve weeks after it, clamped to the uint64 range.
inline constexpr std::uint64_t kLifetimeMarginSeconds = 3'600;
inline constexpr std::uint64_t kLifetimeSpanSeconds = 7'257'600;
Lifetime default_lifetime(std::uint64_t now);

struct KeyPackageSecrets {
  SecretBytes init_private_key;        // X25519 private key for init_key
  SecretBytes encryption_private_key;  // X25519 private key for leaf_node.encryption_key
};

struct CreatedKeyPackage {
  KeyPackage key_package;
  Bytes encoded;  // the TLS encoding of key_package
  KeyPackageSecrets secrets;
};

// A signed KeyPackage for suite 0x0001: a basic credential with `identity`,
// `signature_public_key`, default capabilities, default_lifetime(now), fresh
// init and leaf HPKE key pairs and no extensions. CryptoError::Invalid when
// key generation, signing or encoding fails.
Result<CreatedKeyPackage> create_key_package(ByteView identity, SigningKeyRef signing_key,
                                             ByteView signature_public_key, std::uint64_t now);

// Which rule of section 10.1 failed, in the order they are checked.
enum class KeyPackageFault {
  None,
  Version,                     // version is not mls10
  LeafNode,                    // the leaf fails section 7.3 for a key package (see leaf_fault)
  DuplicateExtension,          // an extension type listed twice in the package's extensions
  ExtensionNotInCapabilities,  // a non-default package extension not in the leaf's capabilities
  Signature,                   // the KeyPackageTBS signature does not verify
  InitKeySize,                 // init_key is not a 32-byte X25519 key
  InitKeyEqualsEncryptionKey,  // init_key equals leaf_node.encryption_key
  CipherSuite,                 // otherwise valid, but not suite 0x0001
};

struct KeyPackageCheck {
  KeyPackageFault fault = KeyPackageFault::None;
  LeafNodeFault leaf_fault = LeafNodeFault::None;  // set when fault == LeafNode
  bool ok() const { return fault == KeyPackageFault::None; }
};

// Validates a key package: version mls10, the leaf as a key_package leaf
// (signature, capabilities covering its credential, its own version and
// suite, the group's extensions and required capabilities when given,
// lifetime at `now`, when given: a package received in a commit is checked
// without it, as RFC 9420 section 7.3 allows, since it may have expired between
// sending and receiving), the package's extensions, its signature, the init
// key and finally the suite. Signatures are checked as Ed25519 whatever the suite
// says, so a package of a suite with another signature scheme fails as
// Signature; a package of another suite whose leaf lists that suite passes
// every check but the last.
KeyPackageCheck check_key_package(const KeyPackage& key_package, std::optional<std::uint64_t> now,
                                  const std::vector<Extension>& group_extensions = {});

// KeyPackageRef: RefHash("MLS 1.0 KeyPackage Reference", encoded KeyPackage).
Result<Bytes> key_package_ref(const KeyPackage& key_package);

}  // namespace vesk_crypto::mls
