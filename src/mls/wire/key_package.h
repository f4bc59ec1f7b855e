// KeyPackage (RFC 9420 section 10): the structure, its codec and the
// KeyPackageTBS encoding. Creating our own packages, their checks (section
// 10.1) and KeyPackageRef are group/key_package_rules.h's.
#pragma once

#include <cstdint>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "mls/wire/codec.h"
#include "mls/wire/leaf_node.h"
#include "mls/wire/types.h"

namespace vesk_crypto::mls {

struct KeyPackage {
  std::uint16_t version = kProtocolVersionMls10;
  std::uint16_t cipher_suite = kCipherSuite;
  Bytes init_key;  // HPKEPublicKey
  LeafNode leaf_node;
  std::vector<Extension> extensions;
  Bytes signature;
  bool operator==(const KeyPackage&) const = default;
};

void write(TlsWriter& writer, const KeyPackage& key_package);
bool read(TlsReader& reader, KeyPackage& key_package);

// The KeyPackageTBS encoding: every field but the signature.
Result<Bytes> key_package_tbs(const KeyPackage& key_package);

}  // namespace vesk_crypto::mls
