// JsonValue: a JSON value the program builds (replies, stored lists, test
// fixtures) and writes. Parsed texts are read through ParsedJson and JsonView
// (json/parsed.h, json/view.h); JsonValue(view) builds an owned copy of a
// parsed value.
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
// String values are wiped when they are released: they carry key text (the
// base64 storage key, unlock codes, payloads), and must not leave copies of
// themselves behind in freed memory. Member names are public and are not
// wiped.
//
// Destruction, copying and writing recurse, which is safe because copies of
// parsed values are at most 127 levels deep and the values the program builds
// itself are shallow.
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
#include "base/secret.h"
#include "json/kind.h"
#include "json/view.h"

namespace vesk_crypto::json {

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

// Read access for the writer (json/value_writer.cpp).
struct ValueAccess;

}  // namespace detail

class JsonValue : public KindTests<JsonValue> {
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

  // The alternatives of data_ are in the order of Kind.
  Kind kind() const { return static_cast<Kind>(data_.index()); }

  // Sets member `name` of an object, replacing an earlier value; a value of
  // another kind becomes an empty object first.
  void set(std::string name, JsonValue value);
  // Removes member `name` of an object, if it has one.
  void erase(std::string_view name);
  // Appends to an array; a value of another kind becomes an empty array first.
  void push_back(JsonValue value);

 private:
  friend struct detail::ValueAccess;

  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, detail::WipedString, Array,
               detail::Box<Object>>
      data_;
};

// Appends the compact JSON text of `value` to `out`, growing `out` once, with
// room for `room_after` more bytes that the caller appends after it.
void write_compact_json(const JsonValue& value, SecretBytes& out, std::size_t room_after = 0);
// Appends a JSON string whose content is the compact JSON text of `value`.
void write_compact_json_text(const JsonValue& value, SecretBytes& out, std::size_t room_after = 0);
// The compact JSON text of `value` in a new buffer.
SecretBytes compact_json(const JsonValue& value);

}  // namespace vesk_crypto::json
