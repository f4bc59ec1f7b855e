// member_file.h: one MLS member's whole state in a file, so that the interop
// driver can perform one step per invocation: its identity, its signature
// public key, the id of the group it is in (if any) and every entry of its
// KeyValueStore (the signer, key package private keys, group entries).
//
// Layout (TLS presentation language):
//   struct {
//     opaque magic<V> = "vesk-interop-member/1";
//     opaque identity<V>;
//     opaque signature_public_key<V>;
//     optional<opaque group_id<V>>;
//     struct { opaque key<V>; opaque value<V>; } entries<V>;
//   } MemberFile;
//
// The file holds private keys: it is written with mode 0600 through a
// temporary file that is renamed over the old one, so a failed write leaves
// the previous state.
#pragma once

#include <optional>
#include <string>

#include "base/bytes.h"
#include "base/result.h"
#include "mls/group/key_value_store.h"

namespace vesk_interop {

using vesk_crypto::Bytes;
using vesk_crypto::Result;
using vesk_crypto::Status;

struct Member {
  Bytes identity;
  Bytes signature_public_key;
  std::optional<Bytes> group_id;
  vesk_crypto::mls::KeyValueStore store;
};

// CryptoError::Unavailable when the file cannot be read, CryptoError::Invalid
// when it does not decode.
Status load_member(const std::string& path, Member& member);
// CryptoError::Unavailable when the file cannot be written.
Status save_member(const std::string& path, const Member& member);

}  // namespace vesk_interop
