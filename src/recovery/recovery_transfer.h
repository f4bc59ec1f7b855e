// Recovery transfers: the bytes that bind an approved recovery action to one
// re-encrypted history archive, and their signing and verification.
//
// Transfer signing bytes, with no separators but the NUL bytes shown:
//   "vesk/recovery-transfer/v1" NUL action NUL archive_id NUL source_digest
//   NUL lowercase-hex(SHA-256(blob))
// The action must pass check_action and be "approved"; the archive id is 1 to
// 128 bytes without NUL; the source digest is 64 characters of 0-9 a-f
// (uppercase refused); the blob, the new envelope's JSON text, is 1 to
// 2,097,152 bytes. Every failure here is CryptoError::Invalid.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/limits.h"
#include "base/result.h"
#include "base/secret.h"
#include "records/identity_pin.h"

namespace vesk_crypto::recovery {

inline constexpr std::size_t kMaxArchiveId = 128;
inline constexpr std::size_t kDigestHexLength = 64;
inline constexpr std::size_t kMaxTransferBlob = kMaxBlob;

// The transfer signing bytes, or CryptoError::Invalid when an input is refused.
Result<Bytes> transfer_bytes(ByteView action, std::string_view archive_id, std::string_view source_digest,
                             ByteView blob);

// The signing core of RecoveryVault::sign_transfer: the 64-byte signature over
// the transfer bytes made with the signer's Ed25519 seed.
Result<Bytes> sign_transfer(const SecretBytes& signing_seed, ByteView action, std::string_view archive_id,
                            std::string_view source_digest, ByteView blob);

// Builds the transfer bytes and verifies the signature over them with the
// signer's signing key (strict Ed25519).
Status verify_transfer(const IdentityPin& signer, ByteView action, std::string_view archive_id,
                       std::string_view source_digest, ByteView blob, ByteView signature);

// The host's entry point: verify_transfer over arguments it hands over.
Status verify_recovery_transfer(IdentityPin signer, Bytes action, std::string archive_id, std::string source_digest,
                                Bytes blob, Bytes signature);

}  // namespace vesk_crypto::recovery
