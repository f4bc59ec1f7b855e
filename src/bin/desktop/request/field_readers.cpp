#include "bin/desktop/request/field_readers.h"

#include <limits>
#include <optional>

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
  if (!number || *number > kMaxSafeInteger) return CryptoError::Invalid;
  return *number;
}

Result<SecretBytes> base64_field(JsonView value, std::string_view name, std::size_t limit) {
  const std::optional<std::string_view> text = value.member(name).string();
  if (!text) return CryptoError::Invalid;
  return decode_secret_base64(*text, limit);
}

namespace {

// The text length bound, which comes before any decoding.
bool too_long_for(std::string_view text, std::size_t limit) {
  constexpr std::size_t kLargestLimit = std::numeric_limits<std::size_t>::max() / 4 * 3 - 2;
  return limit <= kLargestLimit && text.size() > base64_length(limit);
}

}  // namespace

Result<SecretBytes> decode_secret_base64(std::string_view text, std::size_t limit) {
  if (too_long_for(text, limit)) return CryptoError::Invalid;
  SecretBytes bytes;
  if (!base64_decode_canonical(text, bytes)) return CryptoError::Invalid;
  if (bytes.size() > limit) return CryptoError::Invalid;
  return bytes;
}

Result<SecretBytes> content_base64_field(JsonView value, std::string_view name, std::size_t limit,
                                         std::size_t before, std::size_t after) {
  const std::optional<std::string_view> text = value.member(name).string();
  if (!text || too_long_for(*text, limit)) return CryptoError::Invalid;
  const std::size_t size = base64_decoded_size(*text);
  if (size > limit) return CryptoError::Invalid;
  SecretBytes buffer(before + size + after);
  if (!base64_decode_public_into(*text, buffer.data() + before)) return CryptoError::Invalid;
  return buffer;
}

Result<Bytes> public_base64_field(JsonView value, std::string_view name, std::size_t limit) {
  const std::optional<std::string_view> text = value.member(name).string();
  if (!text) return CryptoError::Invalid;
  return decode_public_base64(*text, limit);
}

Result<Bytes> decode_public_base64(std::string_view text, std::size_t limit) {
  if (too_long_for(text, limit)) return CryptoError::Invalid;
  Bytes bytes;
  if (!base64_decode_public(text, bytes)) return CryptoError::Invalid;
  if (bytes.size() > limit) return CryptoError::Invalid;
  return bytes;
}

bool is_lowercase_uuid(std::string_view text) {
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

JsonValue base64_value(ByteView bytes) { return JsonValue::escape_free(base64_encode(bytes)); }

JsonValue public_base64_value(ByteView bytes) { return JsonValue::escape_free(base64_encode_public(bytes)); }

bool json_equal(JsonView a, JsonView b) { return json::equal_values(a, b); }

}  // namespace vesk_crypto::host
