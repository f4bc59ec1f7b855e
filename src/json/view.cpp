#include "json/view.h"

#include "json/document.h"
#include "json/value.h"
#include "json/view_access.h"

namespace vesk_crypto::json {

namespace detail {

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

}  // namespace detail

using detail::Document;
using detail::Parsed;
using detail::Tag;

JsonView::JsonView(const JsonValue& value) {
  if (const auto* parsed = std::get_if<Parsed>(&value.data_)) {
    document_ = parsed->document.get();
    index_ = parsed->index;
  } else {
    owned_ = &value;
  }
}

JsonView::Kind JsonView::kind() const {
  if (document_ != nullptr) return detail::kind_of(document_->tag(index_));
  return owned_ != nullptr ? owned_->kind() : Kind::Null;
}

std::optional<bool> JsonView::boolean() const {
  if (!is_bool()) return std::nullopt;
  if (document_ != nullptr) return document_->boolean(index_);
  return std::get<bool>(owned_->data_);
}

std::optional<std::uint64_t> JsonView::unsigned_integer() const {
  if (!is_unsigned()) return std::nullopt;
  if (document_ != nullptr) return document_->unsigned_value(index_);
  return std::get<std::uint64_t>(owned_->data_);
}

std::optional<std::int64_t> JsonView::negative_integer() const {
  if (!is_negative()) return std::nullopt;
  if (document_ != nullptr) return document_->negative_value(index_);
  return std::get<std::int64_t>(owned_->data_);
}

std::optional<double> JsonView::float_number() const {
  if (!is_float()) return std::nullopt;
  if (document_ != nullptr) return document_->float_value(index_);
  return std::get<double>(owned_->data_);
}

std::optional<std::string_view> JsonView::string() const {
  if (!is_string()) return std::nullopt;
  if (document_ != nullptr) return document_->text(index_);
  return std::string_view(std::get<detail::WipedString>(owned_->data_).get());
}

std::optional<JsonView> JsonView::find(std::string_view name) const {
  if (!is_object()) return std::nullopt;
  if (document_ != nullptr) {
    // The later of two equal names counts: keep the last match.
    std::optional<JsonView> found;
    const std::size_t end = document_->end_of(index_);
    for (std::size_t member = index_ + 1; member < end;) {
      const std::size_t value = document_->after(member);
      if (document_->text(member) == name) found = JsonView(document_, value);
      member = document_->after(value);
    }
    return found;
  }
  const JsonValue::Object& members = std::get<detail::Box<JsonValue::Object>>(owned_->data_).get();
  const auto found = members.find(name);
  if (found == members.end()) return std::nullopt;
  return JsonView(found->second);
}

JsonView JsonView::member(std::string_view name) const { return find(name).value_or(JsonView()); }

bool JsonView::has_member(std::string_view name) const { return find(name).has_value(); }

std::vector<JsonMember> JsonView::members() const {
  std::vector<JsonMember> list;
  if (!is_object()) return list;
  if (document_ != nullptr) {
    for (const std::size_t name : document_->member_names_in_order(index_)) {
      list.push_back(JsonMember{document_->text(name), JsonView(document_, document_->after(name))});
    }
    return list;
  }
  const JsonValue::Object& members = std::get<detail::Box<JsonValue::Object>>(owned_->data_).get();
  list.reserve(members.size());
  for (const auto& [name, value] : members) list.push_back(JsonMember{name, JsonView(value)});
  return list;
}

std::size_t JsonView::member_count() const { return members().size(); }

JsonView::Elements JsonView::elements() const {
  if (!is_array()) return Elements();
  if (document_ != nullptr) {
    return Elements(ElementIterator(document_, index_ + 1, nullptr),
                    ElementIterator(document_, document_->end_of(index_), nullptr));
  }
  const JsonValue::Array& items = std::get<JsonValue::Array>(owned_->data_);
  return Elements(ElementIterator(nullptr, 0, items.data()), ElementIterator(nullptr, 0, items.data() + items.size()));
}

std::size_t JsonView::element_count() const {
  if (!is_array()) return 0;
  if (document_ == nullptr) return std::get<JsonValue::Array>(owned_->data_).size();
  std::size_t count = 0;
  const std::size_t end = document_->end_of(index_);
  for (std::size_t item = index_ + 1; item < end; item = document_->after(item)) ++count;
  return count;
}

JsonView JsonView::ElementIterator::operator*() const {
  return document_ != nullptr ? JsonView(document_, index_) : JsonView(*owned_);
}

JsonView::ElementIterator& JsonView::ElementIterator::operator++() {
  if (document_ != nullptr) {
    index_ = document_->after(index_);
  } else {
    ++owned_;
  }
  return *this;
}

}  // namespace vesk_crypto::json
