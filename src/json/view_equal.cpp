// equal_values: structural equality of two parsed JSON values, walked on
// their tapes (an object's members through the sorted index of its names) and
// never built, because the host compares request values that may fill a whole
// request line.
#include <cstddef>
#include <vector>

#include "json/view.h"

namespace vesk_crypto::json {

// Recursion is bounded by the nesting limit of parsed texts.
bool equal_values(JsonView a, JsonView b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case JsonKind::Null:
      return true;
    case JsonKind::Boolean:
      return a.boolean() == b.boolean();
    case JsonKind::Unsigned:
      return a.unsigned_integer() == b.unsigned_integer();
    case JsonKind::Negative:
      return a.negative_integer() == b.negative_integer();
    case JsonKind::Float:
      return *a.float_number() == *b.float_number();
    case JsonKind::String:
      return a.string() == b.string();
    case JsonKind::Array: {
      const JsonView::Elements left = a.elements();
      const JsonView::Elements right = b.elements();
      auto x = left.begin();
      auto y = right.begin();
      for (; x != left.end() && y != right.end(); ++x, ++y) {
        if (!equal_values(*x, *y)) return false;
      }
      return x == left.end() && y == right.end();
    }
    case JsonKind::Object: {
      const std::vector<JsonMember> left = a.members();
      const std::vector<JsonMember> right = b.members();
      if (left.size() != right.size()) return false;
      // Both lists are sorted by name, so equal objects pair up in order.
      for (std::size_t k = 0; k < left.size(); ++k) {
        if (left[k].name != right[k].name || !equal_values(left[k].value, right[k].value)) return false;
      }
      return true;
    }
  }
  return false;
}

}  // namespace vesk_crypto::json
