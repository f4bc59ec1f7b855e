// JsonView: read-only access to one value of a parsed JSON text (ParsedJson,
// json/parsed.h): a place in the text's tape (json/document.h). Values the
// program builds are JsonValues (json/value.h) and are written, not read.
//
// A view is a pointer and an index, copied freely; it lives no longer than
// the parsed text it looks at. Reading a view builds nothing, allocates
// nothing (members() aside) and takes no lock, so any number of threads may
// read the same parsed text at once.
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

#include "json/kind.h"

namespace vesk_crypto::json {

struct JsonMember;
class ParsedJson;

namespace detail {
class Document;
}  // namespace detail

class JsonView : public KindTests<JsonView> {
 public:
  using Kind = JsonKind;
  class ElementIterator;
  class Elements;

  JsonView() = default;  // null

  Kind kind() const;

  std::optional<bool> boolean() const;
  std::optional<std::uint64_t> unsigned_integer() const;
  std::optional<std::int64_t> negative_integer() const;
  std::optional<double> float_number() const;
  // The text of a string: a view into the parsed text.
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
  friend class ParsedJson;
  JsonView(const detail::Document* document, std::size_t index) : document_(document), index_(index) {}
  // The member's value, when present.
  std::optional<JsonView> find(std::string_view name) const;

  const detail::Document* document_ = nullptr;  // the parsed text (null when unset: a null view)
  std::size_t index_ = 0;                       // the value's place in its tape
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
    return document_ == other.document_ && index_ == other.index_;
  }

 private:
  friend class JsonView;
  ElementIterator(const detail::Document* document, std::size_t index) : document_(document), index_(index) {}

  const detail::Document* document_ = nullptr;  // the tape
  std::size_t index_ = 0;                       // the element's index in it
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

// Same kind and equal content. Numbers must be of the same kind (unsigned,
// negative or floating-point) with equal values, so 1 and 1.0 differ (and -0.0
// equals 0.0); strings compare bytes; arrays pairwise; objects by the same
// member names with pairwise equal values. The values are compared on their
// texts' tapes, so a huge request value is compared without building anything
// from it.
bool equal_values(JsonView a, JsonView b);

}  // namespace vesk_crypto::json
