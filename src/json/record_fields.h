// RecordFields: the fields of one record kind bound once, as a table of key,
// kind and member that the record's reader and writer both walk, so the keys,
// the order and the value kinds cannot drift apart between the two.
//
//   constexpr auto kFields = json::record_fields(json::UnknownKeys::Refuse,
//       json::field<json::kind::Text>("installation", &Context::installation),
//       json::field<json::kind::U64>("revision", &Context::revision));
//
// The table order is the field order: the order of the keys written and of the
// elements of the array form. A member whose type is not the kind's value type
// does not compile, nor does a table with a key given twice.
// - read_fields reads one record by its table under RecordReader's rules
//   (object or array form, strict or lenient, missing and repeated keys fail).
//   A Nullable field's key may be absent in the object form; every other key is
//   required.
// - write_fields writes the compact object, keys in table order.
// - write_field_values writes the same object from values given in field order
//   (one per field, checked at compile time), for writers that take their data
//   straight from the caller's containers rather than from a record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"
#include "json/record_reader.h"
#include "json/record_writer.h"

namespace vesk_crypto::json {

// Value kinds: how one field value is read and written. Each names its value
// type (`Value`), reads it with `read(reader)` and writes it with
// `write(writer, value)`; the write side also takes views (ByteView, any range)
// so that writers can work from the caller's containers.
namespace kind {

// A JSON string, escaped as in text/json_escape.h.
struct Text {
  using Value = std::string;
  static Result<Value> read(RecordReader& reader) { return reader.read_text(); }
  static void write(RecordWriter& writer, std::string_view value) { writer.text(value); }
};

// An unsigned number of at most 8 bits.
struct U8 {
  using Value = std::uint8_t;
  static Result<Value> read(RecordReader& reader) { return reader.read_u8(); }
  static void write(RecordWriter& writer, std::uint8_t value) { writer.u64(value); }
};

// An unsigned number of at most 64 bits.
struct U64 {
  using Value = std::uint64_t;
  static Result<Value> read(RecordReader& reader) { return reader.read_u64(); }
  static void write(RecordWriter& writer, std::uint64_t value) { writer.u64(value); }
};

// true or false.
struct Bool {
  using Value = bool;
  static Result<Value> read(RecordReader& reader) { return reader.read_bool(); }
  static void write(RecordWriter& writer, bool value) { writer.boolean(value); }
};

// A byte field (json/encoded_field.h) of public bytes.
struct ByteField {
  using Value = Bytes;
  static Result<Value> read(RecordReader& reader) { return reader.read_byte_field(); }
  static void write(RecordWriter& writer, ByteView value) { writer.public_byte_field(value); }
};

// A byte field whose bytes are a secret: read into a wiping buffer.
struct SecretByteField {
  using Value = SecretBytes;
  static Result<Value> read(RecordReader& reader) { return reader.read_secret_byte_field(); }
  static void write(RecordWriter& writer, ByteView value) { writer.byte_field(value); }
};

// A byte array: a JSON array of unsigned 8-bit numbers.
struct ByteArray {
  using Value = Bytes;
  static Result<Value> read(RecordReader& reader) { return reader.read_byte_array(); }
  static void write(RecordWriter& writer, ByteView value) { writer.byte_array(value); }
};

// A byte array whose bytes are a secret: read into a wiping buffer.
struct SecretByteArray {
  using Value = SecretBytes;
  static Result<Value> read(RecordReader& reader) { return reader.read_secret_byte_array(); }
  static void write(RecordWriter& writer, ByteView value) { writer.byte_array(value); }
};

// A nested record, read by `Record::deserialize(reader)` and written by its
// `serialize(writer)` (core records) or `write(writer)` (durable records).
template <class Record>
struct Nested {
  using Value = Record;
  static Result<Value> read(RecordReader& reader) { return Record::deserialize(reader); }
  static void write(RecordWriter& writer, const Record& value) {
    if constexpr (requires { value.serialize(writer); }) {
      value.serialize(writer);
    } else {
      value.write(writer);
    }
  }
};

// A JSON array of any length of `Element` values.
template <class Element>
struct ListOf {
  using Value = std::vector<typename Element::Value>;
  static Result<Value> read(RecordReader& reader) { return reader.read_list(&Element::read); }
  template <class Range>
  static void write(RecordWriter& writer, const Range& items) {
    writer.begin_array();
    for (const auto& item : items) Element::write(writer, item);
    writer.end_array();
  }
};

// A JSON array of exactly two values, [first, second].
template <class First, class Second>
struct PairOf {
  using Value = std::pair<typename First::Value, typename Second::Value>;
  static Result<Value> read(RecordReader& reader) { return reader.read_pair(&First::read, &Second::read); }
  // Anything that binds to two names (a pair, a map entry, a two-member struct).
  template <class Pair>
  static void write(RecordWriter& writer, const Pair& pair) {
    const auto& [first, second] = pair;
    writer.begin_array();
    First::write(writer, first);
    Second::write(writer, second);
    writer.end_array();
  }
};

// null or an `Inner` value. Its key may be absent in the object form (read as
// null); the writer always writes the key, with null when there is no value.
template <class Inner>
struct Nullable {
  using Value = std::optional<typename Inner::Value>;
  static Result<Value> read(RecordReader& reader) { return reader.read_optional(&Inner::read); }
  template <class Optional>
  static void write(RecordWriter& writer, const Optional& value) {
    if (value) {
      Inner::write(writer, *value);
    } else {
      writer.null();
    }
  }
};

// Whether a field of this kind must be present in the object form.
template <class Kind>
inline constexpr bool kKeyRequired = true;
template <class Inner>
inline constexpr bool kKeyRequired<Nullable<Inner>> = false;

}  // namespace kind

// One field: its key and the record member that holds its value.
template <class Record, class Kind>
struct Field {
  using RecordType = Record;
  using KindType = Kind;
  std::string_view key;
  typename Kind::Value Record::*member;
};

// field<Kind>("key", &Record::member): the member's type must be Kind::Value.
template <class Kind, class Record>
constexpr Field<Record, Kind> field(std::string_view key, typename Kind::Value Record::*member) {
  return {key, member};
}

// The table of one record kind: its fields in field order and what the reader
// does with keys it does not know.
template <class Record, class... Fields>
struct RecordFields {
  std::tuple<Fields...> fields;
  std::array<FieldSpec, sizeof...(Fields)> specs;
  UnknownKeys unknown_keys;

