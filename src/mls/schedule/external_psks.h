// private to src/mls
// ExternalPsks: the external pre-shared keys (RFC 9420 section 8.4) that a
// caller lends to joining a group (process_welcome) or to processing a commit
// (Group::process), found by psk_id. Nothing keeps them: the caller passes
// them to each call that may need them. Empty by default, and the product
// passes none, so a Welcome or commit that names a PSK fails there.
//
// Resumption PSKs are never available: the layer keeps no past epochs, so a
// Welcome or commit that names one fails whatever the caller passes.
#pragma once

#include <map>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"
#include "mls/wire/messages.h"

namespace vesk_crypto::mls {

class ExternalPsks {
 public:
  ExternalPsks() = default;

  // Adds the PSK named `psk_id`, replacing any earlier one of that name.
  void set(ByteView psk_id, SecretBytes psk);
  // The PSK named `psk_id`, or nullptr.
  const SecretBytes* find(ByteView psk_id) const;
  bool empty() const { return psks_.empty(); }

 private:
  std::map<Bytes, SecretBytes> psks_;
};

// psk_secret over `ids` in their order (section 8.4: each PSK with its index
// and the count), zero_secret() for none. CryptoError::Invalid when an id is
// a resumption PSK or names an external PSK that `psks` does not hold.
Result<SecretBytes> resolve_psk_secret(const std::vector<PreSharedKeyID>& ids, const ExternalPsks& psks);

}  // namespace vesk_crypto::mls
