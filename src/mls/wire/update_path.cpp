/*
 * Codecs for UpdatePath and its nodes. A path is its leaf node, then the vector of nodes; each
 * node is its encryption key, then its vector of HPKE ciphertexts. Reads mirror the writes and
 * stop at the first failing field.
 */
#include "mls/wire/update_path.h"

namespace vesk_crypto::mls {

void write(TlsWriter& writer, const UpdatePathNode& node) {
  writer.write_opaque(node.encryption_key);
  write_vector(writer, node.encrypted_path_secret);
}

bool read(TlsReader& reader, UpdatePathNode& node) {
  return reader.read_opaque(node.encryption_key) && read_vector(reader, node.encrypted_path_secret);
}

void write(TlsWriter& writer, const UpdatePath& path) {
  write(writer, path.leaf_node);
  write_vector(writer, path.nodes);
}

bool read(TlsReader& reader, UpdatePath& path) {
  return read(reader, path.leaf_node) && read_vector(reader, path.nodes);
}

}  // namespace vesk_crypto::mls
