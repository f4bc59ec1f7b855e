// Event lines: one compact JSON object per event, followed by a line feed.
//
// An event has the four base keys "type", "text", "maxSeconds" and
// "elapsedMillis"; its extra fields are merged in and replace a base key of
// the same name. encode_event gives no line when the event cannot be
// serialised (text that is not valid UTF-8, a number that is not finite).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vesk_dictation {

using JsonValue = std::variant<std::string, std::int64_t, double>;
using EventFields = std::vector<std::pair<std::string, JsonValue>>;

inline constexpr std::int64_t kMaxSeconds = 120;

struct EventBase {
  std::string_view type;
  std::string_view text;
  std::int64_t elapsed_millis = 0;
};

std::optional<std::string> encode_event(const EventBase& base, const EventFields& fields);

// The JSON string literal for `text`, or none when it is not valid UTF-8.
std::optional<std::string> json_string(std::string_view text);

}  // namespace vesk_dictation
