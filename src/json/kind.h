// JsonKind, the eight kinds of a JSON value, and KindTests, the one set of
// is_* tests that JsonView (json/view.h) and JsonValue (json/value.h) share:
// a type with a kind() member derives from KindTests of itself to get them.
#pragma once

#include <cstdint>

namespace vesk_crypto::json {

enum class JsonKind : std::uint8_t { Null, Boolean, Unsigned, Negative, Float, String, Array, Object };

template <class Value>
class KindTests {
 public:
  bool is_null() const { return kind_of_value() == JsonKind::Null; }
  bool is_bool() const { return kind_of_value() == JsonKind::Boolean; }
  bool is_unsigned() const { return kind_of_value() == JsonKind::Unsigned; }
  bool is_negative() const { return kind_of_value() == JsonKind::Negative; }
  bool is_float() const { return kind_of_value() == JsonKind::Float; }
  bool is_string() const { return kind_of_value() == JsonKind::String; }
  bool is_array() const { return kind_of_value() == JsonKind::Array; }
  bool is_object() const { return kind_of_value() == JsonKind::Object; }

 private:
  JsonKind kind_of_value() const { return static_cast<const Value&>(*this).kind(); }
};

}  // namespace vesk_crypto::json
