/*
 * Encodes and decodes a KeyPackage. The to-be-signed part is written by one helper shared by
 * write() and key_package_tbs(), so the signed bytes are always the full encoding minus the
 * trailing signature.
 */
#include "mls/wire/key_package.h"

namespace vesk_crypto::mls {

namespace {

void write_tbs(TlsWriter& writer, const KeyPackage& key_package) {
  writer.write_u16(key_package.version);
  writer.write_u16(key_package.cipher_suite);
  writer.write_opaque(key_package.init_key);
  write(writer, key_package.leaf_node);
  write(writer, key_package.extensions);
}

}  // namespace

void write(TlsWriter& writer, const KeyPackage& key_package) {
  write_tbs(writer, key_package);
  writer.write_opaque(key_package.signature);
}

// The fields are read in the same order write_tbs writes them, with the signature last. On failure
// the package may be partly overwritten.
bool read(TlsReader& reader, KeyPackage& key_package) {
  return reader.read_u16(key_package.version) && reader.read_u16(key_package.cipher_suite) &&
         reader.read_opaque(key_package.init_key) && read(reader, key_package.leaf_node) &&
         read(reader, key_package.extensions) && reader.read_opaque(key_package.signature);
}

Result<Bytes> key_package_tbs(const KeyPackage& key_package) {
  TlsWriter writer;
  write_tbs(writer, key_package);
  return std::move(writer).finish();
}

}  // namespace vesk_crypto::mls
