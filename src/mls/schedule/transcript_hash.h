// private to src/mls
// transcript_hash.h: the confirmed and interim transcript hashes and the
// confirmation tag of RFC 9420 section 8.2.
//
//   confirmed_transcript_hash_[epoch] =
//       Hash(interim_transcript_hash_[epoch - 1] ||
//            ConfirmedTranscriptHashInput_[epoch]);
//   interim_transcript_hash_[epoch] =
//       Hash(confirmed_transcript_hash_[epoch] ||
//            InterimTranscriptHashInput_[epoch]);
//   confirmation_tag = MAC(confirmation_key, confirmed_transcript_hash)
//
// Both hashes start as the empty string in epoch 0. A commit's confirmed
// transcript hash goes into the new epoch's GroupContext; its confirmation tag
// is then made with the new epoch's confirmation_key.
#pragma once

#include "base/bytes.h"
#include "base/result.h"
#include "mls/wire/framing.h"

namespace vesk_crypto::mls {

// The encoded ConfirmedTranscriptHashInput { wire_format, content, signature }
// of a commit. CryptoError::Invalid for content other than a commit.
Result<Bytes> confirmed_transcript_hash_input(const AuthenticatedContent& commit);

// Hash(interim_transcript_hash_before || ConfirmedTranscriptHashInput).
// CryptoError::Invalid for content other than a commit.
Result<Bytes> next_confirmed_transcript_hash(ByteView interim_transcript_hash_before,
                                             const AuthenticatedContent& commit);

// Hash(confirmed_transcript_hash || InterimTranscriptHashInput { confirmation_tag }).
Result<Bytes> next_interim_transcript_hash(ByteView confirmed_transcript_hash, ByteView confirmation_tag);

// MAC(confirmation_key, confirmed_transcript_hash).
Bytes make_confirmation_tag(ByteView confirmation_key, ByteView confirmed_transcript_hash);

// Compares a received confirmation tag with the expected one in constant time.
// CryptoError::Invalid when they differ.
Status verify_confirmation_tag(ByteView confirmation_key, ByteView confirmed_transcript_hash,
                               ByteView confirmation_tag);

}  // namespace vesk_crypto::mls
