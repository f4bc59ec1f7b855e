#include "mls/tree/leaf_node_rules.h"

#include <algorithm>

#include "mls/crypto/crypto.h"

namespace vesk_crypto::mls {

namespace {

constexpr std::string_view kLeafNodeLabel = "LeafNodeTBS";

bool contains(const std::vector<std::uint16_t>& values, std::uint16_t value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

}  // namespace

bool supports_required(const Capabilities& capabilities, const RequiredCapabilities& required) {
  // Default extension and proposal types need not be listed (and must not be);
  // credential types have no defaults.
  for (std::uint16_t type : required.extension_types) {
    if (!is_default_extension_type(type) && !contains(capabilities.extensions, type)) return false;
  }
  for (std::uint16_t type : required.proposal_types) {
    if (!is_default_proposal_type(type) && !contains(capabilities.proposals, type)) return false;
  }
  for (std::uint16_t type : required.credential_types) {
    if (!contains(capabilities.credentials, type)) return false;
  }
  return true;
}

bool supports_group_extensions(const Capabilities& capabilities, const std::vector<Extension>& group_extensions) {
  for (const auto& extension : group_extensions) {
    // Section 13.4: the capabilities must indicate support for each extension
    // in the GroupContext (default types are supported by every client).
    if (!is_default_extension_type(extension.extension_type) &&
        !contains(capabilities.extensions, extension.extension_type)) {
      return false;
    }
  }
  const Extension* required = find_extension(group_extensions, ExtensionType::RequiredCapabilities);
  if (required == nullptr) return true;
  auto decoded = tls_decode_exact<RequiredCapabilities>(required->extension_data);
  // A group whose required_capabilities cannot be read accepts no leaf.
  if (!decoded.ok()) return false;
  return supports_required(capabilities, *decoded);
}

Capabilities default_capabilities() {
  Capabilities capabilities;
  capabilities.versions = {kProtocolVersionMls10};
  capabilities.cipher_suites = {kCipherSuite};
  capabilities.credentials = {static_cast<std::uint16_t>(CredentialType::Basic)};
  return capabilities;
}

bool is_default_proposal_type(std::uint16_t type) {
  return type >= static_cast<std::uint16_t>(ProposalType::Add) &&
         type <= static_cast<std::uint16_t>(ProposalType::GroupContextExtensions);
}

bool is_default_extension_type(std::uint16_t type) {
  return type >= static_cast<std::uint16_t>(ExtensionType::ApplicationId) &&
         type <= static_cast<std::uint16_t>(ExtensionType::ExternalSenders);
}

Result<Bytes> leaf_node_tbs(const LeafNode& leaf, const std::optional<LeafNodeBinding>& binding) {
  TlsWriter writer;
  write_leaf_node_content(writer, leaf);
  // select (leaf_node_source) { case update, commit: group_id<V>, uint32 leaf_index; }
  if (leaf.source == LeafNodeSource::Update || leaf.source == LeafNodeSource::Commit) {
    if (!binding.has_value()) return CryptoError::Invalid;
    writer.write_opaque(binding->group_id);
    writer.write_u32(binding->leaf_index.value);
  }
  return std::move(writer).finish();
}

Status sign_leaf_node(LeafNode& leaf, SigningKeyRef signing_key,
                      const std::optional<LeafNodeBinding>& binding) {
  VESK_ASSIGN_OR_RETURN(Bytes tbs, leaf_node_tbs(leaf, binding));
  VESK_ASSIGN_OR_RETURN(leaf.signature, sign_with_label(signing_key, kLeafNodeLabel, tbs));
  return ok_status();
}

bool verify_leaf_node_signature(const LeafNode& leaf, const std::optional<LeafNodeBinding>& binding) {
  auto tbs = leaf_node_tbs(leaf, binding);
  if (!tbs.ok()) return false;
  return verify_with_label(leaf.signature_key, kLeafNodeLabel, *tbs, leaf.signature);
}

LeafNodeContext member_leaf_context(const GroupContext& group, LeafNodeSource source, LeafIndex leaf,
                                    std::optional<std::uint64_t> now) {
  LeafNodeContext context;
  context.expected_source = source;
  context.binding = LeafNodeBinding{group.group_id, leaf};
  context.version = group.version;
  context.cipher_suite = group.cipher_suite;
  context.group_extensions = group.extensions;
  context.now = now;
  return context;
}

LeafNodeFault check_leaf_node(const LeafNode& leaf, const LeafNodeContext& context) {
  // The leaf must be valid for the cipher suite: X25519 and Ed25519 keys.
  if (leaf.encryption_key.size() != kHpkePublicKeySize || leaf.signature_key.size() != kSignaturePublicKeySize) {
    return LeafNodeFault::KeySize;
  }
  // Section 7.2: the credential type used must be listed in the leaf's own
  // capabilities. (Authenticating the identity itself is the caller's.)
  if (!contains(leaf.capabilities.credentials, leaf.credential.credential_type)) {
    return LeafNodeFault::CredentialNotInCapabilities;
  }
  // The signature on the LeafNode verifies under its signature_key.
  if (!verify_leaf_node_signature(leaf, context.binding)) return LeafNodeFault::Signature;
  // The leaf is compatible with the group's parameters: it supports the
  // group's version and cipher suite (section 11.1) ...
  if (!contains(leaf.capabilities.versions, context.version) ||
      !contains(leaf.capabilities.cipher_suites, context.cipher_suite)) {
    return LeafNodeFault::GroupParameters;
  }
  // ... and its extensions and required capabilities.
  if (!supports_group_extensions(leaf.capabilities, context.group_extensions)) {
    return LeafNodeFault::RequiredCapabilities;
  }
  // The lifetime of a key_package leaf covers the current time.
  if (leaf.source == LeafNodeSource::KeyPackage && context.now.has_value() &&
      (*context.now < leaf.lifetime.not_before || *context.now > leaf.lifetime.not_after)) {
    return LeafNodeFault::Lifetime;
  }
  // Section 13.4: no extension type twice in one list.
  if (!extension_types_unique(leaf.extensions)) return LeafNodeFault::DuplicateExtension;
  // Each (non-default) extension of the leaf is listed in its capabilities.
  for (const auto& extension : leaf.extensions) {
    if (!is_default_extension_type(extension.extension_type) &&
        !contains(leaf.capabilities.extensions, extension.extension_type)) {
      return LeafNodeFault::ExtensionNotInCapabilities;
    }
  }
  // The leaf_node_source matches where the leaf appears.
  if (leaf.source != context.expected_source) return LeafNodeFault::Source;
  return LeafNodeFault::None;
}

Status validate_leaf_node(const LeafNode& leaf, const LeafNodeContext& context) {
  return check_leaf_node(leaf, context) == LeafNodeFault::None ? ok_status() : Status(CryptoError::Invalid);
}

}  // namespace vesk_crypto::mls
