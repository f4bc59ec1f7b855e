// Canonical padded standard base64 (RFC 4648 section 4). Two decoders accept
// exactly the same texts: base64_decode_canonical, through libsodium's
// constant-time codec with the alphabet checked here (the codec alone reads
// some bytes outside the alphabet as data), for secrets (keys, seeds, unlock
// codes); and base64_decode_public, a table decoder whose time depends on the
// text, for public values (ids, public keys, signatures, messages).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"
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

// Decodes canonical padded standard base64: only the standard alphabet, then
// zero to two '=' so that the length is a multiple of four, no white space,
// unused low bits of the last character zero; that is, the text is exactly the
// padded encoding of the bytes it decodes to. The empty text gives no bytes.
// Returns false for anything else (`out` is then empty). The output is a secret buffer because keys
// arrive this way; callers with public data copy it out.
bool base64_decode_canonical(std::string_view text, SecretBytes& out);

// The same decoding for values that are not secret: accepts and refuses
// exactly the texts base64_decode_canonical does, but branches on the text
// and writes into an ordinary buffer.
bool base64_decode_public(std::string_view text, Bytes& out);

// The number of bytes a canonical text decodes to: three per four
// characters, less one per '='. Nothing else of the text is checked.
std::size_t base64_decoded_size(std::string_view text);

// base64_decode_public's decoding written at `out`, which has room for
// base64_decoded_size(text) bytes: for content that is not a key but is kept
// in the caller's wiping buffer (attachments), decoded where it will be used.
// False for every text base64_decode_public refuses; `out` may then hold
// part of the decoding, which the caller discards.
bool base64_decode_public_into(std::string_view text, std::uint8_t* out);

}  // namespace vesk_crypto
