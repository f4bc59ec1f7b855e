#include "json/value.h"

#include <cassert>
#include <charconv>
#include <cmath>
#include <system_error>

#include "json/document.h"
#include "json/lexer.h"
#include "json/value_walk.h"
#include "json/view_access.h"
#include "text/json_escape.h"

namespace vesk_crypto::json {

namespace {

using detail::Document;
using detail::Parsed;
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

JsonValue::JsonValue(JsonView view) {
  switch (view.kind()) {
    case Kind::Null:
      return;
    case Kind::Boolean:
      data_ = *view.boolean();
      return;
    case Kind::Unsigned:
      data_ = *view.unsigned_integer();
      return;
    case Kind::Negative:
      data_ = *view.negative_integer();
      return;
    case Kind::Float:
      data_ = *view.float_number();
      return;
    case Kind::String:
      data_ = detail::WipedString(std::string(*view.string()));
      return;
    case Kind::Array: {
      Array items;
      for (const JsonView item : view.elements()) items.emplace_back(item);
      data_ = std::move(items);
      return;
    }
    case Kind::Object: {
      Object members;
      for (const JsonMember& member : view.members()) members.emplace(std::string(member.name), JsonValue(member.value));
      data_ = detail::Box<Object>(std::move(members));
      return;
    }
  }
}

JsonValue JsonValue::unsigned_number(std::uint64_t value) {
  JsonValue result;
  result.data_ = value;
  return result;
}

JsonValue JsonValue::signed_number(std::int64_t value) {
  if (value >= 0) return unsigned_number(static_cast<std::uint64_t>(value));
  JsonValue result;
  result.data_ = value;
  return result;
}

JsonValue JsonValue::float_number(double value) {
  JsonValue result;
  result.data_ = value;
  return result;
}

JsonValue JsonValue::escape_free(std::string text) {
  // Checked where it costs nothing in the product: the writer trusts the mark.
  assert(vesk_text::escape_free_run(text) == text.size());
  JsonValue result;
  result.data_ = detail::WipedString(std::move(text), true);
  return result;
}

JsonValue::Kind JsonValue::parsed_kind() const {
  const Parsed& parsed = std::get<Parsed>(data_);
  return detail::kind_of(parsed.document->tag(parsed.index));
}

JsonValue::Array JsonValue::elements() const {
  if (const auto* parsed = std::get_if<Parsed>(&data_)) {
    Array items;
    const Document& document = *parsed->document;
    if (document.tag(parsed->index) != Tag::Array) return items;
    const std::size_t end = document.end_of(parsed->index);
    for (std::size_t item = parsed->index + 1; item < end; item = document.after(item)) {
      items.push_back(JsonValue(Parsed{parsed->document, item}));
    }
    return items;
  }
  if (const auto* items = std::get_if<Array>(&data_)) return *items;
  return Array{};
}

void JsonValue::set(std::string name, JsonValue value) {
  if (const auto* parsed = std::get_if<Parsed>(&data_); parsed != nullptr && is_object()) {
    // The members that count, each still a place in the tape.
    const Parsed object = *parsed;
    const Document& document = *object.document;
    Object members;
    for (const std::size_t member : document.member_names_in_order(object.index)) {
      members.emplace(std::string(document.text(member)), JsonValue(Parsed{object.document, document.after(member)}));
    }
    data_ = detail::Box<Object>(std::move(members));
  } else if (!std::holds_alternative<detail::Box<Object>>(data_)) {
    data_ = detail::Box<Object>(Object{});
  }
  std::get<detail::Box<Object>>(data_).get().insert_or_assign(std::move(name), std::move(value));
}

void JsonValue::erase(std::string_view name) {
  if (!is_object()) return;
  if (std::holds_alternative<Parsed>(data_)) set(std::string(name), JsonValue());  // owned members from here
  Object& members = std::get<detail::Box<Object>>(data_).get();
  const auto found = members.find(name);
  if (found != members.end()) members.erase(found);
}

void JsonValue::push_back(JsonValue value) {
  if (std::holds_alternative<Parsed>(data_) && is_array()) {
    data_ = elements();
  } else if (!std::holds_alternative<Array>(data_)) {
    data_ = Array{};
  }
  std::get<Array>(data_).push_back(std::move(value));
}

Result<JsonValue> parse_json(ByteView text) {
  // Every value takes at most as many tape words as it takes bytes of text.
  auto document = std::make_shared<Document>(text.size());
  if (!parse_into(*document, text)) return CryptoError::Invalid;
  return JsonValue(Parsed{std::move(document), 0});
}

Result<JsonValue> parse_json(SecretBytes&& text) {
  const std::size_t size = text.size();
  auto document = std::make_shared<Document>(size, std::move(text));
  if (!parse_into(*document, document->source())) return CryptoError::Invalid;
  return JsonValue(Parsed{std::move(document), 0});
}

}  // namespace vesk_crypto::json
