// fuzz_json_value: the host JSON parser and writers. A text that parses is
// written compactly through an owned copy of its value (JsonValue(view), the
// way the host writes a parsed value); the written text parses again to a
// value equal to the first on the tapes, which writes the same bytes. Every
// member a lookup finds is the one the listing gives, and the element count
// is the number of elements walked. A text that holds its own copy of the
// input reads the same, and written as the content of a JSON string, the
// text reads back as exactly the compact text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "json/parsed.h"
#include "json/value.h"

namespace {

using vesk_crypto::json::JsonMember;
using vesk_crypto::json::JsonValue;
using vesk_crypto::json::JsonView;

// The lookups agree with the listings, at every level.
void check_lookups(JsonView value) {
  if (value.is_array()) {
    std::size_t count = 0;
    for (const JsonView item : value.elements()) {
      check_lookups(item);
      ++count;
    }
    FUZZ_CHECK(value.element_count() == count);
  } else if (value.is_object()) {
    for (const JsonMember& member : value.members()) {
      FUZZ_CHECK(value.has_member(member.name));
      FUZZ_CHECK(vesk_crypto::json::equal_values(value.member(member.name), member.value));
      check_lookups(member.value);
    }
  }
}

vesk_crypto::SecretBytes written_of(JsonView value) { return vesk_crypto::json::compact_json(JsonValue(value)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = vesk_crypto::json::parse_json(vesk_crypto::ByteView(data, size));
  if (!parsed.ok()) return 0;
  check_lookups(*parsed);
  const vesk_crypto::SecretBytes written = written_of(*parsed);
  auto again = vesk_crypto::json::parse_json(vesk_crypto::view_of(written));
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(vesk_crypto::json::equal_values(*parsed, *again));
  FUZZ_CHECK(written_of(*again) == written);
  // A text that holds its own copy of the input reads the same.
  auto held = vesk_crypto::json::parse_json(vesk_crypto::SecretBytes(data, data + size));
  FUZZ_CHECK(held.ok());
  FUZZ_CHECK(written_of(*held) == written);
  // The compact text inside a JSON string.
  vesk_crypto::SecretBytes text;
  vesk_crypto::json::write_compact_json_text(JsonValue(parsed->view()), text);
  auto as_string = vesk_crypto::json::parse_json(vesk_crypto::view_of(text));
  FUZZ_CHECK(as_string.ok());
  FUZZ_CHECK(as_string->view().string() == vesk_crypto::text_of(written));
  return 0;
}
