// equal_values: structural equality of two JSON values. Parsed values are
// walked on their tapes (an object's members through the sorted index of its
// names that the writer uses too), never through built containers, because
// the host compares request values that may fill a whole request line.
#include <cstddef>
#include <vector>

#include "json/document.h"
#include "json/value.h"

namespace vesk_crypto::json {

namespace {

using detail::Document;
using detail::Tag;

// The kind a tape tag stands for: the one- and two-word forms of a number are
// one kind.
int kind_class(Tag tag) {
  switch (tag) {
    case Tag::WideUnsigned:
      return static_cast<int>(Tag::Unsigned);
    case Tag::WideNegative:
      return static_cast<int>(Tag::Negative);
    case Tag::WideFloat:
      return static_cast<int>(Tag::Float);
    case Tag::True:
      return static_cast<int>(Tag::False);
    default:
      return static_cast<int>(tag);
  }
}

// Recursion is bounded by the nesting limit of parsed texts.
bool equal_parsed(const Document& a, std::size_t i, const Document& b, std::size_t j) {
  const Tag tag = a.tag(i);
  if (kind_class(tag) != kind_class(b.tag(j))) return false;
  switch (tag) {
    case Tag::Null:
      return true;
    case Tag::False:
    case Tag::True:
      return a.boolean(i) == b.boolean(j);
    case Tag::Unsigned:
    case Tag::WideUnsigned:
      return a.unsigned_value(i) == b.unsigned_value(j);
    case Tag::Negative:
    case Tag::WideNegative:
      return a.negative_value(i) == b.negative_value(j);
    case Tag::Float:
    case Tag::WideFloat:
      return a.float_value(i) == b.float_value(j);
    case Tag::String:
      return a.text(i) == b.text(j);
    case Tag::Array: {
      const std::size_t end_a = a.end_of(i);
      const std::size_t end_b = b.end_of(j);
      std::size_t x = i + 1;
      std::size_t y = j + 1;
      for (; x < end_a && y < end_b; x = a.after(x), y = b.after(y)) {
        if (!equal_parsed(a, x, b, y)) return false;
      }
      return x == end_a && y == end_b;
    }
    case Tag::Object: {
      const std::vector<std::size_t> left = a.member_names_in_order(i);
      const std::vector<std::size_t> right = b.member_names_in_order(j);
      if (left.size() != right.size()) return false;
      for (std::size_t k = 0; k < left.size(); ++k) {
        if (a.text(left[k]) != b.text(right[k])) return false;
        if (!equal_parsed(a, a.after(left[k]), b, b.after(right[k]))) return false;
      }
      return true;
    }
  }
  return false;
}

}  // namespace

bool equal_values(const JsonValue& a, const JsonValue& b) {
  if (a.kind() != b.kind()) return false;
  const auto* parsed_a = std::get_if<detail::ParsedRef>(&a.data_);
  const auto* parsed_b = std::get_if<detail::ParsedRef>(&b.data_);
  if (parsed_a != nullptr && parsed_b != nullptr) {
    return equal_parsed(parsed_a->document(), parsed_a->index(), parsed_b->document(), parsed_b->index());
  }
  switch (a.kind()) {
    case JsonValue::Kind::Null:
      return true;
    case JsonValue::Kind::Boolean:
      return a.as_bool() == b.as_bool();
    case JsonValue::Kind::Unsigned:
      return a.as_unsigned() == b.as_unsigned();
    case JsonValue::Kind::Negative:
      return a.as_negative() == b.as_negative();
    case JsonValue::Kind::Float:
      return a.as_float() == b.as_float();
    case JsonValue::Kind::String:
      return a.as_string() == b.as_string();
    case JsonValue::Kind::Array: {
      if (a.element_count() != b.element_count()) return false;
      const JsonValue::Array& left = a.as_array();
      const JsonValue::Array& right = b.as_array();
      for (std::size_t k = 0; k < left.size(); ++k) {
        if (!equal_values(left[k], right[k])) return false;
      }
      return true;
    }
    case JsonValue::Kind::Object: {
      const JsonValue::Object& left = a.as_object();
      const JsonValue::Object& right = b.as_object();
      if (left.size() != right.size()) return false;
      // Both maps are sorted by name, so equal objects pair up in order.
      for (auto l = left.begin(), r = right.begin(); l != left.end(); ++l, ++r) {
        if (l->first != r->first || !equal_values(l->second, r->second)) return false;
      }
      return true;
    }
  }
  return false;
}

}  // namespace vesk_crypto::json
