// Canonical padded standard base64 (RFC 4648 section 4). Two decoders of the
// same shape accept exactly the same texts: decode_secret_base64, through
// libsodium's constant-time codec with the alphabet checked here (the codec
// alone reads some bytes outside the alphabet as data), for secrets (keys,
// seeds, unlock codes); and decode_public_base64, a table decoder whose time
// depends on the text, for public values (ids, public keys, signatures,
// messages), with decode_public_base64_into writing in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"

namespace vesk_crypto {

// Padded standard base64 of `bytes`, through libsodium's constant-time codec
// (for secrets).
std::string base64_encode(ByteView bytes);

// The same text, by a table encoder whose time depends on the bytes: for
// public values (ids, public keys, signatures, messages). `base64_encode_into`
// writes it at `out` (base64_length(bytes.size()) characters, no NUL).
std::string base64_encode_public(ByteView bytes);
void base64_encode_into(ByteView bytes, char* out);

// Base64 length of `size` bytes: 4 * ceil(size / 3).
constexpr std::size_t base64_length(std::size_t size) { return (size + 2) / 3 * 4; }

// The decoders accept canonical padded standard base64 only: the standard
// alphabet, then zero to two '=' so that the length is a multiple of four, no
// white space, unused low bits of the last character zero; that is, the text
// is exactly the padded encoding of the bytes it decodes to. The empty text
// gives no bytes. A text longer than base64_length(limit) is refused before
// any decoding, and so is one that decodes to more than `limit` bytes.
// Every refusal is CryptoError::Invalid.

// A limit that bounds nothing: only the text's own length bounds the bytes.
inline constexpr std::size_t kNoBase64Limit = std::numeric_limits<std::size_t>::max();

// The decoding in a secret buffer, by the constant-time codec: keys arrive
// this way.
Result<SecretBytes> decode_secret_base64(std::string_view text, std::size_t limit);

// The same texts, by the table decoder, into an ordinary buffer.
Result<Bytes> decode_public_base64(std::string_view text, std::size_t limit);

// The number of bytes a text decodes to (three per four characters, less one
// per '='), refused as above when the text is longer than
// base64_length(limit) or that number is over `limit`. Nothing else of the
// text is checked: the size of the buffer a caller decodes into in place.
Result<std::size_t> bounded_base64_size(std::string_view text, std::size_t limit);

// The table decoding written into `out`, which a caller sized by
// bounded_base64_size: for content that is not a key but is kept in the
// caller's wiping buffer (attachments), decoded where it will be used.
// Refuses every text decode_public_base64 refuses, and an `out` of another
// size; `out` may then hold part of the decoding, which the caller discards.
Status decode_public_base64_into(std::string_view text, std::span<std::uint8_t> out);

}  // namespace vesk_crypto
