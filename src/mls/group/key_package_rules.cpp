/*
 * Builds our own key packages, validates received ones and computes their references.
 * create_key_package generates two HPKE key pairs, fills and signs the leaf node, then signs and
 * encodes the whole package, handing back the private keys. check_key_package applies the section
 * 10.1 rules in a fixed order and stops at the first failure, so a result names exactly one fault.
 * The cipher suite comes last and is the only check without an early return.
 */
#include "mls/group/key_package_rules.h"

#include <algorithm>
#include <limits>

#include "hpke/hpke.h"
#include "mls/crypto/crypto.h"

namespace vesk_crypto::mls {

namespace {

// The same label is used to sign in create_key_package and to verify in check_key_package, so
// changing it in one place breaks every signature check.
constexpr std::string_view kKeyPackageLabel = "KeyPackageTBS";

// Linear membership test, used to see whether an extension type appears in a leaf's capability
// list.
bool listed(const std::vector<std::uint16_t>& values, std::uint16_t value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

}  // namespace

Lifetime default_lifetime(std::uint64_t now) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  Lifetime lifetime;
  // Clamps at zero instead of wrapping: for now = 1000 (below the 3600-second margin), not_before
  // is 0; for now = 10000 it is 6400.
  lifetime.not_before = now >= kLifetimeMarginSeconds ? now - kLifetimeMarginSeconds : 0;
  // Clamps at the top of the uint64 range: for a `now` within twelve weeks of the maximum,
  // not_after is the maximum instead of a wrapped small value.
  lifetime.not_after = now <= kMax - kLifetimeSpanSeconds ? now + kLifetimeSpanSeconds : kMax;
  return lifetime;
}

Result<CreatedKeyPackage> create_key_package(ByteView identity, SigningKeyRef signing_key,
                                             ByteView signature_public_key, std::uint64_t now) {
  VESK_ASSIGN_OR_RETURN(hpke::KeyPair init_pair, hpke::generate_key_pair());
  VESK_ASSIGN_OR_RETURN(hpke::KeyPair leaf_pair, hpke::generate_key_pair());
  // Section 10.1 refuses a package whose init key equals its encryption key.
  if (init_pair.public_key == leaf_pair.public_key) return CryptoError::Invalid;

  CreatedKeyPackage created;
  KeyPackage& key_package = created.key_package;
  key_package.init_key = init_pair.public_key;

  LeafNode& leaf = key_package.leaf_node;
  leaf.encryption_key = leaf_pair.public_key;
  leaf.signature_key = to_bytes(signature_public_key);
  leaf.credential.credential_type = static_cast<std::uint16_t>(CredentialType::Basic);
  leaf.credential.content = to_bytes(identity);
  leaf.capabilities = default_capabilities();
  leaf.source = LeafNodeSource::KeyPackage;
  leaf.lifetime = default_lifetime(now);
  // The leaf is signed before the package, because KeyPackageTBS contains the leaf node with its
  // signature.
  VESK_TRY(sign_leaf_node(leaf, signing_key, std::nullopt));

  VESK_ASSIGN_OR_RETURN(Bytes tbs, key_package_tbs(key_package));
  VESK_ASSIGN_OR_RETURN(key_package.signature, sign_with_label(signing_key, kKeyPackageLabel, tbs));
  VESK_ASSIGN_OR_RETURN(created.encoded, tls_encode(key_package));
  // The private keys are moved in only after signing and encoding have succeeded. On any earlier
  // error they go out of scope with the key pairs.
  created.secrets.init_private_key = std::move(init_pair.private_key);
  created.secrets.encryption_private_key = std::move(leaf_pair.private_key);
  return created;
}

KeyPackageCheck check_key_package(const KeyPackage& key_package, std::optional<std::uint64_t> now,
                                  const std::vector<Extension>& group_extensions) {
  KeyPackageCheck check;
  // The protocol version is mls10.
  if (key_package.version != kProtocolVersionMls10) {
    check.fault = KeyPackageFault::Version;
    return check;
  }
  // The leaf_node is valid for a KeyPackage (section 7.3): source key_package,
  // lifetime covering now, no group binding, the group's extensions if any.
  LeafNodeContext leaf_context;
  leaf_context.group_extensions = group_extensions;
  leaf_context.expected_source = LeafNodeSource::KeyPackage;
  leaf_context.version = key_package.version;
  leaf_context.cipher_suite = key_package.cipher_suite;
  leaf_context.now = now;
  // The leaf's own fault is kept beside the package fault so that a caller can tell which leaf
  // rule failed.
  check.leaf_fault = check_leaf_node(key_package.leaf_node, leaf_context);
  if (check.leaf_fault != LeafNodeFault::None) {
    check.fault = KeyPackageFault::LeafNode;
    return check;
  }
  // Extensions of the package: each type once, and each non-default type
  // listed in the leaf's capabilities.
  if (!extension_types_unique(key_package.extensions)) {
    check.fault = KeyPackageFault::DuplicateExtension;
    return check;
  }
  for (const auto& extension : key_package.extensions) {
    if (!is_default_extension_type(extension.extension_type) &&
        !listed(key_package.leaf_node.capabilities.extensions, extension.extension_type)) {
      check.fault = KeyPackageFault::ExtensionNotInCapabilities;
      return check;
    }
  }
  // The signature on the KeyPackage verifies with the leaf's signature key.
  auto tbs = key_package_tbs(key_package);
  // A package whose TBS cannot be encoded is reported as a Signature fault.
  if (!tbs.ok() ||
      !verify_with_label(key_package.leaf_node.signature_key, kKeyPackageLabel, *tbs, key_package.signature)) {
    check.fault = KeyPackageFault::Signature;
    return check;
  }
  // init_key is a key of the suite's KEM ...
  if (key_package.init_key.size() != kHpkePublicKeySize) {
    check.fault = KeyPackageFault::InitKeySize;
    return check;
  }
  // ... and differs from the leaf's encryption key.
  if (key_package.init_key == key_package.leaf_node.encryption_key) {
    check.fault = KeyPackageFault::InitKeyEqualsEncryptionKey;
    return check;
  }
  // Reached only when every other rule holds, so CipherSuite means the package is otherwise valid.
  if (key_package.cipher_suite != kCipherSuite) check.fault = KeyPackageFault::CipherSuite;
  return check;
}

Result<Bytes> key_package_ref(const KeyPackage& key_package) {
  VESK_ASSIGN_OR_RETURN(Bytes encoded, tls_encode(key_package));
  // Hashes the TLS encoding of the structure, the same encoding that create_key_package returns in
  // `encoded`.
  return make_key_package_ref(encoded);
}

}  // namespace vesk_crypto::mls
