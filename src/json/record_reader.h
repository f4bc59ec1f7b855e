// RecordReader: the pull reader behind every reader of the program's own JSON
// records (the core records and the durable records of the device database).
//
// Record rules:
// - A record is read in the object form ({"key": value, ...}, keys in any
//   order) or in the array form ([value, ...], exactly one element per field
//   in field order, optional fields given as null or a value).
// - Object form: a key is compared, after its escapes are decoded, with the
//   field names as whole case-sensitive strings. A key seen twice fails (also
//   when its first value was null). An unknown key fails a strict record; a
//   lenient record skips it with its value, whatever that value's size or
//   depth (without recursion). At the closing brace every required field must
//   have been seen; an optional field not seen keeps its empty value.
// - Values are read by kind, with exact number kinds: an unsigned number is an
//   integer literal without sign, fraction or exponent within its range; a
//   boolean only the literals true and false.
// - A whole text (from_json entries) may have white space (space, tab, line
//   feed, carriage return) before and after the record and nothing else.
// - Only the shape is tested here; bounds, versions and relations between
//   fields belong to the users of a record.
//
// Records do not call read_record by hand: each binds its fields once in a
// table (json/record_fields.h) that drives both this reader and the writer.
//
// Every failure is CryptoError::Invalid and is sticky: after the first failure
// every further read fails too. Nested records are read by their own readers,
// so recursion follows the fixed nesting of the record types, never the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"
#include "json/lexer.h"

namespace vesk_crypto::json {

namespace detail {
template <class R>
struct ResultValueOf;
template <class T>
struct ResultValueOf<Result<T>> {
  using type = T;
};
}  // namespace detail

// The value type T of a Result<T>.
template <class R>
using ResultValue = typename detail::ResultValueOf<std::remove_cvref_t<R>>::type;

enum class UnknownKeys : std::uint8_t {
  Refuse,  // strict records
  Skip,    // lenient records
};

struct FieldSpec {
  std::string_view key;
  bool required = true;
};

// The fields of one record kind, in field order, and what it does with keys it
// does not know.
struct RecordShape {
  std::span<const FieldSpec> fields;
  UnknownKeys unknown_keys = UnknownKeys::Refuse;
};

class RecordReader {
 public:
  // Records have at most this many fields (the seen-flags are one bit each).
  static constexpr std::size_t kMaxFields = 32;

  explicit RecordReader(ByteView text);
  explicit RecordReader(std::string_view text) : RecordReader(as_bytes(text)) {}

  bool failed() const { return failed_; }
  // Fails the reader (sticky) and returns the failure, for use as `return reader.fail();`.
  CryptoError fail();

  // Reads one record of `shape` at the current position. `read_field(index)`
  // is called once per field present, with the reader positioned at that
  // field's value, and must read exactly that value.
  template <class ReadField>
  Status read_record(const RecordShape& shape, ReadField&& read_field);

  // Field values by kind, each read at the current position.
  Result<std::string> read_text();
  // A byte field: see json/encoded_field.h.
  Result<Bytes> read_byte_field();
  Result<SecretBytes> read_secret_byte_field();
  // A byte array: a JSON array of unsigned 8-bit numbers.
  Result<Bytes> read_byte_array();
  Result<SecretBytes> read_secret_byte_array();
  Result<std::uint8_t> read_u8();
  Result<std::uint64_t> read_u64();
  Result<bool> read_bool();

  // True when the current value is null (it is not consumed).
  bool at_null() const { return !failed_ && token_.kind == TokenKind::Null; }
  // null gives nullopt, anything else is read by `read_value(reader)`.
  template <class ReadValue>
  auto read_optional(ReadValue&& read_value)
      -> Result<std::optional<ResultValue<decltype(read_value(*this))>>>;
  // A JSON array of any length whose elements are read by `read_element(reader)`.
  template <class ReadElement>
  auto read_list(ReadElement&& read_element)
      -> Result<std::vector<ResultValue<decltype(read_element(*this))>>>;
  // A JSON array of exactly two elements.
  template <class ReadFirst, class ReadSecond>
  auto read_pair(ReadFirst&& read_first, ReadSecond&& read_second)
      -> Result<std::pair<ResultValue<decltype(read_first(*this))>,
                          ResultValue<decltype(read_second(*this))>>>;

  // Skips one well-formed JSON value of any size and depth, without recursion.
  Status skip_value();

  // For whole texts: succeeds only when nothing but white space follows the
  // value just read.
  Status finish();

 private:
  // Current-token bookkeeping.
  void advance();
  bool at(TokenKind kind) const { return !failed_ && token_.kind == kind; }
  Status expect(TokenKind kind);

