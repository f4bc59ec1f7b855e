// LeafNode (RFC 9420 section 7.2): a member's public appearance in the ratchet
// tree and in key packages, with its Capabilities and Lifetime, and the
// required_capabilities extension; the structures and their codecs.
//
// Codecs follow the folder convention (write/read, tls_encode,
// tls_decode_exact). Decoding accepts any cipher suite's key sizes and any
// credential type; the rules of a leaf (its signature, the checks of section
// 7.3) are tree/leaf_node_rules.h's.
#pragma once

#include <cstdint>
#include <vector>

#include "base/bytes.h"
#include "mls/wire/codec.h"
#include "mls/wire/types.h"

namespace vesk_crypto::mls {

struct Capabilities {
  std::vector<std::uint16_t> versions;
  std::vector<std::uint16_t> cipher_suites;
  std::vector<std::uint16_t> extensions;   // non-default extension types only
  std::vector<std::uint16_t> proposals;    // non-default proposal types only
  std::vector<std::uint16_t> credentials;
  bool operator==(const Capabilities&) const = default;
};

struct Lifetime {
  std::uint64_t not_before = 0;
  std::uint64_t not_after = 0;
  bool operator==(const Lifetime&) const = default;
};

struct LeafNode {
  Bytes encryption_key;  // HPKEPublicKey
  Bytes signature_key;   // SignaturePublicKey
  Credential credential;
  Capabilities capabilities;
  LeafNodeSource source = LeafNodeSource::KeyPackage;
  Lifetime lifetime;   // on the wire (and meaningful) only for source key_package
  Bytes parent_hash;   // on the wire (and meaningful) only for source commit
  std::vector<Extension> extensions;
  Bytes signature;
  bool operator==(const LeafNode&) const = default;
};

// The required_capabilities GroupContext extension (section 11.1).
struct RequiredCapabilities {
  std::vector<std::uint16_t> extension_types;
  std::vector<std::uint16_t> proposal_types;
  std::vector<std::uint16_t> credential_types;
  bool operator==(const RequiredCapabilities&) const = default;
};

void write(TlsWriter& writer, const Capabilities& capabilities);
bool read(TlsReader& reader, Capabilities& capabilities);
void write(TlsWriter& writer, const Lifetime& lifetime);
bool read(TlsReader& reader, Lifetime& lifetime);
// A leaf_node_source other than key_package, update or commit fails to decode:
// the select of the struct has no arm for it.
void write(TlsWriter& writer, const LeafNode& leaf);
bool read(TlsReader& reader, LeafNode& leaf);
void write(TlsWriter& writer, const RequiredCapabilities& required);
bool read(TlsReader& reader, RequiredCapabilities& required);


// The fields shared by LeafNode and LeafNodeTBS, up to and including the
// extensions (every field but the signature).
void write_leaf_node_content(TlsWriter& writer, const LeafNode& leaf);

}  // namespace vesk_crypto::mls
