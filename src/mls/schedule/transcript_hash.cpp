// transcript_hash.cpp: transcript hash updates and the confirmation tag.
#include "mls/schedule/transcript_hash.h"

#include <utility>

#include "mls/crypto/crypto.h"

namespace vesk_crypto::mls {

// struct {
//     WireFormat wire_format;
//     FramedContent content; /* with content_type == commit */
//     opaque signature<V>;
// } ConfirmedTranscriptHashInput;
Result<Bytes> confirmed_transcript_hash_input(const AuthenticatedContent& commit) {
  // Only commits have a confirmed transcript hash input. Any other content type is refused before
  // anything is written.
  if (commit.content.content_type() != ContentType::Commit) return CryptoError::Invalid;
  TlsWriter writer;
  writer.write_u16(static_cast<std::uint16_t>(commit.wire_format));
  write(writer, commit.content);
  writer.write_opaque(commit.auth.signature);
  return std::move(writer).finish();
}

Result<Bytes> next_confirmed_transcript_hash(ByteView interim_transcript_hash_before,
                                             const AuthenticatedContent& commit) {
  VESK_ASSIGN_OR_RETURN(Bytes input, confirmed_transcript_hash_input(commit));
  // The previous interim hash is prepended raw, with no length prefix, to the encoded input before
  // hashing.
  Bytes data = to_bytes(interim_transcript_hash_before);
  append(data, input);
  return hash(data);
}

// struct {
//     MAC confirmation_tag;
// } InterimTranscriptHashInput;
Result<Bytes> next_interim_transcript_hash(ByteView confirmed_transcript_hash, ByteView confirmation_tag) {
  TlsWriter writer;
  // The confirmed hash goes in raw, while the tag is written as opaque<V> with a length prefix, as
  // InterimTranscriptHashInput encodes it.
  writer.write_raw(confirmed_transcript_hash);
  writer.write_opaque(confirmation_tag);
  VESK_ASSIGN_OR_RETURN(Bytes data, std::move(writer).finish());
  return hash(data);
}

Bytes make_confirmation_tag(ByteView confirmation_key, ByteView confirmed_transcript_hash) {
  return mac(confirmation_key, confirmed_transcript_hash);
}

Status verify_confirmation_tag(ByteView confirmation_key, ByteView confirmed_transcript_hash,
                               ByteView confirmation_tag) {
  const Bytes expected = make_confirmation_tag(confirmation_key, confirmed_transcript_hash);
  // Sizes are compared first, so a tag of the wrong length is refused and the constant-time
  // comparison only sees equal-length inputs.
  if (expected.size() != confirmation_tag.size() || !equal_constant_time(expected, confirmation_tag)) {
    return CryptoError::Invalid;
  }
  return ok_status();
}

}  // namespace vesk_crypto::mls
