/*
 * TLS codecs for Credential, Extension, extension lists, GroupContext and HpkeCiphertext, plus
 * lookups over extension lists. Each write appends the fields in declaration order. Each read
 * mirrors that order and chains the steps with &&, so it stops at the first field that fails and
 * leaves the earlier fields filled.
 */
#include "mls/wire/types.h"

#include <set>

namespace vesk_crypto::mls {

void write(TlsWriter& writer, const Credential& credential) {
  writer.write_u16(credential.credential_type);
  writer.write_opaque(credential.content);
}

bool read(TlsReader& reader, Credential& credential) {
  return reader.read_u16(credential.credential_type) && reader.read_opaque(credential.content);
}

void write(TlsWriter& writer, const Extension& extension) {
  writer.write_u16(extension.extension_type);
  writer.write_opaque(extension.extension_data);
}

bool read(TlsReader& reader, Extension& extension) {
  return reader.read_u16(extension.extension_type) && reader.read_opaque(extension.extension_data);
}

void write(TlsWriter& writer, const std::vector<Extension>& extensions) {
  // The whole list goes out as one vector whose body holds each extension in list order.
  writer.write_vector([&](TlsWriter& body) {
    for (const auto& extension : extensions) write(body, extension);
  });
}

bool read(TlsReader& reader, std::vector<Extension>& extensions) {
  return read_vector_of(reader, extensions, [](TlsReader& body, Extension& e) { return read(body, e); });
}

void write(TlsWriter& writer, const GroupContext& context) {
  writer.write_u16(context.version);
  writer.write_u16(context.cipher_suite);
  writer.write_opaque(context.group_id);
  writer.write_u64(context.epoch);
  writer.write_opaque(context.tree_hash);
  writer.write_opaque(context.confirmed_transcript_hash);
  // The extensions come last, as one vector, after the two hashes.
  write(writer, context.extensions);
}

bool read(TlsReader& reader, GroupContext& context) {
  return reader.read_u16(context.version) && reader.read_u16(context.cipher_suite) &&
         reader.read_opaque(context.group_id) && reader.read_u64(context.epoch) &&
         reader.read_opaque(context.tree_hash) && reader.read_opaque(context.confirmed_transcript_hash) &&
         read(reader, context.extensions);
}

// std::set::insert reports false on a repeat, so types 1, 2, 1 fail at the third entry. An empty
// list passes.
bool extension_types_unique(const std::vector<Extension>& extensions) {
  std::set<std::uint16_t> seen;
  for (const auto& extension : extensions) {
    if (!seen.insert(extension.extension_type).second) return false;
  }
  return true;
}

// Returns the first match, so a repeated type yields its earliest entry. The pointer aims into
// `extensions` and lasts only while that vector is unchanged.
const Extension* find_extension(const std::vector<Extension>& extensions, ExtensionType type) {
  for (const auto& extension : extensions) {
    if (extension.extension_type == static_cast<std::uint16_t>(type)) return &extension;
  }
  return nullptr;
}

void write(TlsWriter& writer, const HpkeCiphertext& ciphertext) {
  writer.write_opaque(ciphertext.kem_output);
  writer.write_opaque(ciphertext.ciphertext);
}

bool read(TlsReader& reader, HpkeCiphertext& ciphertext) {
  return reader.read_opaque(ciphertext.kem_output) && reader.read_opaque(ciphertext.ciphertext);
}

}  // namespace vesk_crypto::mls
