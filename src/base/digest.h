// SHA-256 and lowercase hexadecimal.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"

namespace vesk_crypto {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(ByteView data);

// Two lowercase hexadecimal digits per byte, most significant digit first;
// empty input gives an empty text. The one hexadecimal renderer: digests in
// signing bytes, statements and replies are compared in this form, so
// uppercase digits never match.
std::string to_lower_hex(ByteView bytes);

// Decodes hexadecimal text of either case; nullopt for odd length or other characters.
std::optional<Bytes> from_hex(std::string_view text);

}  // namespace vesk_crypto
