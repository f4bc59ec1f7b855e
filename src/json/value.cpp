#include "json/value.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "json/lexer.h"
#include "json/string_escape.h"
#include "json/value_walk.h"

namespace vesk_crypto::json {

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

const JsonValue* JsonValue::find(std::string_view name) const {
  if (!is_object()) return nullptr;
  const Object& members = as_object();
  auto found = members.find(name);
  return found == members.end() ? nullptr : &found->second;
}

void JsonValue::set(std::string name, JsonValue value) { as_object().insert_or_assign(std::move(name), std::move(value)); }

void JsonValue::push_back(JsonValue value) { as_array().push_back(std::move(value)); }

namespace {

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

class ValueBuilder {
 public:
  bool begin_object() {
    stack_.push_back(Frame{JsonValue::empty_object(), {}});
    return true;
  }
  bool begin_array() {
    stack_.push_back(Frame{JsonValue::empty_array(), {}});
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string_view name) {
    stack_.back().key.assign(name);
    return true;
  }
  bool scalar(const Token& token) {
    switch (token.kind) {
      case TokenKind::String:
        return add(JsonValue(std::string(token.text)));
      case TokenKind::True:
        return add(JsonValue(true));
      case TokenKind::False:
        return add(JsonValue(false));
      case TokenKind::Null:
        return add(JsonValue());
      case TokenKind::Number:
        switch (token.number_kind) {
          case NumberKind::Unsigned:
            return add(JsonValue::unsigned_number(token.unsigned_value));
          case NumberKind::Negative:
            return add(JsonValue::signed_number(token.negative_value));
          case NumberKind::Float: {
            double value = 0;
            if (!float_from_literal(token.text, value)) return false;
            return add(JsonValue::float_number(value));
          }
        }
        return false;
      default:
        return false;
    }
  }

  JsonValue take() { return std::move(root_); }

 private:
  struct Frame {
    JsonValue container;
    std::string key;  // name of the member being read (objects)
  };

  bool close() {
    JsonValue finished = std::move(stack_.back().container);
    stack_.pop_back();
    return add(std::move(finished));
  }

  bool add(JsonValue value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return true;
    }
    Frame& top = stack_.back();
    if (top.container.is_array()) {
      top.container.push_back(std::move(value));
    } else {
      // The later of two equal member names wins.
      top.container.set(std::move(top.key), std::move(value));
    }
    return true;
  }

  std::vector<Frame> stack_;
  JsonValue root_;
};

void write_float(double value, SecretBytes& out) {
  if (!std::isfinite(value)) {
    // Cannot come from parsing; JSON has no form for it.
    append(out, std::string_view("null"));
    return;
  }
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  append(out, text);
  // Keep it a float when read back: "1" would read as an integer.
  if (text.find_first_of(".eE") == std::string_view::npos) append(out, std::string_view(".0"));
}

template <class Integer>
void write_integer(Integer value, SecretBytes& out) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  append(out, std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

}  // namespace

Result<JsonValue> parse_json(ByteView text) {
  Lexer lexer(text);
  Token token;
  if (!lexer.next(token)) return CryptoError::Invalid;
  ValueBuilder builder;
  if (!walk_value(lexer, token, builder, kMaxJsonDepth)) return CryptoError::Invalid;
  // Only white space may follow the value.
  if (!lexer.next(token) || token.kind != TokenKind::End) return CryptoError::Invalid;
  return builder.take();
}

void write_compact_json(const JsonValue& value, SecretBytes& out) {
  switch (value.kind()) {
    case JsonValue::Kind::Null:
      append(out, std::string_view("null"));
      return;
    case JsonValue::Kind::Boolean:
      append(out, std::string_view(value.as_bool() ? "true" : "false"));
      return;
    case JsonValue::Kind::Unsigned:
      write_integer(value.as_unsigned(), out);
      return;
    case JsonValue::Kind::Negative:
      write_integer(value.as_negative(), out);
      return;
    case JsonValue::Kind::Float:
      write_float(value.as_float(), out);
      return;
    case JsonValue::Kind::String:
      append_json_string(out, value.as_string());
      return;
    case JsonValue::Kind::Array: {
      out.push_back('[');
      bool first = true;
      for (const JsonValue& item : value.as_array()) {
        if (!first) out.push_back(',');
        first = false;
        write_compact_json(item, out);
      }
      out.push_back(']');
      return;
    }
    case JsonValue::Kind::Object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [name, member] : value.as_object()) {
        if (!first) out.push_back(',');
        first = false;
        append_json_string(out, name);
        out.push_back(':');
        write_compact_json(member, out);
      }
      out.push_back('}');
      return;
    }
  }
}

SecretBytes compact_json(const JsonValue& value) {
  SecretBytes out;
  write_compact_json(value, out);
  return out;
}

}  // namespace vesk_crypto::json
