// fuzz_json_value: the host JSON parser and writers. A text that parses is
// written compactly; the written text parses again to a value that writes the
// same bytes. The same value rebuilt through its view's accessors (elements,
// members, string, ...) writes the same bytes too, so the tape and what the
// view reads agree; and written as the content of a JSON string, the text
// reads back as exactly the compact text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "json/value.h"

namespace {

using vesk_crypto::json::JsonKind;
using vesk_crypto::json::JsonMember;
using vesk_crypto::json::JsonValue;
using vesk_crypto::json::JsonView;

// An owned copy of `value` made only through the view's accessors.
JsonValue rebuilt(JsonView value) {
  switch (value.kind()) {
    case JsonKind::Null:
      return JsonValue();
    case JsonKind::Boolean:
      return JsonValue(*value.boolean());
    case JsonKind::Unsigned:
      return JsonValue::unsigned_number(*value.unsigned_integer());
    case JsonKind::Negative:
      return JsonValue::signed_number(*value.negative_integer());
    case JsonKind::Float:
      return JsonValue::float_number(*value.float_number());
    case JsonKind::String:
      return JsonValue(std::string(*value.string()));
    case JsonKind::Array: {
      JsonValue::Array items;
      for (const JsonView item : value.elements()) items.push_back(rebuilt(item));
      FUZZ_CHECK(value.element_count() == items.size());
      return JsonValue(std::move(items));
    }
    case JsonKind::Object: {
      JsonValue::Object members;
      for (const JsonMember& member : value.members()) {
        // The member a lookup finds is the one the listing gives.
        FUZZ_CHECK(value.has_member(member.name));
        FUZZ_CHECK(vesk_crypto::json::equal_values(value.member(member.name), member.value));
        members.emplace(std::string(member.name), rebuilt(member.value));
      }
      return JsonValue(std::move(members));
    }
  }
  return JsonValue();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = vesk_crypto::json::parse_json(vesk_crypto::ByteView(data, size));
  if (!parsed.ok()) return 0;
  const vesk_crypto::SecretBytes written = vesk_crypto::json::compact_json(*parsed);
  auto again = vesk_crypto::json::parse_json(vesk_crypto::view_of(written));
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(vesk_crypto::json::compact_json(*again) == written);
  FUZZ_CHECK(vesk_crypto::json::compact_json(rebuilt(*parsed)) == written);
  // A text that holds its own copy of the input reads the same.
  auto held = vesk_crypto::json::parse_json(vesk_crypto::SecretBytes(data, data + size));
  FUZZ_CHECK(held.ok());
  FUZZ_CHECK(vesk_crypto::json::compact_json(*held) == written);
  // The compact text inside a JSON string.
  vesk_crypto::SecretBytes text;
  vesk_crypto::json::write_compact_json_text(*parsed, text);
  auto as_string = vesk_crypto::json::parse_json(vesk_crypto::view_of(text));
  FUZZ_CHECK(as_string.ok());
  FUZZ_CHECK(as_string->view().string() == vesk_crypto::text_of(written));
  return 0;
}
