// fuzz_json_value: the host JSON parser. A text that parses is written
// compactly; the written text parses again to a value that writes the same
// bytes. The same value rebuilt from the standard containers that the
// accessors hand out (as_array, as_object, as_string, ...) writes the same
// bytes too, so the compact tape and the built containers agree.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "json/value.h"

namespace {

using vesk_crypto::json::JsonValue;

// An owned copy of `value` made only through the public accessors.
JsonValue rebuilt(const JsonValue& value) {
  switch (value.kind()) {
    case JsonValue::Kind::Null:
      return JsonValue();
    case JsonValue::Kind::Boolean:
      return JsonValue(value.as_bool());
    case JsonValue::Kind::Unsigned:
      return JsonValue::unsigned_number(value.as_unsigned());
    case JsonValue::Kind::Negative:
      return JsonValue::signed_number(value.as_negative());
    case JsonValue::Kind::Float:
      return JsonValue::float_number(value.as_float());
    case JsonValue::Kind::String:
      return JsonValue(value.as_string());
    case JsonValue::Kind::Array: {
      FUZZ_CHECK(value.element_count() == value.as_array().size());
      JsonValue::Array items;
      for (const JsonValue& item : value.as_array()) items.push_back(rebuilt(item));
      return JsonValue(std::move(items));
    }
    case JsonValue::Kind::Object: {
      JsonValue::Object members;
      for (const auto& [name, member] : value.as_object()) {
        FUZZ_CHECK(value.find(name) == &member);
        members.emplace(name, rebuilt(member));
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
  return 0;
}
