// Key schedule of RFC 9420 section 8: from the previous epoch's init_secret,
// the commit_secret, the psk_secret and the new GroupContext to the joiner
// secret, the welcome secret and every secret of the new epoch; the joiner's
// path from a joiner_secret; the welcome key and nonce of section 12.4.3.1;
// the external key pair; MLS-Exporter; and the psk_secret of section 8.4.
//
// Every value here is a secret (SecretBytes). Every function fails only with
// CryptoError::Invalid, for inputs of the wrong size or a GroupContext that
// does not encode.
#pragma once

#include <cstddef>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"
#include "hpke/hpke.h"
#include "mls/wire/types.h"

namespace vesk_crypto::mls {

// The secrets derived from one epoch's epoch_secret (section 8, "Epoch-Derived
// Secrets"), and init_secret_[n], the input of the next epoch. The epoch
// secret itself is not kept: nothing needs it once these are derived.
struct EpochSecrets {
  SecretBytes sender_data_secret;   // "sender data"
  SecretBytes encryption_secret;    // "encryption": the root of the secret tree
  SecretBytes exporter_secret;      // "exporter"
  SecretBytes external_secret;      // "external"
  SecretBytes confirmation_key;     // "confirm"
  SecretBytes membership_key;       // "membership"
  SecretBytes resumption_psk;       // "resumption"
  SecretBytes epoch_authenticator;  // "authentication"
  SecretBytes init_secret;          // "init": init_secret_[n]
};

// What one epoch change yields: the joiner_secret (sent to new members in
// GroupSecrets), the welcome_secret (encrypts the Welcome's GroupInfo) and the
// secrets of the new epoch.
struct EpochKeySchedule {
  SecretBytes joiner_secret;
  SecretBytes welcome_secret;
  EpochSecrets epoch;
};

// An AEAD key and nonce (AES-128-GCM: 16 and 12 bytes).
struct AeadKeyNonce {
  SecretBytes key;
  SecretBytes nonce;
};

// Nh zero bytes: the psk_secret of an epoch without PSKs and the
// commit_secret of a commit without an update path.
SecretBytes zero_secret();

// One PSK of a commit: the TLS encoding of its PreSharedKeyID and the PSK value.
struct PskInput {
  Bytes encoded_psk_id;
  SecretBytes psk;
};

// psk_secret over the PSKs in commit order (section 8.4); zero_secret() for none.
// CryptoError::Invalid for more than 65,535 PSKs (PSKLabel's count is a uint16).
Result<SecretBytes> compute_psk_secret(const std::vector<PskInput>& psks);

// welcome_secret = DeriveSecret(KDF.Extract(joiner_secret, psk_secret), "welcome")
Result<SecretBytes> derive_welcome_secret(ByteView joiner_secret, ByteView psk_secret);

// welcome_nonce = ExpandWithLabel(welcome_secret, "nonce", "", AEAD.Nn)
// welcome_key = ExpandWithLabel(welcome_secret, "key", "", AEAD.Nk)
Result<AeadKeyNonce> derive_welcome_key(ByteView welcome_secret);

// The epoch's secrets from joiner_secret, psk_secret and GroupContext_[n]:
// epoch_secret = ExpandWithLabel(KDF.Extract(joiner_secret, psk_secret), "epoch",
// GroupContext_[n], KDF.Nh), then every DeriveSecret of it. This is the path of
// a member who joins by Welcome.
Result<EpochSecrets> derive_epoch_secrets(ByteView joiner_secret, ByteView psk_secret, const GroupContext& context);

// The secrets derived from a given epoch_secret (every DeriveSecret above).
Result<EpochSecrets> derive_from_epoch_secret(ByteView epoch_secret);

// The whole schedule of a commit, for its sender and for members processing it.
Result<EpochKeySchedule> advance_key_schedule(ByteView init_secret, ByteView commit_secret, ByteView psk_secret,
                                              const GroupContext& context);

// The secrets of a new group's epoch 0, whose epoch_secret is a fresh random
// value of KDF.Nh bytes (section 11).
Result<EpochSecrets> create_first_epoch_secrets();

// external_priv, external_pub = KEM.DeriveKeyPair(external_secret)
Result<hpke::KeyPair> derive_external_key_pair(ByteView external_secret);

// MLS-Exporter(Label, Context, Length) =
//   ExpandWithLabel(DeriveSecret(exporter_secret, Label), "exported", Hash(Context), Length)
Result<SecretBytes> mls_exporter(ByteView exporter_secret, ByteView label, ByteView context, std::size_t length);

// Storage form of EpochSecrets: the nine secrets in field order, each as an
// opaque<V>. Decoding refuses trailing bytes and any secret other than Nh
// bytes, except encryption_secret, which may be empty once the secret tree
// has taken it over.
Result<SecretBytes> encode_epoch_secrets(const EpochSecrets& secrets);
Result<EpochSecrets> decode_epoch_secrets(ByteView encoded);

}  // namespace vesk_crypto::mls
