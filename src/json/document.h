// private to src/json
// Document: one parsed JSON text kept as a flat tape of 64-bit words, every
// value in text order, so that a parsed request costs a few bytes per byte of
// its text and makes no allocation per value.
//
// Word layout: the low 8 bits are the tag, the upper 56 bits its payload.
//   Null, False, True                 one word, no payload
//   Unsigned, Negative                one word: the value, or the magnitude of
//                                     a negative value, below 2^56
//   Float                             one word: the double's upper 56 bits, for
//                                     a double whose low 8 bits are zero
//   WideUnsigned, WideNegative,       two words: the tag, then all 64 bits
//   WideFloat
//   String                            the byte length, then the bytes packed
//                                     into ceil(length / 8) words (zero padded)
//   SourceString                      two words: the byte length, then the
//                                     offset of the bytes in the document's own
//                                     copy of the text (a string without escapes
//                                     in a text the document holds)
//   Array, Object                     the index just past the container's last
//                                     word; its elements follow (an object's as
//                                     name, value, name, value, ...)
//
// Every value takes at most as many words as its text takes bytes (the
// shortest two-word values, such as 0.1, are three bytes long), so a tape
// reserved at the text's length never regrows; reserved words that are never
// written are never touched, and so cost no resident memory.
//
// A document may hold the text it was parsed from (a request line): its
// strings without escapes then stay in that text, so that a long value (an
// attachment's base64) is never copied into the tape.
//
// The tape and the held text carry request strings (key text), so both are
// wiped when they are released (the tape also when it regrows). A document
// is immutable once built and may be read from several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/secret.h"

namespace vesk_crypto::json::detail {

enum class Tag : std::uint8_t {
  Null,
  False,
  True,
  Unsigned,
  WideUnsigned,
  Negative,
  WideNegative,
  Float,
  WideFloat,
  String,
  SourceString,
  Array,
  Object,
};

class Document {
 public:
  // Room for `word_capacity` words; more are allocated if ever needed.
  explicit Document(std::size_t word_capacity);
  // The same, holding `source`, the text that is parsed into it.
  Document(std::size_t word_capacity, SecretBytes source);
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // Building, in text order.
  void push_null();
  void push_bool(bool value);
  void push_unsigned(std::uint64_t value);
  void push_negative(std::int64_t value);
  void push_float(double value);
  void push_string(std::string_view text);
  // A string that lies in the held text, at `offset`.
  void push_source_string(std::size_t offset, std::size_t length);
  // The held text (empty when the document holds none).
  ByteView source() const { return view_of(source_); }
  // Starts an array or object and returns its index; close() it after its
  // last element.
  std::size_t open(Tag container);
  void close(std::size_t container);

  // Reading. `index` must be the index of a value (0 is the whole text's).
  Tag tag(std::size_t index) const { return static_cast<Tag>(words_[index] & 0xFF); }
  // The index just past the value at `index`: its next sibling, if any.
  std::size_t after(std::size_t index) const;
  // The index just past an array's or object's last element; its first
  // element, if any, is at index + 1.
  std::size_t end_of(std::size_t container) const { return static_cast<std::size_t>(payload(container)); }
  bool boolean(std::size_t index) const { return tag(index) == Tag::True; }
  std::uint64_t unsigned_value(std::size_t index) const;
  std::int64_t negative_value(std::size_t index) const;
  double float_value(std::size_t index) const;
  std::string_view text(std::size_t index) const;
  // The name indices of an object's members in ascending byte order of the
  // names; of equal names only the last in the text, the one that counts.
  std::vector<std::size_t> member_names_in_order(std::size_t object) const;

  std::size_t size() const { return size_; }

 private:
  std::uint64_t payload(std::size_t index) const { return words_[index] >> 8; }
  void push(Tag tag, std::uint64_t payload);
  void push_raw(std::uint64_t word);
  void reserve_more(std::size_t words);

  SecretBytes source_;
  std::unique_ptr<std::uint64_t[]> words_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace vesk_crypto::json::detail
