/*
 * Builds, edits and copies JsonValue trees. The view constructor copies a parsed value by
 * recursing through its elements and members. The object setters (set, erase) and the array
 * appender (push_back) treat a value of another kind as empty, and set and push_back overwrite it,
 * discarding what it held.
 */
#include "json/value.h"

#include <cassert>

#include "text/json_escape.h"

namespace vesk_crypto::json {

JsonValue::JsonValue(JsonView view) {
  switch (view.kind()) {
    case Kind::Null:
      // data_ stays default-constructed, which is std::monostate, the null alternative.
      return;
    case Kind::Boolean:
      data_ = *view.boolean();
      return;
    case Kind::Unsigned:
      data_ = *view.unsigned_integer();
      return;
    case Kind::Negative:
      data_ = *view.negative_integer();
      return;
    case Kind::Float:
      data_ = *view.float_number();
      return;
    case Kind::String:
      data_ = detail::WipedString(std::string(*view.string()));
      return;
    case Kind::Array: {
      Array items;
      // Each element goes back through this constructor, so the copy recurses once per level of
      // nesting.
      for (const JsonView item : view.elements()) items.emplace_back(item);
      data_ = std::move(items);
      return;
    }
    case Kind::Object: {
      Object members;
      for (const JsonMember& member : view.members()) members.emplace(std::string(member.name), JsonValue(member.value));
      data_ = detail::Box<Object>(std::move(members));
      return;
    }
  }
}

JsonValue JsonValue::unsigned_number(std::uint64_t value) {
  JsonValue result;
  result.data_ = value;
  return result;
}

JsonValue JsonValue::signed_number(std::int64_t value) {
  // For example, 5 becomes Kind::Unsigned and only -5 is stored as Negative, so one integer never
  // has two forms.
  if (value >= 0) return unsigned_number(static_cast<std::uint64_t>(value));
  JsonValue result;
  result.data_ = value;
  return result;
}

JsonValue JsonValue::float_number(double value) {
  JsonValue result;
  result.data_ = value;
  return result;
}

JsonValue JsonValue::escape_free(std::string text) {
  // Checked where it costs nothing in the product: the writer trusts the mark.
  assert(vesk_text::escape_free_run(text) == text.size());
  JsonValue result;
  result.data_ = detail::WipedString(std::move(text), true);
  return result;
}

void JsonValue::set(std::string name, JsonValue value) {
  // An array, string or number held here is discarded before the member is added.
  if (!is_object()) data_ = detail::Box<Object>(Object{});
  std::get<detail::Box<Object>>(data_).get().insert_or_assign(std::move(name), std::move(value));
}

void JsonValue::erase(std::string_view name) {
  if (!is_object()) return;
  Object& members = std::get<detail::Box<Object>>(data_).get();
  const auto found = members.find(name);
  // A name that is not present leaves the object unchanged.
  if (found != members.end()) members.erase(found);
}

void JsonValue::push_back(JsonValue value) {
  if (!is_array()) data_ = Array{};
  std::get<Array>(data_).push_back(std::move(value));
}

}  // namespace vesk_crypto::json
