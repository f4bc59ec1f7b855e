/*
 * Reads typed members of a parsed request. Each reader looks the member up and refuses a wrong
 * kind with CryptoError::Invalid. String members go to the base64 decoders, which apply the byte
 * limit. Small helpers for UUID text, SHA-256 hex and base64 JSON strings sit alongside.
 */
#include "bin/desktop/request/field_readers.h"

#include <optional>
#include <span>

#include "base/base64.h"
#include "base/digest.h"

namespace vesk_crypto::host {

Result<std::string> string_field(JsonView value, std::string_view name) {
  const std::optional<std::string_view> text = value.member(name).string();
  if (!text) return CryptoError::Invalid;
  return std::string(*text);
}

Result<std::uint64_t> u64_field(JsonView value, std::string_view name) {
  // Only an unsigned integer literal stays Unsigned when parsed: fractions,
  // exponents and signs give other kinds.
  const std::optional<std::uint64_t> number = value.member(name).unsigned_integer();
  // Only the 53-bit bound is added here: 9007199254740992 (2^53) fits a uint64_t but is refused.
  if (!number || *number > kMaxSafeInteger) return CryptoError::Invalid;
  return *number;
}

Result<SecretBytes> base64_field(JsonView value, std::string_view name, std::size_t limit) {
  const std::optional<std::string_view> text = value.member(name).string();
  if (!text) return CryptoError::Invalid;
  return decode_secret_base64(*text, limit);
}

Result<SecretBytes> content_base64_field(JsonView value, std::string_view name, std::size_t limit,
                                         std::size_t before, std::size_t after) {
  const std::optional<std::string_view> text = value.member(name).string();
  if (!text) return CryptoError::Invalid;
  // The decoded length is known, and over-limit text refused, before any buffer is made. For
  // example, with before 12, a text decoding to 3 bytes and after 16, the buffer is 31 bytes with
  // the content at offsets 12 to 14.
  VESK_ASSIGN_OR_RETURN(const std::size_t size, bounded_base64_size(*text, limit));
  SecretBytes buffer(before + size + after);
  VESK_TRY(decode_public_base64_into(*text, std::span<std::uint8_t>(buffer.data() + before, size)));
  return buffer;
}

Result<Bytes> public_base64_field(JsonView value, std::string_view name, std::size_t limit) {
  const std::optional<std::string_view> text = value.member(name).string();
  if (!text) return CryptoError::Invalid;
  return decode_public_base64(*text, limit);
}

bool is_lowercase_uuid(std::string_view text) {
  // The hyphens at 8, 13, 18 and 23 give the 8-4-4-4-12 grouping. Uppercase hex is refused, so two
  // spellings of one UUID cannot both pass.
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

std::string sha256_hex(ByteView bytes) {
  const Sha256Digest digest = sha256(bytes);
  return to_lower_hex(digest);
}

// escape_free is used because base64 text holds no character that JSON escapes.
JsonValue base64_value(ByteView bytes) { return JsonValue::escape_free(base64_encode(bytes)); }

JsonValue public_base64_value(ByteView bytes) { return JsonValue::escape_free(base64_encode_public(bytes)); }

bool json_equal(JsonView a, JsonView b) { return json::equal_values(a, b); }

}  // namespace vesk_crypto::host