  // Object and array form steps shared by every record.
  enum class Form : std::uint8_t { Object, Array };
  Result<Form> begin_record();
  // Object form: moves to the next known field and returns its index, skips
  // unknown keys of a lenient record, or returns kEndOfRecord at the closing
  // brace once every required field was seen.
  static constexpr std::size_t kEndOfRecord = static_cast<std::size_t>(-1);
  Result<std::size_t> next_object_field(const RecordShape& shape, std::uint32_t& seen, bool& first);
  // Array form: before element `index`, a comma unless it is the first.
  Status next_array_element(std::size_t index);
  Status end_array_record();

  // Generic array steps for lists and pairs.
  Status begin_array();
  // After an element: true when another element follows (a comma was read),
  // false at the closing bracket.
  Result<bool> array_continues();

  template <class Buffer>
  Result<Buffer> read_byte_array_into();

  Lexer lexer_;
  Token token_;
  bool failed_ = false;
};

// Reads a whole text with `read(reader)` and refuses anything but white space
// after it.
template <class Read>
auto read_whole_text(ByteView text, Read&& read) -> decltype(read(std::declval<RecordReader&>())) {
  RecordReader reader(text);
  auto result = read(reader);
  if (!result.ok()) return result.error();
  if (!reader.finish().ok()) return CryptoError::Invalid;  // result is released here
  return result;
}

// Stores a read value into a field, for use inside read_field callbacks.
template <class T>
Status store(T& field, Result<T> value) {
  if (!value.ok()) return value.error();
  field = std::move(value).value();
  return ok_status();
}

// ---- template definitions ----

template <class ReadField>
Status RecordReader::read_record(const RecordShape& shape, ReadField&& read_field) {
  if (shape.fields.size() > kMaxFields) return fail();
  Result<Form> form = begin_record();
  if (!form.ok()) return form.error();
  if (*form == Form::Array) {
    for (std::size_t index = 0; index < shape.fields.size(); ++index) {
      VESK_TRY(next_array_element(index));
      Status field = read_field(index);
      if (!field.ok()) return fail();
    }
    return end_array_record();
  }
  std::uint32_t seen = 0;
  bool first = true;
  for (;;) {
    Result<std::size_t> index = next_object_field(shape, seen, first);
    if (!index.ok()) return index.error();
    if (*index == kEndOfRecord) return ok_status();
    Status field = read_field(*index);
    if (!field.ok()) return fail();
  }
}

template <class ReadValue>
auto RecordReader::read_optional(ReadValue&& read_value)
    -> Result<std::optional<ResultValue<decltype(read_value(*this))>>> {
  using T = ResultValue<decltype(read_value(*this))>;
  if (failed_) return CryptoError::Invalid;
  if (at(TokenKind::Null)) {
    advance();
    if (failed_) return CryptoError::Invalid;
    return std::optional<T>();
  }
  auto value = read_value(*this);
  if (!value.ok()) return fail();
  return std::optional<T>(std::move(value).value());
}

template <class ReadElement>
auto RecordReader::read_list(ReadElement&& read_element)
    -> Result<std::vector<ResultValue<decltype(read_element(*this))>>> {
  using T = ResultValue<decltype(read_element(*this))>;
  VESK_TRY(begin_array());
  std::vector<T> items;
  if (at(TokenKind::EndArray)) {
    advance();
    if (failed_) return CryptoError::Invalid;
    return items;
  }
  for (;;) {
    auto item = read_element(*this);
    if (!item.ok()) return fail();
    items.push_back(std::move(item).value());
    Result<bool> more = array_continues();
    if (!more.ok()) return more.error();
    if (!*more) return items;
  }
}

template <class ReadFirst, class ReadSecond>
auto RecordReader::read_pair(ReadFirst&& read_first, ReadSecond&& read_second)
    -> Result<std::pair<ResultValue<decltype(read_first(*this))>,
                        ResultValue<decltype(read_second(*this))>>> {
  using A = ResultValue<decltype(read_first(*this))>;
  using B = ResultValue<decltype(read_second(*this))>;
  VESK_TRY(begin_array());
  auto first = read_first(*this);
  if (!first.ok()) return fail();
  VESK_TRY(expect(TokenKind::Comma));
  auto second = read_second(*this);
  if (!second.ok()) return fail();
  VESK_TRY(expect(TokenKind::EndArray));  // a third element fails here
  return std::pair<A, B>(std::move(first).value(), std::move(second).value());
}

}  // namespace vesk_crypto::json
