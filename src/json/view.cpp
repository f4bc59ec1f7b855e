/*
 * Answers reads of a JsonView from its parsed document's tape, where the view's index names one
 * tag. The kind and scalar accessors read that slot only after the kind check passes, so a wrong
 * kind or a null view yields an empty optional. Arrays are walked without building anything:
 * elements start one past the array's tag and stop at end_of, and after skips a whole value,
 * nested containers included. Objects lie on the tape as name and value pairs; lookups scan them
 * in tape order, while members uses the sorted index of names.
 */
#include "json/view.h"

#include "json/document.h"

namespace vesk_crypto::json {

namespace {

using detail::Document;
using detail::Tag;

// Both tags of each number kind and both string tags map to one public kind; any other tag value
// falls through to Null.
JsonKind kind_of(Tag tag) {
  switch (tag) {
    case Tag::Null:
      return JsonKind::Null;
    case Tag::False:
    case Tag::True:
      return JsonKind::Boolean;
    case Tag::Unsigned:
    case Tag::WideUnsigned:
      return JsonKind::Unsigned;
    case Tag::Negative:
    case Tag::WideNegative:
      return JsonKind::Negative;
    case Tag::Float:
    case Tag::WideFloat:
      return JsonKind::Float;
    case Tag::String:
    case Tag::SourceString:
      return JsonKind::String;
    case Tag::Array:
      return JsonKind::Array;
    case Tag::Object:
      return JsonKind::Object;
  }
  return JsonKind::Null;
}

}  // namespace

JsonView::Kind JsonView::kind() const {
  // A default-constructed view has no document and reads as null.
  return document_ != nullptr ? kind_of(document_->tag(index_)) : Kind::Null;
}

std::optional<bool> JsonView::boolean() const {
  if (!is_bool()) return std::nullopt;
  return document_->boolean(index_);
}

std::optional<std::uint64_t> JsonView::unsigned_integer() const {
  if (!is_unsigned()) return std::nullopt;
  return document_->unsigned_value(index_);
}

std::optional<std::int64_t> JsonView::negative_integer() const {
  if (!is_negative()) return std::nullopt;
  return document_->negative_value(index_);
}

std::optional<double> JsonView::float_number() const {
  if (!is_float()) return std::nullopt;
  return document_->float_value(index_);
}

std::optional<std::string_view> JsonView::string() const {
  if (!is_string()) return std::nullopt;
  return document_->text(index_);
}

std::optional<JsonView> JsonView::find(std::string_view name) const {
  if (!is_object()) return std::nullopt;
  // The later of two equal names counts: keep the last match.
  std::optional<JsonView> found;
  const std::size_t end = document_->end_of(index_);
  // Each step passes one name and its value: for two members both named x, the value of the second
  // overwrites found, so the later one wins.
  for (std::size_t member = index_ + 1; member < end;) {
    const std::size_t value = document_->after(member);
    if (document_->text(member) == name) found = JsonView(document_, value);
    member = document_->after(value);
  }
  return found;
}

JsonView JsonView::member(std::string_view name) const { return find(name).value_or(JsonView()); }

bool JsonView::has_member(std::string_view name) const { return find(name).has_value(); }

std::vector<JsonMember> JsonView::members() const {
  std::vector<JsonMember> list;
  if (!is_object()) return list;
  for (const std::size_t name : document_->member_names_in_order(index_)) {
    list.push_back(JsonMember{document_->text(name), JsonView(document_, document_->after(name))});
  }
  return list;
}

// Builds the whole member list just to count it, so a repeated name counts once.
std::size_t JsonView::member_count() const { return members().size(); }

JsonView::Elements JsonView::elements() const {
  if (!is_array()) return Elements();
  return Elements(ElementIterator(document_, index_ + 1), ElementIterator(document_, document_->end_of(index_)));
}

std::size_t JsonView::element_count() const {
  if (!is_array()) return 0;
  std::size_t count = 0;
  const std::size_t end = document_->end_of(index_);
  // Steps with after, so a nested array or object counts as one element.
  for (std::size_t item = index_ + 1; item < end; item = document_->after(item)) ++count;
  return count;
}

JsonView JsonView::ElementIterator::operator*() const { return JsonView(document_, index_); }

JsonView::ElementIterator& JsonView::ElementIterator::operator++() {
  index_ = document_->after(index_);
  return *this;
}

}  // namespace vesk_crypto::json
