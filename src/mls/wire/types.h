// Common MLS (RFC 9420) values and small structures shared by every part of
// the MLS layer: protocol constants for the one cipher suite we speak, strong
// index types for the ratchet tree, Credential, Extension and GroupContext.
//
// Codec convention for every MLS structure X in this folder:
//   void write(TlsWriter&, const X&);   appends the TLS encoding
//   bool read(TlsReader&, X&);          reads one X; false (and the reader
//                                       failed) on malformed input
// plus tls_encode / tls_decode_exact below for whole byte strings.
#pragma once

#include <compare>
#include <cstdint>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "mls/wire/codec.h"

namespace vesk_crypto::mls {

// Protocol version mls10 and cipher suite 0x0001,
// MLS_128_DHKEMX25519_AES128GCM_SHA256_Ed25519.
inline constexpr std::uint16_t kProtocolVersionMls10 = 1;
inline constexpr std::uint16_t kCipherSuite = 0x0001;
inline constexpr std::uint16_t kSignatureSchemeEd25519 = 0x0807;

enum class CredentialType : std::uint16_t { Basic = 1, X509 = 2 };

enum class ExtensionType : std::uint16_t {
  ApplicationId = 1,
  RatchetTree = 2,
  RequiredCapabilities = 3,
  ExternalPub = 4,
  ExternalSenders = 5,
};

enum class ProposalType : std::uint16_t {
  Add = 1,
  Update = 2,
  Remove = 3,
  PreSharedKey = 4,
  ReInit = 5,
  ExternalInit = 6,
  GroupContextExtensions = 7,
};

enum class WireFormat : std::uint16_t {
  PublicMessage = 1,
  PrivateMessage = 2,
  Welcome = 3,
  GroupInfo = 4,
  KeyPackage = 5,
};

enum class ContentType : std::uint8_t { Application = 1, Proposal = 2, Commit = 3 };

enum class SenderType : std::uint8_t { Member = 1, External = 2, NewMemberProposal = 3, NewMemberCommit = 4 };

enum class LeafNodeSource : std::uint8_t { KeyPackage = 1, Update = 2, Commit = 3 };

// Strong index types: a node index can never be passed where a leaf index is
// meant. Leaf i sits at node 2i of the array-form tree.
struct LeafIndex {
  std::uint32_t value = 0;
  auto operator<=>(const LeafIndex&) const = default;
};

struct NodeIndex {
  std::uint32_t value = 0;
  auto operator<=>(const NodeIndex&) const = default;
};

struct LeafCount {
  std::uint32_t value = 0;
  auto operator<=>(const LeafCount&) const = default;
};

inline NodeIndex to_node(LeafIndex leaf) { return NodeIndex{leaf.value * 2}; }
inline bool is_leaf(NodeIndex node) { return node.value % 2 == 0; }
// Only for even node indices (check is_leaf first).
inline LeafIndex to_leaf(NodeIndex node) { return LeafIndex{node.value / 2}; }

// Credential: a type and its content. Every credential type carries its content
// as one variable-length vector on the wire (basic: the identity; x509: the
// certificate chain), so credentials of any type decode; the system compares
// only the content bytes, never the type.
struct Credential {
  std::uint16_t credential_type = static_cast<std::uint16_t>(CredentialType::Basic);
  Bytes content;
  bool operator==(const Credential&) const = default;
};

struct Extension {
  std::uint16_t extension_type = 0;
  Bytes extension_data;
  bool operator==(const Extension&) const = default;
};

struct GroupContext {
  std::uint16_t version = kProtocolVersionMls10;
  std::uint16_t cipher_suite = kCipherSuite;
  Bytes group_id;
  std::uint64_t epoch = 0;
  Bytes tree_hash;
  Bytes confirmed_transcript_hash;
  std::vector<Extension> extensions;
  bool operator==(const GroupContext&) const = default;
};

void write(TlsWriter& writer, const Credential& credential);
bool read(TlsReader& reader, Credential& credential);
void write(TlsWriter& writer, const Extension& extension);
bool read(TlsReader& reader, Extension& extension);
void write(TlsWriter& writer, const std::vector<Extension>& extensions);
bool read(TlsReader& reader, std::vector<Extension>& extensions);
void write(TlsWriter& writer, const GroupContext& context);
bool read(TlsReader& reader, GroupContext& context);

// An extension list may name each extension type at most once.
bool extension_types_unique(const std::vector<Extension>& extensions);
const Extension* find_extension(const std::vector<Extension>& extensions, ExtensionType type);

// Writes a vector whose elements each have a write() overload.
template <class T>
void write_vector(TlsWriter& writer, const std::vector<T>& elements) {
  writer.write_vector([&](TlsWriter& body) {
    for (const auto& element : elements) write(body, element);
  });
}

// Reads a vector whose elements each have a read() overload.
template <class T>
bool read_vector(TlsReader& reader, std::vector<T>& elements) {
  return read_vector_of(reader, elements, [](TlsReader& body, T& element) { return read(body, element); });
}

// The TLS encoding of a value, or CryptoError::Invalid if a length overflowed.
template <class T>
Result<Bytes> tls_encode(const T& value) {
  TlsWriter writer;
  write(writer, value);
  return std::move(writer).finish();
}

// Decodes exactly one value from `bytes`; trailing bytes are refused.
template <class T>
Result<T> tls_decode_exact(ByteView bytes) {
  return decode_exact<T>(bytes, [](TlsReader& reader, T& value) { return read(reader, value); });
}

// HPKECiphertext: what EncryptWithLabel gives (mls/crypto/crypto.h).
struct HpkeCiphertext {
  Bytes kem_output;
  Bytes ciphertext;
  bool operator==(const HpkeCiphertext&) const = default;
};
void write(TlsWriter& writer, const HpkeCiphertext& ciphertext);
bool read(TlsReader& reader, HpkeCiphertext& ciphertext);

}  // namespace vesk_crypto::mls
