// UpdatePath (RFC 9420 section 7.6): the committer's new leaf and, for each
// node of its filtered direct path, the node's new public key and the path
// secret encrypted to the node's resolution; the structures and their codecs.
// Creating, merging and processing a path is TreeKEM's (tree/treekem.h).
#pragma once

#include <vector>

#include "base/bytes.h"
#include "mls/wire/codec.h"
#include "mls/wire/leaf_node.h"
#include "mls/wire/types.h"

namespace vesk_crypto::mls {

struct UpdatePathNode {
  Bytes encryption_key;  // HPKEPublicKey
  std::vector<HpkeCiphertext> encrypted_path_secret;
  bool operator==(const UpdatePathNode&) const = default;
};

struct UpdatePath {
  LeafNode leaf_node;
  std::vector<UpdatePathNode> nodes;
  bool operator==(const UpdatePath&) const = default;
};

void write(TlsWriter& writer, const UpdatePathNode& node);
bool read(TlsReader& reader, UpdatePathNode& node);
void write(TlsWriter& writer, const UpdatePath& path);
bool read(TlsReader& reader, UpdatePath& path);

}  // namespace vesk_crypto::mls