  RecordShape shape() const { return RecordShape{specs, unknown_keys}; }
};

namespace detail {

// Not defined and not constexpr: reaching it while building a table at
// compile time stops the build.
void record_table_has_a_repeated_key();

template <class Record, class Kind>
Status read_field(RecordReader& reader, Record& record, const Field<Record, Kind>& field) {
  return store(record.*field.member, Kind::read(reader));
}

// Reads the field at `index` (the reader's field number) into its member.
template <class Record, class Tuple, std::size_t... I>
Status read_field_at(RecordReader& reader, Record& record, const Tuple& fields, std::size_t index,
                     std::index_sequence<I...>) {
  if (index >= sizeof...(I)) return CryptoError::Invalid;
  Status status = ok_status();
  static_cast<void>(((index == I && (status = read_field(reader, record, std::get<I>(fields)), true)) || ...));
  return status;
}

template <class Tuple, std::size_t... I, class... Values>
void write_members(RecordWriter& writer, const Tuple& fields, std::index_sequence<I...>, const Values&... values) {
  ((writer.key(std::get<I>(fields).key), std::tuple_element_t<I, Tuple>::KindType::write(writer, values)), ...);
}

}  // namespace detail

// Builds a record's table at compile time; every field must belong to the same
// record and every key must be distinct.
template <class First, class... Rest>
consteval auto record_fields(UnknownKeys unknown_keys, First first, Rest... rest) {
  using Record = typename First::RecordType;
  static_assert((std::is_same_v<Record, typename Rest::RecordType> && ...), "fields of one record only");
  static_assert(1 + sizeof...(Rest) <= RecordReader::kMaxFields, "too many fields for the reader");
  RecordFields<Record, First, Rest...> table{
      std::tuple<First, Rest...>(first, rest...),
      {FieldSpec{first.key, kind::kKeyRequired<typename First::KindType>},
       FieldSpec{rest.key, kind::kKeyRequired<typename Rest::KindType>}...},
      unknown_keys};
  for (std::size_t a = 0; a < table.specs.size(); ++a) {
    for (std::size_t b = a + 1; b < table.specs.size(); ++b) {
      if (table.specs[a].key == table.specs[b].key) detail::record_table_has_a_repeated_key();
    }
  }
  return table;
}

// Reads one record of the table's kind at the reader's position.
template <class Record, class... Fields>
Result<Record> read_fields(RecordReader& reader, const RecordFields<Record, Fields...>& table) {
  Record record;
  VESK_TRY(reader.read_record(table.shape(), [&](std::size_t index) -> Status {
    return detail::read_field_at(reader, record, table.fields, index, std::index_sequence_for<Fields...>{});
  }));
  return record;
}

// Writes {"key":value,...} from `values`, one per field in field order.
template <class Record, class... Fields, class... Values>
void write_field_values(RecordWriter& writer, const RecordFields<Record, Fields...>& table, const Values&... values) {
  static_assert(sizeof...(Values) == sizeof...(Fields), "one value per field, in field order");
  writer.begin_object();
  detail::write_members(writer, table.fields, std::index_sequence_for<Fields...>{}, values...);
  writer.end_object();
}

// Writes {"key":value,...} from the record's members, in field order.
template <class Record, class... Fields>
void write_fields(RecordWriter& writer, const RecordFields<Record, Fields...>& table, const Record& record) {
  std::apply([&](const Fields&... field) { write_field_values(writer, table, record.*field.member...); },
             table.fields);
}

}  // namespace vesk_crypto::json
