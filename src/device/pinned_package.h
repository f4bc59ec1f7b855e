// PinnedPackage: one member to add to a group (Device::reconfigure): a key
// package together with the credential content and signature public key that
// its leaf must carry. Built by the host from a request and passed through the
// device database unchanged. All three fields are public.
#pragma once

#include "base/bytes.h"

namespace vesk_crypto {

struct PinnedPackage {
  Bytes key_package;  // TLS encoding of one KeyPackage (RFC 9420 section 10)
  Bytes credential;   // the credential content the package's leaf must carry
  Bytes signing_key;  // the signature public key the package's leaf must carry
};

}  // namespace vesk_crypto
