// JsonValue: the host's JSON value, and the host's reading and writing rules.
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
// shows); strings escaped as in json/string_escape.h; integers as integers;
// floats in their shortest round-trip form, always with a fraction or an
// exponent so that they read back as floats (1.0 is written "1.0").
//
// Representation: a parsed text is kept as one flat tape (json/document.h), a
// few bytes per byte of text, and a parsed value is a place in it. The
// standard containers that as_string(), as_array() and as_object() hand out
// are built from the tape on the first call for that value and kept with it
// (under one lock, so const access from several threads stays safe); find(),
// element_count(), the number and boolean accessors and writing read the tape
// directly. References handed out stay valid while the value lives and is not
// assigned over, also across a later non-const as_array(), as_object(), set()
// or push_back(), which turn the value into ordinary owned containers.
//
// String values are wiped when they are released: a request's strings carry
// key text (the base64 storage key, unlock codes, payloads), and the parsed
// request must not leave copies of them behind in freed memory. Member names
// are public and are not wiped (the tape, names included, is wiped).
//
// The parser is not recursive. Destruction, comparison and writing of owned
// values recurse, which is safe because parsed values are at most 127 levels
// deep and the values the host builds itself are shallow.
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

namespace vesk_crypto::json {

inline constexpr std::size_t kMaxJsonDepth = 127;

class JsonValue;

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
// in place.
class WipedString {
 public:
  WipedString() = default;
  explicit WipedString(std::string text) : text_(std::move(text)) {}
  WipedString(const WipedString&) = default;
  WipedString(WipedString&& other) noexcept : text_(std::move(other.text_)) {}
  WipedString& operator=(const WipedString& other) {
    if (this != &other) {
      wipe();
      text_ = other.text_;
    }
    return *this;
  }
  WipedString& operator=(WipedString&& other) noexcept {
    if (this != &other) {
      wipe();
      text_ = std::move(other.text_);
    }
    return *this;
  }
  ~WipedString() { wipe(); }

  const std::string& get() const { return text_; }

 private:
  void wipe() { secure_wipe(text_.data(), text_.capacity()); }

  std::string text_;
};

class Document;
struct ParsedCache;
struct ParsedAccess;

// A value inside a parsed text: the shared, immutable tape and the value's
// index in it, with the containers built from it on demand (ParsedCache, kept
// by value.cpp). A copy shares the tape and starts without built containers.
class ParsedRef {
 public:
  ParsedRef(std::shared_ptr<const Document> document, std::size_t index);
  ParsedRef(const ParsedRef& other);
  ParsedRef(ParsedRef&& other) noexcept;
  ParsedRef& operator=(const ParsedRef& other);
  ParsedRef& operator=(ParsedRef&& other) noexcept;
  ~ParsedRef();

  const Document& document() const { return *document_; }
  const std::shared_ptr<const Document>& shared_document() const { return document_; }
  std::size_t index() const { return index_; }
  // The built containers, created empty on first use; the caller holds the
  // lock of value.cpp.
  ParsedCache& cache() const;

 private:
  std::shared_ptr<const Document> document_;
  std::size_t index_ = 0;
  mutable std::unique_ptr<ParsedCache> cache_;
};

}  // namespace detail

class JsonValue {
 public:
  enum class Kind : std::uint8_t { Null, Boolean, Unsigned, Negative, Float, String, Array, Object };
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

  static JsonValue unsigned_number(std::uint64_t value);
  // An integer: Unsigned when it is not negative, else Negative.
  static JsonValue signed_number(std::int64_t value);
  static JsonValue float_number(double value);
  static JsonValue empty_object() { return JsonValue(Object{}); }
  static JsonValue empty_array() { return JsonValue(Array{}); }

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

  // Accessors for the kind the value holds (checked by the caller first; the
  // wrong kind throws std::bad_variant_access).
  bool as_bool() const;
  std::uint64_t as_unsigned() const;
  std::int64_t as_negative() const;
  double as_float() const;
  const std::string& as_string() const;
  const Array& as_array() const;
  Array& as_array();
  const Object& as_object() const;
  Object& as_object();

  // The number of elements of an array, without building the Array of a
  // parsed one; 0 for any other kind.
  std::size_t element_count() const;
  // Calls visit with each element of an array in order and stops at the first
  // failure, which it returns; an element of a parsed array lives only for its
  // call, so walking a huge list never builds its Array. Not an array: ok.
  Status for_each_element(const std::function<Status(const JsonValue&)>& visit) const;

  // The member `name` of an object; nullptr when absent or not an object.
  const JsonValue* find(std::string_view name) const;
  // Sets member `name` of an object, replacing an earlier value.
  void set(std::string name, JsonValue value);
  // Appends to an array.
  void push_back(JsonValue value);

 private:
  friend struct detail::ParsedAccess;
  friend Result<JsonValue> parse_json(ByteView text);
  friend void write_compact_json(const JsonValue& value, SecretBytes& out);
  friend bool equal_values(const JsonValue& a, const JsonValue& b);

  explicit JsonValue(detail::ParsedRef parsed) : data_(std::move(parsed)) {}
  Kind parsed_kind() const;
  // The parsed value's tape entry after checking that it is of `kind`.
  const detail::ParsedRef& parsed_of(Kind kind) const;

  // The order of the alternatives is the order of Kind; a value inside a
  // parsed text comes last.
  static constexpr std::size_t kParsedIndex = 8;
  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, detail::WipedString, Array,
               detail::Box<Object>, detail::ParsedRef>
      data_;
};

// Parses one whole JSON text by the host rules; CryptoError::Invalid for
// anything else.
Result<JsonValue> parse_json(ByteView text);
inline Result<JsonValue> parse_json(std::string_view text) { return parse_json(as_bytes(text)); }

// Same kind and equal content. Numbers must be of the same kind (unsigned,
// negative or floating-point) with equal values, so 1 and 1.0 differ (and -0.0
// equals 0.0); strings compare bytes; arrays pairwise; objects by the same
// member names with pairwise equal values. Two parsed values are compared on
// their texts' tapes, so a huge request value is compared without building
// its containers.
bool equal_values(const JsonValue& a, const JsonValue& b);

// Appends the compact JSON text of `value` to `out`.
void write_compact_json(const JsonValue& value, SecretBytes& out);
// The compact JSON text of `value` in a new buffer.
SecretBytes compact_json(const JsonValue& value);

}  // namespace vesk_crypto::json
