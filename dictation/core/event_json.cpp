// Event lines: the compact JSON writer of the dictation's events.
#include "core/event_json.h"

#include <charconv>
#include <cmath>

#include "text/json_escape.h"
#include "text/utf8.h"

namespace vesk_dictation {
namespace {

// Appends the JSON form of one value; false on text that is not valid UTF-8 or on a non-finite
// double, and encode_event then drops the whole line.
bool append_value(std::string& out, const JsonValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) {
    auto literal = json_string(*text);
    if (!literal) return false;
    out += *literal;
    return true;
  }
  // Large enough for any int64 and for the shortest form of any finite double.
  char digits[64];
  if (const auto* integer = std::get_if<std::int64_t>(&value)) {
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, *integer);
    if (ec != std::errc()) return false;
    out.append(digits, end);
    return true;
  }
  // Neither a string nor an integer, so the variant holds a double.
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
  if (!vesk_text::is_valid_utf8(text)) return std::nullopt;
  std::string out;
  out.reserve(text.size() + 2);
  vesk_text::append_json_string(out, text);
  return out;
}

std::optional<std::string> encode_event(const EventBase& base, const EventFields& fields) {
  EventFields members = {
      {"type", std::string(base.type)},
      {"text", std::string(base.text)},
      {"maxSeconds", kMaxSeconds},
      {"elapsedMillis", base.elapsed_millis},
  };
  // An extra key equal to a base key overwrites that member in place, keeping the base order; a
  // repeated extra key overwrites its earlier copy. E.g. fields {"text","hi"} leave four members
  // with "text" set to "hi".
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
    // Keys are checked like values, so a key that is not valid UTF-8 also drops the line.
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
