// RecordWriter: the compact writer of the program's own JSON records.
//
// Appends to one growing text buffer: no white space anywhere, commas between
// members and elements, strings escaped as in text/json_escape.h, numbers
// in decimal without sign, leading zeros, fraction or exponent, byte fields as
// padded standard base64 strings, byte arrays as "[" decimal bytes "]". Record
// writers call key() then one value, in their field order, so the same values
// always give the same bytes.
//
// The buffer is a SecretBytes: several records carry secrets (a vault seed, a
// history body), and it costs nothing for the others. Writing into memory does
// not fail.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/secret.h"

namespace vesk_crypto::json {

class RecordWriter {
 public:
  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The next member's name (inside an object); the value follows.
  void key(std::string_view name);

  void text(std::string_view value);
  // A byte field of secret bytes, encoded in constant time straight into the
  // buffer; public_byte_field writes the same text for public bytes by the
  // faster table encoder.
  void byte_field(ByteView bytes);
  void public_byte_field(ByteView bytes);
  void byte_array(ByteView bytes);
  void u64(std::uint64_t value);
  void boolean(bool value);
  void null();

  // Writes a JSON array of `items`, each by `write_item(writer, item)`.
  template <class Range, class WriteItem>
  void list(const Range& items, WriteItem&& write_item) {
    begin_array();
    for (const auto& item : items) write_item(*this, item);
    end_array();
  }

  // Room for `size` more bytes of text, for a writer that knows roughly how
  // long its record will be: growing the buffer step by step copies it.
  void reserve(std::size_t size) { out_.reserve(out_.size() + size); }

  const SecretBytes& text_buffer() const { return out_; }
  SecretBytes take() && { return std::move(out_); }

 private:
  // Comma before every value but the first of its array; none after a key.
  void before_value();

  SecretBytes out_;
  // One entry per open array or object: whether it already holds an element.
  std::vector<bool> has_element_;
  bool after_key_ = false;
};

// The compact text of a record that has `void serialize(RecordWriter&) const`.
template <class Record>
SecretBytes record_text(const Record& record) {
  RecordWriter writer;
  record.serialize(writer);
  return std::move(writer).take();
}

}  // namespace vesk_crypto::json
