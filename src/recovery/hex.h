// to_hex and append_hex: lowercase hexadecimal rendering, two digits per byte,
// most significant digit first (base/digest.h's to_lower_hex). The digests
// inside the transfer signing bytes and the delivery statement checks are
// compared in this form, so uppercase digits never match.
#pragma once

#include <cstdint>
#include <string>

#include "base/bytes.h"

namespace vesk_crypto::recovery {

// Appends the two lowercase hexadecimal digits of `byte` to `out`.
void append_hex(std::string& out, std::uint8_t byte);

// The lowercase hexadecimal text of `bytes`; empty input gives an empty text.
std::string to_hex(ByteView bytes);

}  // namespace vesk_crypto::recovery
