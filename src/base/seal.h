// Sealing: AES-256-GCM under a 32-byte key and caller-given associated data.
// A sealed blob is nonce (12 bytes) || ciphertext || tag (16 bytes), no header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"

namespace vesk_crypto {

inline constexpr std::size_t kSealNonceSize = 12;
inline constexpr std::size_t kSealTagSize = 16;
inline constexpr std::size_t kSealOverhead = kSealNonceSize + kSealTagSize;
inline constexpr std::size_t kMaxSealPlaintext = 0x4000000;                    // 64 MiB
inline constexpr std::size_t kMaxSealedBlob = kMaxSealPlaintext + kSealOverhead;  // 64 MiB + 28

// seal: a new blob, or CryptoError::Invalid for an over-long plaintext or a
// generator or cipher failure. The length test comes first and draws no entropy.
Result<Bytes> seal(const Key32& key, ByteView associated_data, ByteView plaintext);

// open: the plaintext (caller owns and wipes it), or CryptoError::Invalid when the
// blob is out of bounds or does not authenticate under key and associated data.
Result<SecretBytes> open(const Key32& key, ByteView associated_data, ByteView sealed);

// The same two where the bytes are, for large content in the caller's wiping
// buffer. `blob` is a whole blob: seal_in_place takes the plaintext in
// blob[kSealNonceSize, size - kSealTagSize), encrypts it there and writes the
// nonce and tag around it; open_in_place leaves the plaintext there, and on
// any failure overwrites that range with zeros, so no unauthenticated byte
// stays behind. Same bounds and failures as seal and open.
Status seal_in_place(const Key32& key, ByteView associated_data, std::span<std::uint8_t> blob);
Status open_in_place(const Key32& key, ByteView associated_data, std::span<std::uint8_t> blob);

}  // namespace vesk_crypto
