#include "json/record_reader.h"

#include <limits>

#include "base/base64.h"
#include "json/encoded_field.h"
#include "json/value_walk.h"

namespace vesk_crypto::json {

namespace {

// Accepts every event: used to skip a value while walk_value checks its grammar.
struct ValueSkipper {
  bool begin_object() { return true; }
  bool end_object() { return true; }
  bool begin_array() { return true; }
  bool end_array() { return true; }
  bool key(std::string_view) { return true; }
  bool scalar(const Token&) { return true; }
};

}  // namespace

RecordReader::RecordReader(ByteView text) : lexer_(text) { advance(); }

CryptoError RecordReader::fail() {
  failed_ = true;
  return CryptoError::Invalid;
}

void RecordReader::advance() {
  if (failed_) return;
  if (!lexer_.next(token_)) {
    failed_ = true;
    token_ = Token{};
  }
}

Status RecordReader::expect(TokenKind kind) {
  if (!at(kind)) return fail();
  advance();
  if (failed_) return CryptoError::Invalid;
  return ok_status();
}

Result<RecordReader::Form> RecordReader::begin_record() {
  if (at(TokenKind::BeginObject)) {
    advance();
    if (failed_) return CryptoError::Invalid;
    return Form::Object;
  }
  if (at(TokenKind::BeginArray)) {
    advance();
    if (failed_) return CryptoError::Invalid;
    return Form::Array;
  }
  return fail();  // a record is an object or an array
}

Result<std::size_t> RecordReader::next_object_field(const RecordShape& shape, std::uint32_t& seen, bool& first) {
  for (;;) {
    if (failed_) return CryptoError::Invalid;
    if (at(TokenKind::EndObject)) {
      // Closing brace: every required field must have been seen.
      for (std::size_t index = 0; index < shape.fields.size(); ++index) {
        if (shape.fields[index].required && (seen >> index & 1U) == 0) return fail();
      }
      advance();
      if (failed_) return CryptoError::Invalid;
      return kEndOfRecord;
    }
    if (!first) VESK_TRY(expect(TokenKind::Comma));  // "{,…" and "…,}" fail below
    first = false;
    if (!at(TokenKind::String)) return fail();

    std::size_t index = 0;
    while (index < shape.fields.size() && shape.fields[index].key != token_.text) ++index;
    if (index < shape.fields.size()) {
      // A key seen twice fails, whatever its first value was (null included).
      if ((seen >> index & 1U) != 0) return fail();
      seen |= 1U << index;
      advance();
      VESK_TRY(expect(TokenKind::Colon));
      return index;
    }
    if (shape.unknown_keys == UnknownKeys::Refuse) return fail();
    advance();
    VESK_TRY(expect(TokenKind::Colon));
    VESK_TRY(skip_value());
  }
}

Status RecordReader::next_array_element(std::size_t index) {
  if (index > 0) return expect(TokenKind::Comma);
  if (failed_) return CryptoError::Invalid;
  return ok_status();
}

Status RecordReader::end_array_record() { return expect(TokenKind::EndArray); }

Status RecordReader::begin_array() { return expect(TokenKind::BeginArray); }

Result<bool> RecordReader::array_continues() {
  if (at(TokenKind::Comma)) {
    advance();
    if (failed_) return CryptoError::Invalid;
    return true;
  }
  if (at(TokenKind::EndArray)) {
    advance();
    if (failed_) return CryptoError::Invalid;
    return false;
  }
  return fail();
}

Result<std::string> RecordReader::read_text() {
  if (!at(TokenKind::String)) return fail();
  std::string text(token_.text);  // the lexer guarantees valid UTF-8
  advance();
  if (failed_) return CryptoError::Invalid;
  return text;
}

Result<SecretBytes> RecordReader::read_secret_byte_field() {
  if (!at(TokenKind::String)) return fail();  // a number or array is not a byte field
  Result<SecretBytes> bytes = decode_secret_base64(token_.text, encoded_field::kMaxEncodedFieldBytes);
  if (!bytes.ok()) return fail();
  advance();
  if (failed_) return CryptoError::Invalid;
  return bytes;
}

Result<Bytes> RecordReader::read_byte_field() {
  if (!at(TokenKind::String)) return fail();
  Result<Bytes> bytes = decode_public_base64(token_.text, encoded_field::kMaxEncodedFieldBytes);
  if (!bytes.ok()) return fail();
  advance();
  if (failed_) return CryptoError::Invalid;
  return bytes;
}

Result<std::uint8_t> RecordReader::read_u8() {
  Result<std::uint64_t> value = read_u64();
  if (!value.ok()) return value.error();
  if (*value > std::numeric_limits<std::uint8_t>::max()) return fail();
  return static_cast<std::uint8_t>(*value);
}

Result<std::uint64_t> RecordReader::read_u64() {
  // Only an integer literal without sign, fraction or exponent that fits 64
  // bits: 1.0, 1e0, -1 and 18446744073709551616 all fail.
  if (!at(TokenKind::Number) || token_.number_kind != NumberKind::Unsigned) return fail();
  const std::uint64_t value = token_.unsigned_value;
  advance();
  if (failed_) return CryptoError::Invalid;
  return value;
}

Result<bool> RecordReader::read_bool() {
  bool value = false;
  if (at(TokenKind::True)) {
    value = true;
  } else if (!at(TokenKind::False)) {
    return fail();
  }
  advance();
  if (failed_) return CryptoError::Invalid;
  return value;
}

template <class Buffer>
Result<Buffer> RecordReader::read_byte_array_into() {
  // The lexer reads the elements straight from the text: a long array costs
  // no token per byte.
  if (!at(TokenKind::BeginArray)) return fail();
  Buffer bytes;
  if (!lexer_.read_byte_values(bytes)) return fail();
  advance();
  if (failed_) return CryptoError::Invalid;
  return bytes;
}

Result<Bytes> RecordReader::read_byte_array() { return read_byte_array_into<Bytes>(); }

Result<SecretBytes> RecordReader::read_secret_byte_array() { return read_byte_array_into<SecretBytes>(); }

Status RecordReader::skip_value() {
  if (failed_) return CryptoError::Invalid;
  ValueSkipper skipper;
  // No depth limit of its own: the explicit stack is bounded by the input.
  if (!walk_value(lexer_, token_, skipper, std::numeric_limits<std::size_t>::max())) return fail();
  advance();
  if (failed_) return CryptoError::Invalid;
  return ok_status();
}

Status RecordReader::finish() {
  if (failed_) return CryptoError::Invalid;
  // The lexer has already skipped the white space after the value.
  if (token_.kind != TokenKind::End) return fail();
  return ok_status();
}

}  // namespace vesk_crypto::json
