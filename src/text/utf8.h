// utf8: strict UTF-8 (RFC 3629) as every text the two programs read or write
// must be: no overlong forms, no UTF-16 surrogates, nothing above U+10FFFF.
// The JSON lexer checks its strings with it, the identity labels their bytes,
// the dictation its events' texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vesk_text {

using ByteView = std::span<const std::uint8_t>;

// The length (1 to 4) of the well-formed UTF-8 sequence that `bytes` begins
// with, or 0 when it begins with none: a malformed or cut-off sequence, or no
// byte at all.
std::size_t utf8_sequence_length(ByteView bytes);

// The length of the ill-formed part at the start of `bytes` that one U+FFFD
// replaces when text is shown ("substitution of maximal subparts"): the
// longest prefix of a well-formed sequence, or one byte that starts none.
// 0 when `bytes` is empty or begins with a well-formed sequence.
std::size_t utf8_ill_formed_length(ByteView bytes);

// Whether the whole of `bytes` is well-formed UTF-8 (an empty text is).
bool is_valid_utf8(ByteView bytes);
bool is_valid_utf8(std::string_view text);

}  // namespace vesk_text
