// Event lines: the compact JSON writer of the dictation's events.
#include "core/event_json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace vesk_dictation {
namespace {

// Length of the UTF-8 sequence starting at text[i], or 0 when it is not a
// well-formed scalar value (overlong forms, surrogates and values past
// U+10FFFF are refused).
std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - i < length) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return length;
}

bool append_value(std::string& out, const JsonValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) {
    auto literal = json_string(*text);
    if (!literal) return false;
    out += *literal;
    return true;
  }
  char digits[64];
  if (const auto* integer = std::get_if<std::int64_t>(&value)) {
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, *integer);
    if (ec != std::errc()) return false;
    out.append(digits, end);
    return true;
  }
  const double number = std::get<double>(value);
  if (!std::isfinite(number)) return false;
  // Shortest text that reads back as the same number.
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, number);
  if (ec != std::errc()) return false;
  out.append(digits, end);
  return true;
}

}  // namespace

std::optional<std::string> json_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const std::size_t length = utf8_sequence_length(text, i);
      if (length == 0) return std::nullopt;
      out.append(text.substr(i, length));
      i += length;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", c);
          out += escape;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out.push_back('"');
  return out;
}

std::optional<std::string> encode_event(const EventBase& base, const EventFields& fields) {
  EventFields members = {
      {"type", std::string(base.type)},
      {"text", std::string(base.text)},
      {"maxSeconds", kMaxSeconds},
      {"elapsedMillis", base.elapsed_millis},
  };
  for (const auto& [key, value] : fields) {
    bool replaced = false;
    for (auto& member : members) {
      if (member.first == key) {
        member.second = value;
        replaced = true;
        break;
      }
    }
    if (!replaced) members.emplace_back(key, value);
  }

  std::string line = "{";
  bool first = true;
  for (const auto& [key, value] : members) {
    if (!first) line.push_back(',');
    first = false;
    auto name = json_string(key);
    if (!name) return std::nullopt;
    line += *name;
    line.push_back(':');
    if (!append_value(line, value)) return std::nullopt;
  }
  line += "}\n";
  return line;
}

}  // namespace vesk_dictation
