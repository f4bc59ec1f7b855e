// JsonValue: a JSON value the host builds and writes, and the host's JSON
// reading and writing rules. Reading goes through JsonView (json/view.h),
// which every JsonValue converts to.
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
// Writing (write_compact_json): no white space; object members in ascending
// byte order of their names (objects are sorted maps, so insertion order never
// shows); strings escaped as in text/json_escape.h; integers as integers;
// floats in their shortest round-trip form, always with a fraction or an
// exponent so that they read back as floats (1.0 is written "1.0").
// write_compact_json_text writes the same text as the content of a JSON
// string, escaped on the way, without the text ever being made on its own.
// The writers size their output once, before writing.
//
// Representation: a parsed text is kept as one flat tape (json/document.h), a
// few bytes per byte of text, and a parsed value is a place in it, shared by
// its copies; nothing is built from it when it is read (JsonView), so parsed
// values are read without a lock. set() and push_back() on a parsed object or
// array turn its top level into owned containers whose members and elements
// still point into the tape.
//
// String values are wiped when they are released: a request's strings carry
// key text (the base64 storage key, unlock codes, payloads), and the parsed
// request must not leave copies of them behind in freed memory. Member names
// are public and are not wiped (the tape, names included, is wiped).
//
// The parser is not recursive. Destruction, comparison and writing recurse,
// which is safe because parsed values are at most 127 levels deep and the
// values the host builds itself are shallow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"
#include "json/view.h"

namespace vesk_crypto::json {

inline constexpr std::size_t kMaxJsonDepth = 127;

namespace detail {

// A heap box with value semantics, so that JsonValue can hold a map of itself
// (std::map is not required to accept an incomplete element type). A moved-
// from box reads as an empty value.
template <class T>
class Box {
 public:
  Box() = default;
  explicit Box(T value) : pointer_(std::make_unique<T>(std::move(value))) {}
  Box(const Box& other) : pointer_(other.pointer_ ? std::make_unique<T>(*other.pointer_) : nullptr) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& other) {
    if (this != &other) pointer_ = other.pointer_ ? std::make_unique<T>(*other.pointer_) : nullptr;
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;

  T& get() {
    if (!pointer_) pointer_ = std::make_unique<T>();
    return *pointer_;
  }
  const T& get() const {
    static const T kEmpty{};
    return pointer_ ? *pointer_ : kEmpty;
  }

 private:
  std::unique_ptr<T> pointer_;
};

// A std::string that overwrites its whole buffer when it is destroyed or
// assigned over. Only read access is given out, so the buffer never regrows
// in place. `escape_free` marks a text made of bytes that JSON never escapes
// (base64, hex digits), which the writer copies without looking at it.
class WipedString {
 public:
  WipedString() = default;
  explicit WipedString(std::string text, bool escape_free = false)
      : text_(std::move(text)), escape_free_(escape_free) {}
  WipedString(const WipedString&) = default;
  WipedString(WipedString&& other) noexcept : text_(std::move(other.text_)), escape_free_(other.escape_free_) {}
  WipedString& operator=(const WipedString& other) {
    if (this != &other) {
      wipe();
      text_ = other.text_;
      escape_free_ = other.escape_free_;
    }
    return *this;
  }
  WipedString& operator=(WipedString&& other) noexcept {
    if (this != &other) {
      wipe();
      text_ = std::move(other.text_);
      escape_free_ = other.escape_free_;
    }
    return *this;
  }
  ~WipedString() { wipe(); }

  const std::string& get() const { return text_; }
  bool escape_free() const { return escape_free_; }

 private:
  void wipe() { secure_wipe(text_.data(), text_.capacity()); }

  std::string text_;
  bool escape_free_ = false;
};

// A value inside a parsed text: the shared, immutable tape and the value's
// index in it.
struct Parsed {
  std::shared_ptr<const Document> document;
  std::size_t index = 0;
};

struct ViewAccess;

}  // namespace detail

class JsonValue {
 public:
  using Kind = JsonKind;
  using Array = std::vector<JsonValue>;
  // Members sorted by the bytes of their names (std::string compares bytes as
  // unsigned char).
  using Object = std::map<std::string, JsonValue, std::less<>>;

