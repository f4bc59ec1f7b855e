// ParsedJson: one JSON text parsed by the host's rules, read through JsonView
// (json/view.h).
//
// Reading (parse_json): one JSON value, optionally surrounded by white space
// (space, tab, line feed, carriage return) and nothing else; at most 127 nested
// arrays and objects (a 128th level is refused); strings valid UTF-8; when an
// object names a member twice the later value wins. A number written as an
// unsigned integer literal that fits 64 bits stays Unsigned, a negative integer
// literal that fits 64 bits stays Negative, every other number (fraction,
// exponent, "-0", too large) becomes Float. A number too large for a double is
// refused, so a parsed value never holds an infinity or NaN.
//
// Representation: the text is kept as one flat tape (json/document.h), a few
// bytes per byte of text, shared by the copies of a ParsedJson and immutable,
// so it is read without a lock; nothing is built from it when it is read.
// The parser is not recursive.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"
#include "json/view.h"

namespace vesk_crypto::json {

inline constexpr std::size_t kMaxJsonDepth = 127;

class ParsedJson {
 public:
  ParsedJson() = default;  // reads as null

  // The whole text's value; it lives no longer than the last copy of this.
  JsonView view() const;
  operator JsonView() const { return view(); }  // NOLINT: a parsed text reads as its value

 private:
  friend Result<ParsedJson> parse_json(ByteView text);
  friend Result<ParsedJson> parse_json(SecretBytes&& text);
  explicit ParsedJson(std::shared_ptr<const detail::Document> document) : document_(std::move(document)) {}

  std::shared_ptr<const detail::Document> document_;
};

// Parses one whole JSON text by the rules above; CryptoError::Invalid for
// anything else.
Result<ParsedJson> parse_json(ByteView text);
// The same for a text the parsed value takes over (a request line): its long
// strings without escapes are read where they lie in it, not copied, and the
// text is wiped when the last copy is released.
Result<ParsedJson> parse_json(SecretBytes&& text);
inline Result<ParsedJson> parse_json(std::string_view text) { return parse_json(as_bytes(text)); }

}  // namespace vesk_crypto::json
