// The compact writer of JSON values (json/value.h). Every text is written in
// two passes over the value: the first counts its bytes, so that the output
// grows once, the second copies them into place. The same walk writes the
// text as it is (depth 0) or as the content of a JSON string (depth 1), where
// each character the text escapes is escaped once more and the quotation
// marks around strings become \".
#include <charconv>
#include <cmath>
#include <cstring>
#include <variant>

#include "json/value.h"
#include "text/json_escape.h"

namespace vesk_crypto::json {

namespace detail {

struct ValueAccess {
  template <class T>
  static const T& get(const JsonValue& value) {
    return std::get<T>(value.data_);
  }
};

}  // namespace detail

namespace {

using detail::ValueAccess;

class SizeSink {
 public:
  void put(std::string_view text) { size_ += text.size(); }
  void put(char) { ++size_; }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_ = 0;
};

class CopySink {
 public:
  explicit CopySink(std::uint8_t* cursor) : cursor_(cursor) {}
  void put(std::string_view text) {
    if (text.empty()) return;
    std::memcpy(cursor_, text.data(), text.size());
    cursor_ += text.size();
  }
  void put(char byte) { *cursor_++ = static_cast<std::uint8_t>(byte); }
  const std::uint8_t* cursor() const { return cursor_; }

 private:
  std::uint8_t* cursor_;
};

template <class Sink>
class Writer {
 public:
  Writer(Sink& sink, bool inside_string) : sink_(sink), inside_string_(inside_string) {}

  void value(const JsonValue& value) {
    switch (value.kind()) {
      case JsonKind::Null:
        sink_.put(std::string_view("null"));
        return;
      case JsonKind::Boolean:
        sink_.put(std::string_view(ValueAccess::get<bool>(value) ? "true" : "false"));
        return;
      case JsonKind::Unsigned:
        integer(ValueAccess::get<std::uint64_t>(value));
        return;
      case JsonKind::Negative:
        integer(ValueAccess::get<std::int64_t>(value));
        return;
      case JsonKind::Float:
        floating(ValueAccess::get<double>(value));
        return;
      case JsonKind::String: {
        const detail::WipedString& text = ValueAccess::get<detail::WipedString>(value);
        string(text.get(), text.escape_free());
        return;
      }
      case JsonKind::Array: {
        sink_.put('[');
        bool first = true;
        for (const JsonValue& item : ValueAccess::get<JsonValue::Array>(value)) {
          if (!first) sink_.put(',');
          first = false;
          this->value(item);
        }
        sink_.put(']');
        return;
      }
      case JsonKind::Object: {
        sink_.put('{');
        bool first = true;
        for (const auto& [name, member] : ValueAccess::get<detail::Box<JsonValue::Object>>(value).get()) {
          if (!first) sink_.put(',');
          first = false;
          string(name, false);
          sink_.put(':');
          this->value(member);
        }
        sink_.put('}');
        return;
      }
    }
  }

 private:
  void quotation_mark() {
    if (inside_string_) sink_.put('\\');
    sink_.put('"');
  }

  void string(std::string_view text, bool escape_free) {
    quotation_mark();
    if (escape_free) {
      sink_.put(text);
    } else {
      while (!text.empty()) {
        const std::size_t run = vesk_text::escape_free_run(text);
        sink_.put(text.substr(0, run));
        if (run == text.size()) break;
        char escape[6];
        const std::size_t length = vesk_text::escape_sequence(static_cast<std::uint8_t>(text[run]), escape);
        for (std::size_t i = 0; i < length; ++i) {
          // Inside a string the escape's backslash and quotation mark are
          // escaped again; its letters and digits need nothing.
          if (inside_string_ && (escape[i] == '\\' || escape[i] == '"')) sink_.put('\\');
          sink_.put(escape[i]);
        }
        text.remove_prefix(run + 1);
      }
    }
    quotation_mark();
  }

  template <class Integer>
  void integer(Integer number) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    sink_.put(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
  }

  void floating(double number) {
    if (!std::isfinite(number)) {
      // Cannot come from parsing; JSON has no form for it.
      sink_.put(std::string_view("null"));
      return;
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    sink_.put(text);
    // Keep it a float when read back: "1" would read as an integer.
    if (text.find_first_of(".eE") == std::string_view::npos) sink_.put(std::string_view(".0"));
  }

  Sink& sink_;
  const bool inside_string_;
};

// Runs `write(writer)` once to count and once to copy into `out`.
template <class Write>
void write_sized(SecretBytes& out, std::size_t room_after, bool inside_string, Write write) {
  SizeSink size;
  Writer<SizeSink> counter(size, inside_string);
  write(counter, size);
  const std::size_t start = out.size();
  if (out.capacity() < start + size.size() + room_after) out.reserve(start + size.size() + room_after);
  out.resize(start + size.size());
  CopySink copy(out.data() + start);
  Writer<CopySink> writer(copy, inside_string);
  write(writer, copy);
}

}  // namespace

void write_compact_json(const JsonValue& value, SecretBytes& out, std::size_t room_after) {
  write_sized(out, room_after, false, [&](auto& writer, auto&) { writer.value(value); });
}

void write_compact_json_text(const JsonValue& value, SecretBytes& out, std::size_t room_after) {
  write_sized(out, room_after, true, [&](auto& writer, auto& sink) {
    sink.put('"');
    writer.value(value);
    sink.put('"');
  });
}

SecretBytes compact_json(const JsonValue& value) {
  SecretBytes out;
  write_compact_json(value, out);
  return out;
}

}  // namespace vesk_crypto::json