  JsonValue() = default;                  // null
  JsonValue(std::nullptr_t) {}            // NOLINT: null literal reads naturally
  JsonValue(bool value) : data_(value) {}  // NOLINT
  JsonValue(const char* text) : data_(detail::WipedString(std::string(text))) {}  // NOLINT
  JsonValue(std::string text) : data_(detail::WipedString(std::move(text))) {}    // NOLINT
  JsonValue(Array items) : data_(std::move(items)) {}        // NOLINT
  JsonValue(Object members) : data_(detail::Box<Object>(std::move(members))) {}  // NOLINT
  // An owned copy of what a view shows, built whole.
  explicit JsonValue(JsonView view);

  static JsonValue unsigned_number(std::uint64_t value);
  // An integer: Unsigned when it is not negative, else Negative.
  static JsonValue signed_number(std::int64_t value);
  static JsonValue float_number(double value);
  static JsonValue empty_object() { return JsonValue(Object{}); }
  static JsonValue empty_array() { return JsonValue(Array{}); }
  // A string of bytes that JSON never escapes (base64 and hex digits),
  // written by one copy. Any other byte in it is a programming error.
  static JsonValue escape_free(std::string text);

  Kind kind() const {
    return data_.index() == kParsedIndex ? parsed_kind() : static_cast<Kind>(data_.index());
  }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Boolean; }
  bool is_unsigned() const { return kind() == Kind::Unsigned; }
  bool is_negative() const { return kind() == Kind::Negative; }
  bool is_float() const { return kind() == Kind::Float; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }

  // Read access (json/view.h).
  JsonView view() const { return JsonView(*this); }

  // The elements of an array as values of their own (those of a parsed
  // array share its text); none for any other kind.
  Array elements() const;

  // Sets member `name` of an object, replacing an earlier value; a value of
  // another kind becomes an empty object first.
  void set(std::string name, JsonValue value);
  // Removes member `name` of an object, if it has one.
  void erase(std::string_view name);
  // Appends to an array; a value of another kind becomes an empty array first.
  void push_back(JsonValue value);

 private:
  friend class JsonView;
  friend struct detail::ViewAccess;
  friend Result<JsonValue> parse_json(ByteView text);
  friend Result<JsonValue> parse_json(SecretBytes&& text);

  explicit JsonValue(detail::Parsed parsed) : data_(std::move(parsed)) {}
  Kind parsed_kind() const;

  // The order of the alternatives is the order of Kind; a value inside a
  // parsed text comes last.
  static constexpr std::size_t kParsedIndex = 8;
  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, detail::WipedString, Array,
               detail::Box<Object>, detail::Parsed>
      data_;
};

// Parses one whole JSON text by the host rules; CryptoError::Invalid for
// anything else.
Result<JsonValue> parse_json(ByteView text);
// The same for a text the parsed value takes over (a request line): its long
// strings without escapes are read where they lie in it, not copied, and the
// text is wiped when the last value of it is released.
Result<JsonValue> parse_json(SecretBytes&& text);
inline Result<JsonValue> parse_json(std::string_view text) { return parse_json(as_bytes(text)); }

// Same kind and equal content. Numbers must be of the same kind (unsigned,
// negative or floating-point) with equal values, so 1 and 1.0 differ (and -0.0
// equals 0.0); strings compare bytes; arrays pairwise; objects by the same
// member names with pairwise equal values. Parsed values are compared on their
// texts' tapes, so a huge request value is compared without building anything
// from it.
bool equal_values(JsonView a, JsonView b);

// Appends the compact JSON text of `value` to `out`, growing `out` once, with
// room for `room_after` more bytes that the caller appends after it.
void write_compact_json(JsonView value, SecretBytes& out, std::size_t room_after = 0);
// Appends a JSON string whose content is the compact JSON text of `value`.
void write_compact_json_text(JsonView value, SecretBytes& out, std::size_t room_after = 0);
// The compact JSON text of `value` in a new buffer.
SecretBytes compact_json(JsonView value);

}  // namespace vesk_crypto::json
