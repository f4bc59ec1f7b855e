/*
 * Builds compact JSON text by appending to one growing buffer, `out_`. `has_element_` holds one
 * flag per open object or array, and `after_key_` is set by key(). Every value writer first calls
 * before_value(), so commas come out of that shared state and not out of the caller. Each
 * begin_object or begin_array must be matched by its own end call, since the end calls pop the
 * stack without checking it.
 */
#include "json/record_writer.h"

#include <sodium.h>

#include <charconv>

#include "base/base64.h"
#include "json/string_escape.h"

namespace vesk_crypto::json {

// For example, key "a", u64 1, key "b" writes {"a":1,"b": because the second key finds its object
// already holding an element, while the value after a key finds after_key_ set and writes no
// comma.
void RecordWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // With the stack empty, a top-level value gets no comma.
  if (!has_element_.empty()) {
    if (has_element_.back()) out_.push_back(',');
    has_element_.back() = true;
  }
}

void RecordWriter::begin_object() {
  before_value();
  out_.push_back('{');
  has_element_.push_back(false);
}

void RecordWriter::end_object() {
  out_.push_back('}');
  has_element_.pop_back();
}

void RecordWriter::begin_array() {
  before_value();
  out_.push_back('[');
  has_element_.push_back(false);
}

void RecordWriter::end_array() {
  out_.push_back(']');
  has_element_.pop_back();
}

void RecordWriter::key(std::string_view name) {
  before_value();
  append_json_string(out_, name);
  out_.push_back(':');
  after_key_ = true;
}

void RecordWriter::text(std::string_view value) {
  before_value();
  append_json_string(out_, value);
}

void RecordWriter::byte_field(ByteView bytes) {
  before_value();
  out_.push_back('"');
  // The base64 text of a secret is as secret as its bytes: it is encoded
  // straight into the wiping buffer, with no temporary copy.
  const std::size_t start = out_.size();
  const std::size_t length = base64_length(bytes.size());
  // For three bytes base64_length gives 4, so five bytes are grown, the NUL is written into the
  // fifth, and that byte is cut off again below.
  out_.resize(start + length + 1);  // libsodium writes a terminating NUL
  sodium_bin2base64(reinterpret_cast<char*>(out_.data() + start), length + 1, bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out_.resize(start + length);
  out_.push_back('"');
}

void RecordWriter::public_byte_field(ByteView bytes) {
  before_value();
  const std::size_t start = out_.size();
  const std::size_t length = base64_length(bytes.size());
  // The two quotes and the encoded text fill this space exactly, so no NUL is written and the size
  // needs no trimming afterwards.
  out_.resize(start + length + 2);
  out_[start] = '"';
  base64_encode_into(bytes, reinterpret_cast<char*>(out_.data() + start + 1));
  out_.back() = '"';
}

void RecordWriter::byte_array(ByteView bytes) {
  before_value();
  // At most three digits and a comma per byte, written in place.
  const std::size_t start = out_.size();
  // For bytes {7, 255} this grows 10 bytes, writes "[7,255]", which is seven bytes, and the final
  // resize gives back the other three; an empty view writes "[]".
  out_.resize(start + 2 + 4 * bytes.size());
  char* place = reinterpret_cast<char*>(out_.data() + start);
  char* const end = place + 2 + 4 * bytes.size();
  *place++ = '[';
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) *place++ = ',';
    place = std::to_chars(place, end, bytes[i]).ptr;
  }
  *place++ = ']';
  out_.resize(static_cast<std::size_t>(place - reinterpret_cast<char*>(out_.data())));
}

void RecordWriter::u64(std::uint64_t value) {
  before_value();
  // The largest 64-bit value has 20 digits, so this buffer always holds it.
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  append(out_, std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

void RecordWriter::boolean(bool value) {
  before_value();
  append(out_, std::string_view(value ? "true" : "false"));
}

void RecordWriter::null() {
  before_value();
  append(out_, std::string_view("null"));
}

}  // namespace vesk_crypto::json
