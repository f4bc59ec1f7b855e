// JsonView: read-only access to one JSON value, either a place in a parsed
// text (its tape, json/document.h) or an owned JsonValue (json/value.h).
//
// A view is two pointers and an index, copied freely; it lives no longer than
// the parsed text or the value it looks at. Reading a view builds nothing,
// allocates nothing (members() aside) and takes no lock, so any number of
// threads may read the same parsed text at once.
//
// Accessors of a kind return the value when the view is of that kind and
// nothing otherwise: a wrong kind is an empty optional, never an exception.
// A member that is absent, or looked up in a value that is not an object,
// is a null view; of two equal member names in a parsed object the later
// counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

namespace vesk_crypto::json {

enum class JsonKind : std::uint8_t { Null, Boolean, Unsigned, Negative, Float, String, Array, Object };

class JsonValue;
struct JsonMember;

namespace detail {
class Document;
struct ViewAccess;
}  // namespace detail

class JsonView {
 public:
  using Kind = JsonKind;
  class ElementIterator;
  class Elements;

  JsonView() = default;  // null
  JsonView(const JsonValue& value);  // NOLINT: every owned value reads as a view

  Kind kind() const;
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Boolean; }
  bool is_unsigned() const { return kind() == Kind::Unsigned; }
  bool is_negative() const { return kind() == Kind::Negative; }
  bool is_float() const { return kind() == Kind::Float; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }

  std::optional<bool> boolean() const;
  std::optional<std::uint64_t> unsigned_integer() const;
  std::optional<std::int64_t> negative_integer() const;
  std::optional<double> float_number() const;
  // The text of a string: a view into the parsed text or the owned value.
  std::optional<std::string_view> string() const;

  // Objects. member: the value of `name`, or null when absent (or not an
  // object); has_member tells an absent member from a null one.
  JsonView member(std::string_view name) const;
  bool has_member(std::string_view name) const;
  // The distinct member names with the value that counts for each, in
  // ascending byte order of the names; empty when not an object.
  std::vector<JsonMember> members() const;
  std::size_t member_count() const;

  // Arrays: the elements in order; none when not an array.
  Elements elements() const;
  std::size_t element_count() const;

 private:
  friend class JsonValue;
  friend struct detail::ViewAccess;
  JsonView(const detail::Document* document, std::size_t index) : document_(document), index_(index) {}
  // The member's value, when present.
  std::optional<JsonView> find(std::string_view name) const;

  const detail::Document* document_ = nullptr;  // a parsed value's text
  const JsonValue* owned_ = nullptr;            // else an owned value (or null when both are unset)
  std::size_t index_ = 0;                       // the parsed value's place in the tape
};

struct JsonMember {
  std::string_view name;
  JsonView value;
};

class JsonView::ElementIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = JsonView;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = JsonView;

  ElementIterator() = default;
  JsonView operator*() const;
  ElementIterator& operator++();
  ElementIterator operator++(int) {
    ElementIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const ElementIterator& other) const {
    return document_ == other.document_ && index_ == other.index_ && owned_ == other.owned_;
  }

 private:
  friend class JsonView;
  ElementIterator(const detail::Document* document, std::size_t index, const JsonValue* owned)
      : document_(document), owned_(owned), index_(index) {}

  const detail::Document* document_ = nullptr;  // parsed: the tape and the element's index
  const JsonValue* owned_ = nullptr;            // owned: the element itself
  std::size_t index_ = 0;
};

class JsonView::Elements {
 public:
  ElementIterator begin() const { return begin_; }
  ElementIterator end() const { return end_; }
  bool empty() const { return begin_ == end_; }

 private:
  friend class JsonView;
  Elements() = default;
  Elements(ElementIterator begin, ElementIterator end) : begin_(begin), end_(end) {}
  ElementIterator begin_;
  ElementIterator end_;
};

}  // namespace vesk_crypto::json
