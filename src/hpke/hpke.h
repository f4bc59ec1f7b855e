// HPKE (RFC 9180) in base mode for the one suite the system uses:
// DHKEM(X25519, HKDF-SHA256) (KEM 0x0020), HKDF-SHA256 (KDF 0x0001),
// AES-128-GCM (AEAD 0x0001). Single-shot seal/open (sequence number 0), the
// encryption context with its export interface; the KEM with DeriveKeyPair
// (section 7.1.3) is in hpke/dhkem.h. Every failure is CryptoError::Invalid.
//
// Encryption to many recipients under one `info` (a Welcome's GroupSecrets
// for each joiner, an update path's secrets) can hash the info once:
// PreparedInfo holds what the key schedule takes from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"
#include "hpke/dhkem.h"

namespace vesk_crypto::hpke {

inline constexpr std::size_t kTagSize = 16;    // Nt
inline constexpr std::size_t kKeySize = 16;    // Nk
inline constexpr std::size_t kNonceSize = 12;  // Nn

// The encryption context of RFC 9180 section 5.2 (key, base_nonce,
// exporter_secret and the sequence number). A sender context only seals and a
// recipient context only opens; the *_at forms take an explicit sequence
// number and change nothing (for known-answer tests and callers that keep the
// sequence themselves).
class Context {
 public:
  Context(SecretBytes key, SecretBytes base_nonce, SecretBytes exporter_secret);

  // ContextS.Seal(aad, pt): seals at the current sequence number, then
  // increments it. CryptoError::Invalid when the sequence number is exhausted
  // or the cipher fails (nothing advances then).
  Result<Bytes> seal(ByteView aad, ByteView plaintext);
  // ContextR.Open(aad, ct): opens at the current sequence number and increments
  // it only on success; a failed open leaves the context as it was.
  Result<SecretBytes> open(ByteView aad, ByteView ciphertext);

  Result<Bytes> seal_at(std::uint64_t sequence_number, ByteView aad, ByteView plaintext) const;
  Result<SecretBytes> open_at(std::uint64_t sequence_number, ByteView aad, ByteView ciphertext) const;

  // Context.Export(exporter_context, L) = LabeledExpand(exporter_secret, "sec",
  // exporter_context, L); CryptoError::Invalid when L > 255 * Nh.
  Result<SecretBytes> export_secret(ByteView exporter_context, std::size_t length) const;

  // ComputeNonce(seq) = base_nonce XOR I2OSP(seq, Nn)
  SecretBytes compute_nonce(std::uint64_t sequence_number) const;

  std::uint64_t sequence_number() const { return sequence_number_; }
  const SecretBytes& key() const { return key_; }
  const SecretBytes& base_nonce() const { return base_nonce_; }
  const SecretBytes& exporter_secret() const { return exporter_secret_; }

 private:
  SecretBytes key_;
  SecretBytes base_nonce_;
  SecretBytes exporter_secret_;
  std::uint64_t sequence_number_ = 0;
};

// The steps of KeySchedule(mode_base, shared_secret, info, "", ""), exposed so
// that known-answer tests can check each value:
// key_schedule_context = concat(mode, psk_id_hash, info_hash)
Bytes key_schedule_context_base(ByteView info);
// secret = LabeledExtract(shared_secret, "secret", psk) with the empty psk
SecretBytes key_schedule_secret_base(const SecretBytes& shared_secret);

// PreparedInfo: an `info` reduced to key_schedule_context_base(info), once,
// for any number of encryptions under it. Holds nothing secret.
class PreparedInfo {
 public:
  explicit PreparedInfo(ByteView info) : key_schedule_context_(key_schedule_context_base(info)) {}
  const Bytes& key_schedule_context() const { return key_schedule_context_; }

 private:
  Bytes key_schedule_context_;
};

struct SenderSetup {
  Bytes enc;
  Context context;
};

// SetupBaseS(pkR, info) with a fresh ephemeral key, or with a given one.
Result<SenderSetup> setup_base_sender(ByteView recipient_public_key, ByteView info);
Result<SenderSetup> setup_base_sender_with_ephemeral(ByteView recipient_public_key, const KeyPair& ephemeral,
                                                     ByteView info);
// SetupBaseR(enc, skR, info)
Result<Context> setup_base_receiver(ByteView enc, const SecretBytes& recipient_private_key, ByteView info);
// The same for a caller that also holds pkR = pk(skR), which spares one scalar
// multiplication; with a key that is not pk(skR) nothing opens.
Result<Context> setup_base_receiver(ByteView enc, const SecretBytes& recipient_private_key,
                                    ByteView recipient_public_key, ByteView info);

struct Sealed {
  Bytes enc;         // the encapsulated key, 32 bytes
  Bytes ciphertext;  // AEAD ciphertext with its 16-byte tag
};

// SealBase(pkR, info, aad, pt) with a fresh ephemeral key: two scalar
// multiplications (pkE and the shared secret).
Result<Sealed> seal_base(ByteView recipient_public_key, ByteView info, ByteView aad, ByteView plaintext);
// The same under an info prepared once for many encryptions.
Result<Sealed> seal_base(ByteView recipient_public_key, const PreparedInfo& info, ByteView aad, ByteView plaintext);
// The same with a given ephemeral key pair (deterministic; for known-answer tests).
Result<Sealed> seal_base_with_ephemeral(ByteView recipient_public_key, const KeyPair& ephemeral, ByteView info,
                                        ByteView aad, ByteView plaintext);
// OpenBase(enc, skR, info, aad, ct); CryptoError::Invalid when it does not open.
Result<SecretBytes> open_base(ByteView enc, const SecretBytes& recipient_private_key, ByteView info, ByteView aad,
                              ByteView ciphertext);
// The same for a caller that also holds pkR = pk(skR): one scalar
// multiplication instead of two. A key that is not pk(skR) opens nothing
// (CryptoError::Invalid).
Result<SecretBytes> open_base(ByteView enc, const SecretBytes& recipient_private_key, ByteView recipient_public_key,
                              ByteView info, ByteView aad, ByteView ciphertext);

}  // namespace vesk_crypto::hpke
