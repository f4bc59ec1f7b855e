#include "json/parsed.h"

#include <charconv>
#include <cmath>
#include <system_error>
#include <vector>

#include "json/document.h"
#include "json/lexer.h"
#include "json/value_walk.h"

namespace vesk_crypto::json {

namespace {

using detail::Document;
using detail::Tag;

// Decimal exponent of the first non-zero digit of a JSON number literal that
// the double conversion found out of range: positive means too large, zero or
// negative means too small. The literal is known to match the JSON grammar.
bool literal_overflows(std::string_view literal) {
  std::size_t i = literal.front() == '-' ? 1 : 0;
  const std::size_t integer_start = i;
  while (i < literal.size() && literal[i] >= '0' && literal[i] <= '9') ++i;
  const std::size_t integer_digits = i - integer_start;
  std::int64_t leading = 0;  // exponent of the first non-zero digit, before the 'e'
  if (!(integer_digits == 1 && literal[integer_start] == '0')) {
    leading = static_cast<std::int64_t>(integer_digits) - 1;
  } else {
    leading = -1;
    if (i < literal.size() && literal[i] == '.') {
      ++i;
      while (i < literal.size() && literal[i] == '0') {
        --leading;
        ++i;
      }
    }
  }
  const std::size_t e = literal.find_first_of("eE");
  std::int64_t exponent = 0;
  if (e != std::string_view::npos) {
    std::size_t j = e + 1;
    const bool negative = literal[j] == '-';
    if (literal[j] == '-' || literal[j] == '+') ++j;
    for (; j < literal.size(); ++j) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (literal[j] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return leading + exponent > 0;
}

// The double a Float literal stands for; false when it is beyond the range of
// a double. A literal too small for a double becomes zero of its sign.
bool float_from_literal(std::string_view literal, double& out) {
  const auto result = std::from_chars(literal.data(), literal.data() + literal.size(), out);
  if (result.ec == std::errc() && result.ptr == literal.data() + literal.size()) return std::isfinite(out);
  if (result.ec != std::errc::result_out_of_range) return false;
  if (literal_overflows(literal)) return false;
  out = literal.front() == '-' ? -0.0 : 0.0;
  return true;
}

// Builds the tape of a parsed text as walk_value reports it.
class TapeBuilder {
 public:
  explicit TapeBuilder(Document& document) : document_(document), source_(document.source()) {}

  bool begin_object() {
    open_.push_back(document_.open(Tag::Object));
    return true;
  }
  bool begin_array() {
    open_.push_back(document_.open(Tag::Array));
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string_view name) {
    string(name);
    return true;
  }
  bool scalar(const Token& token) {
    switch (token.kind) {
      case TokenKind::String:
        string(token.text);
        return true;
      case TokenKind::True:
        document_.push_bool(true);
        return true;
      case TokenKind::False:
        document_.push_bool(false);
        return true;
      case TokenKind::Null:
        document_.push_null();
        return true;
      case TokenKind::Number:
        switch (token.number_kind) {
          case NumberKind::Unsigned:
            document_.push_unsigned(token.unsigned_value);
            return true;
          case NumberKind::Negative:
            document_.push_negative(token.negative_value);
            return true;
          case NumberKind::Float: {
            double value = 0;
            if (!float_from_literal(token.text, value)) return false;
            document_.push_float(value);
            return true;
          }
        }
        return false;
      default:
        return false;
    }
  }

 private:
  bool close() {
    document_.close(open_.back());
    open_.pop_back();
    return true;
  }

  // A string without escapes is a view into the text itself; in a text the
  // document holds, a long one stays there instead of being copied.
  void string(std::string_view text) {
    constexpr std::size_t kLeftInText = 16;
    const auto* begin = reinterpret_cast<const std::uint8_t*>(text.data());
    if (text.size() >= kLeftInText && !source_.empty() && begin >= source_.data() &&
        begin + text.size() <= source_.data() + source_.size()) {
      document_.push_source_string(static_cast<std::size_t>(begin - source_.data()), text.size());
    } else {
      document_.push_string(text);
    }
  }

  Document& document_;
  const ByteView source_;
  std::vector<std::size_t> open_;  // indices of the open containers
};

// Parses `text` into `document`.
bool parse_into(Document& document, ByteView text) {
  Lexer lexer(text);
  Token token;
  if (!lexer.next(token)) return false;
  TapeBuilder builder(document);
  if (!walk_value(lexer, token, builder, kMaxJsonDepth)) return false;
  // Only white space may follow the value.
  return lexer.next(token) && token.kind == TokenKind::End;
}

}  // namespace

JsonView ParsedJson::view() const { return document_ ? JsonView(document_.get(), 0) : JsonView(); }

Result<ParsedJson> parse_json(ByteView text) {
  // Every value takes at most as many tape words as it takes bytes of text.
  auto document = std::make_shared<Document>(text.size());
  if (!parse_into(*document, text)) return CryptoError::Invalid;
  return ParsedJson(std::move(document));
}

Result<ParsedJson> parse_json(SecretBytes&& text) {
  const std::size_t size = text.size();
  auto document = std::make_shared<Document>(size, std::move(text));
  if (!parse_into(*document, document->source())) return CryptoError::Invalid;
  return ParsedJson(std::move(document));
}

}  // namespace vesk_crypto::json
