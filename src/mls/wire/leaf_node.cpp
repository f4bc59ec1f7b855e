/*
 * Encodes and decodes leaf nodes, their capabilities and lifetimes, and the required_capabilities
 * extension. write_leaf_node_content writes every field but the signature and is shared by
 * write(LeafNode). The leaf's source byte decides whether a lifetime, nothing, or a parent hash
 * follows it, and the reader mirrors this choice. Lists of u16 values go through one pair of
 * length-prefixed vector helpers.
 */
#include "mls/wire/leaf_node.h"

namespace vesk_crypto::mls {

namespace {

void write_u16_list(TlsWriter& writer, const std::vector<std::uint16_t>& values) {
  // The values go inside write_vector's body writer, so the list carries a length prefix covering
  // all its two-byte entries.
  writer.write_vector([&](TlsWriter& body) {
    for (std::uint16_t value : values) body.write_u16(value);
  });
}

bool read_u16_list(TlsReader& reader, std::vector<std::uint16_t>& values) {
  return read_vector_of(reader, values, [](TlsReader& body, std::uint16_t& value) { return body.read_u16(value); });
}

bool read_source(TlsReader& reader, LeafNodeSource& source) {
  std::uint8_t value = 0;
  if (!reader.read_u8(value)) return false;
  // The range test assumes KeyPackage, Update and Commit are contiguous values; any byte outside
  // them is refused.
  if (value < static_cast<std::uint8_t>(LeafNodeSource::KeyPackage) ||
      value > static_cast<std::uint8_t>(LeafNodeSource::Commit)) {
    reader.fail();
    return false;
  }
  source = static_cast<LeafNodeSource>(value);
  return true;
}

}  // namespace

void write_leaf_node_content(TlsWriter& writer, const LeafNode& leaf) {
  writer.write_opaque(leaf.encryption_key);
  writer.write_opaque(leaf.signature_key);
  write(writer, leaf.credential);
  write(writer, leaf.capabilities);
  writer.write_u8(static_cast<std::uint8_t>(leaf.source));
  // The source selects the extra field: a lifetime for key packages, nothing for updates, and a
  // parent hash for commits.
  switch (leaf.source) {
    case LeafNodeSource::KeyPackage:
      write(writer, leaf.lifetime);
      break;
    case LeafNodeSource::Update:
      break;
    case LeafNodeSource::Commit:
      writer.write_opaque(leaf.parent_hash);
      break;
    // A source with no enumerator has no encoding, so the writer is marked failed.
    default:
      writer.fail();
  }
  write(writer, leaf.extensions);
}

void write(TlsWriter& writer, const Capabilities& capabilities) {
  write_u16_list(writer, capabilities.versions);
  write_u16_list(writer, capabilities.cipher_suites);
  write_u16_list(writer, capabilities.extensions);
  write_u16_list(writer, capabilities.proposals);
  write_u16_list(writer, capabilities.credentials);
}

bool read(TlsReader& reader, Capabilities& capabilities) {
  return read_u16_list(reader, capabilities.versions) && read_u16_list(reader, capabilities.cipher_suites) &&
         read_u16_list(reader, capabilities.extensions) && read_u16_list(reader, capabilities.proposals) &&
         read_u16_list(reader, capabilities.credentials);
}

void write(TlsWriter& writer, const Lifetime& lifetime) {
  writer.write_u64(lifetime.not_before);
  writer.write_u64(lifetime.not_after);
}

bool read(TlsReader& reader, Lifetime& lifetime) {
  return reader.read_u64(lifetime.not_before) && reader.read_u64(lifetime.not_after);
}

void write(TlsWriter& writer, const LeafNode& leaf) {
  write_leaf_node_content(writer, leaf);
  writer.write_opaque(leaf.signature);
}

bool read(TlsReader& reader, LeafNode& leaf) {
  if (!reader.read_opaque(leaf.encryption_key) || !reader.read_opaque(leaf.signature_key) ||
      !read(reader, leaf.credential) || !read(reader, leaf.capabilities) || !read_source(reader, leaf.source)) {
    return false;
  }
  // Reset so that a field absent from the wire for this source holds its default, which keeps
  // operator== and re-encoding consistent with what was read.
  leaf.lifetime = Lifetime{};
  leaf.parent_hash.clear();
  // These two tests mirror the write switch; an Update source reads neither field.
  if (leaf.source == LeafNodeSource::KeyPackage && !read(reader, leaf.lifetime)) return false;
  if (leaf.source == LeafNodeSource::Commit && !reader.read_opaque(leaf.parent_hash)) return false;
  return read(reader, leaf.extensions) && reader.read_opaque(leaf.signature);
}

void write(TlsWriter& writer, const RequiredCapabilities& required) {
  write_u16_list(writer, required.extension_types);
  write_u16_list(writer, required.proposal_types);
  write_u16_list(writer, required.credential_types);
}

bool read(TlsReader& reader, RequiredCapabilities& required) {
  return read_u16_list(reader, required.extension_types) && read_u16_list(reader, required.proposal_types) &&
         read_u16_list(reader, required.credential_types);
}

}  // namespace vesk_crypto::mls
