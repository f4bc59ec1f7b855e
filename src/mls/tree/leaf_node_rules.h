// private to src/mls
// The rules of a LeafNode (RFC 9420 sections 7.2 and 7.3): capabilities and
// the extensions a leaf supports, LeafNodeTBS signing ("LeafNodeTBS" label)
// and the one-leaf checks of section 7.3. The structure and its codec are
// wire/leaf_node.h's. Checks that compare a leaf with the rest of a tree (key
// uniqueness, credential types of other members) live with the tree
// (tree_validation.h).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"
#include "mls/crypto/crypto.h"
#include "mls/wire/leaf_node.h"
#include "mls/wire/types.h"

namespace vesk_crypto::mls {

// The group context that LeafNodeTBS adds for the update and commit sources.
struct LeafNodeBinding {
  Bytes group_id;
  LeafIndex leaf_index;
};

// True when `capabilities` covers `required`: every required credential type,
// and every required extension and proposal type that is not a default one.
bool supports_required(const Capabilities& capabilities, const RequiredCapabilities& required);

// True when `capabilities` supports a GroupContext's extensions: every
// non-default extension type listed, and its required_capabilities (section
// 11.1) covered. A required_capabilities extension that does not decode is
// supported by nobody.
bool supports_group_extensions(const Capabilities& capabilities, const std::vector<Extension>& group_extensions);

// Capabilities of our own leaves: mls10, suite 0x0001, basic credentials. The
// default extension and proposal types of section 7.2 must not be listed, and
// we support no others, so both lists stay empty.
Capabilities default_capabilities();

// True for the proposal and extension types that section 7.2 calls "default"
// (0x0001 to 0x0007 and 0x0001 to 0x0005): every client supports them and they
// are never listed in capabilities.
bool is_default_proposal_type(std::uint16_t type);
bool is_default_extension_type(std::uint16_t type);

// The LeafNodeTBS encoding. The binding is required for the update and commit
// sources and ignored for key_package; a missing binding is CryptoError::Invalid.
Result<Bytes> leaf_node_tbs(const LeafNode& leaf, const std::optional<LeafNodeBinding>& binding);

// Sets leaf.signature = SignWithLabel(signing_key, "LeafNodeTBS", LeafNodeTBS).
Status sign_leaf_node(LeafNode& leaf, SigningKeyRef signing_key,
                      const std::optional<LeafNodeBinding>& binding);

// VerifyWithLabel(leaf.signature_key, "LeafNodeTBS", LeafNodeTBS, leaf.signature).
bool verify_leaf_node_signature(const LeafNode& leaf, const std::optional<LeafNodeBinding>& binding);

// Which rule of the one-leaf validation failed, in the order they are checked.
enum class LeafNodeFault {
  None,
  KeySize,                       // encryption or signature key not 32 bytes
  CredentialNotInCapabilities,   // credential type not listed in its own capabilities
  Signature,                     // LeafNodeTBS signature does not verify
  GroupParameters,               // capabilities lack the group's version or cipher suite
  RequiredCapabilities,          // required_capabilities or a group extension not supported
  Lifetime,                      // key_package leaf outside its lifetime at "now"
  DuplicateExtension,            // an extension type listed twice
  ExtensionNotInCapabilities,    // a non-default leaf extension not listed in capabilities
  Source,                        // leaf_node_source is not the one the context expects
};

// What the leaf is checked against.
struct LeafNodeContext {
  // The source the leaf must carry where it appears (key package, Update
  // proposal or UpdatePath).
  LeafNodeSource expected_source = LeafNodeSource::KeyPackage;
  // Group id and leaf index for update and commit leaves (their signature
  // covers them); unused for key_package leaves.
  std::optional<LeafNodeBinding> binding;
  // The group's version, suite and GroupContext extensions (whose
  // required_capabilities, and whose non-default types, the leaf must support).
  std::uint16_t version = kProtocolVersionMls10;
  std::uint16_t cipher_suite = kCipherSuite;
  std::vector<Extension> group_extensions;
  // Seconds since the Unix epoch; when set, a key_package leaf must satisfy
  // not_before <= now <= not_after.
  std::optional<std::uint64_t> now;
};

// The context of a leaf at `leaf` in the group that `group` describes: signed
// for that group and leaf, checked against the group's version, suite and
// extensions, and against `now` when given.
LeafNodeContext member_leaf_context(const GroupContext& group, LeafNodeSource source, LeafIndex leaf,
                                    std::optional<std::uint64_t> now = std::nullopt);

// Section 7.3 for one leaf. Returns the first rule that fails, LeafNodeFault::None
// when all pass. Credential validation with the authentication service is the
// caller's (pins); key uniqueness across the tree is tree_validation.h's.
LeafNodeFault check_leaf_node(const LeafNode& leaf, const LeafNodeContext& context);
// The same as a Status: every fault is CryptoError::Invalid.
Status validate_leaf_node(const LeafNode& leaf, const LeafNodeContext& context);

}  // namespace vesk_crypto::mls
