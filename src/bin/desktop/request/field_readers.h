// Request-field readers: how every method and messaging operation reads the
// members of a request line or of its "payload". A member counts as absent
// also when the value it is looked up in is not an object. Every failure is
// CryptoError::Invalid.
//
// A boolean member is read in place by its user: JSON true or false gives its
// value, anything else (absent, null, a string, a number) counts as false.
//
// Every reader takes a JsonView: the request's values are read where the
// parsed line holds them, and a view lives no longer than that line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"
#include "json/value.h"
#include "json/view.h"

namespace vesk_crypto::host {

using json::JsonValue;
using json::JsonView;

// string_field: a copy of a JSON string member (empty allowed, no length limit).
Result<std::string> string_field(JsonView value, std::string_view name);

// u64_field: a number written as an unsigned integer literal below 2^53, that
// is at most 9,007,199,254,740,991. A fraction, exponent, sign, larger value
// or any other kind fails.
inline constexpr std::uint64_t kMaxSafeInteger = (std::uint64_t{1} << 53) - 1;
Result<std::uint64_t> u64_field(JsonView value, std::string_view name);

// base64_field: a JSON string member decoded by decode_secret_base64
// (base/base64.h) with the same limit: 0 to `limit` bytes, in a secret buffer
// (the value may be a key).
Result<SecretBytes> base64_field(JsonView value, std::string_view name, std::size_t limit);

// content_base64_field: the same member decoded by the table decoder (the
// content is not a key) straight into a wiping buffer, at offset `before`
// and followed by `after` zero bytes: room for what is written around the
// content where it lies (a nonce and a tag). Refuses exactly what
// base64_field refuses.
Result<SecretBytes> content_base64_field(JsonView value, std::string_view name, std::size_t limit,
                                         std::size_t before, std::size_t after);

// public_base64_field: the same for values that are not secret (ids,
// credentials, public keys, signatures, statements, messages), decoded by
// decode_public_base64 into an ordinary buffer; it refuses exactly the texts
// base64_field refuses. Keys, seeds and unlock codes go through base64_field.
Result<Bytes> public_base64_field(JsonView value, std::string_view name, std::size_t limit);

// is_lowercase_uuid: exactly 36 bytes, '-' at offsets 8, 13, 18 and 23, every
// other byte one of 0-9 and a-f.
bool is_lowercase_uuid(std::string_view text);

// sha256_hex: the SHA-256 digest of `bytes` as 64 lowercase hexadecimal digits.
std::string sha256_hex(ByteView bytes);

// base64_value: a JSON string holding the padded standard base64 of `bytes`;
// public_base64_value the same text for public bytes (commits, ciphertexts,
// signatures, key packages), by the faster table encoder.
JsonValue base64_value(ByteView bytes);
JsonValue public_base64_value(ByteView bytes);

// json_equal: same kind and equal content (json::equal_values): 1 and 1.0
// differ; strings compare bytes; arrays pairwise; objects by the same member
// names with pairwise equal values; null equals null.
bool json_equal(JsonView a, JsonView b);

}  // namespace vesk_crypto::host
