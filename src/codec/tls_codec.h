// TLS presentation-language codec (the form RFC 9420 section 2.1 fixes):
// fixed-width big-endian integers, the variable-length integer of section
// 2.1.2 as the length prefix of every vector, optionals and structs.
//
// TlsReader is a bounded view over untrusted input. Every read checks the
// remaining length first; the first failure is sticky, so a decoder may chain
// reads and test once. Nothing is allocated beyond what the input itself holds.
// TlsWriter appends to a growing buffer and stays failed once a length does
// not fit the varint range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"

namespace vesk_crypto::codec {

// Largest value a varint can carry (30 bits).
inline constexpr std::uint64_t kMaxVarint = (std::uint64_t{1} << 30) - 1;

class TlsReader {
 public:
  explicit TlsReader(ByteView data) : data_(data) {}

  bool ok() const { return !failed_; }
  bool failed() const { return failed_; }
  std::size_t remaining() const { return failed_ ? 0 : data_.size() - position_; }
  bool at_end() const { return remaining() == 0; }
  std::size_t position() const { return position_; }
  // The bytes consumed so far (for hashing an encoded prefix).
  ByteView consumed() const { return data_.first(position_); }
  void fail() { failed_ = true; }

  bool read_u8(std::uint8_t& out);
  bool read_u16(std::uint16_t& out);
  bool read_u32(std::uint32_t& out);
  bool read_u64(std::uint64_t& out);
  // Variable-length integer; refuses the reserved 0b11 prefix and any value not
  // in its shortest encoding.
  bool read_varint(std::uint64_t& out);
  // Exactly `size` raw bytes, as a view into the input.
  bool read_raw(std::size_t size, ByteView& out);
  // opaque<V>: varint length then that many bytes, as a view into the input.
  bool read_opaque(ByteView& out);
  bool read_opaque(Bytes& out);
  bool read_opaque(SecretBytes& out);
  // A vector's length prefix and body: `body` becomes a reader over the body.
  bool read_vector(TlsReader& body);
  // optional<T>'s presence octet: 0 or 1, anything else fails.
  bool read_presence(bool& present);

  // Success only when nothing failed and every byte was consumed.
  Status finish() const { return (!failed_ && position_ == data_.size()) ? ok_status() : CryptoError::Invalid; }

 private:
  bool take(std::size_t size, const std::uint8_t*& out);

  ByteView data_;
  std::size_t position_ = 0;
  bool failed_ = false;
};

// Reads a vector<T>: a length prefix and elements until the body is used up.
// An element reader that fails, or that consumes nothing, fails the vector.
template <class T, class ReadElement>
bool read_vector_of(TlsReader& reader, std::vector<T>& out, ReadElement read_element) {
  TlsReader body(ByteView{});
  if (!reader.read_vector(body)) return false;
  out.clear();
  while (!body.at_end()) {
    const std::size_t before = body.remaining();
    T element{};
    if (!read_element(body, element) || body.failed() || body.remaining() >= before) {
      reader.fail();
      return false;
    }
    out.push_back(std::move(element));
  }
  return true;
}

// Decodes a whole byte string with `read`, refusing trailing bytes.
template <class T, class Read>
Result<T> decode_exact(ByteView bytes, Read read) {
  TlsReader reader(bytes);
  T value{};
  if (!read(reader, value)) return CryptoError::Invalid;
  VESK_TRY(reader.finish());
  return value;
}

template <class Buffer>
class BasicTlsWriter {
 public:
  bool ok() const { return !failed_; }
  bool failed() const { return failed_; }
  void fail() { failed_ = true; }

  void write_u8(std::uint8_t value) { out_.push_back(value); }
  void write_u16(std::uint16_t value) { write_be(value, 2); }
  void write_u32(std::uint32_t value) { write_be(value, 4); }
  void write_u64(std::uint64_t value) { write_be(value, 8); }

  void write_varint(std::uint64_t value) {
    if (value < 0x40) {
      write_be(value, 1);
    } else if (value < 0x4000) {
      write_be(0x4000 | value, 2);
    } else if (value <= kMaxVarint) {
      write_be(0x80000000u | value, 4);
    } else {
      failed_ = true;
    }
  }

  void write_raw(ByteView bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }
  void write_opaque(ByteView bytes) {
    write_varint(bytes.size());
    write_raw(bytes);
  }
  void write_presence(bool present) { write_u8(present ? 1 : 0); }

  // Writes a vector whose body `write_body(BasicTlsWriter&)` produces.
  template <class WriteBody>
  void write_vector(WriteBody write_body) {
    BasicTlsWriter body;
    write_body(body);
    if (body.failed()) failed_ = true;
    write_varint(body.out_.size());
    out_.insert(out_.end(), body.out_.begin(), body.out_.end());
  }

  const Buffer& bytes() const { return out_; }
  // The encoding, or CryptoError::Invalid if any write failed.
  Result<Buffer> finish() && {
    if (failed_) return CryptoError::Invalid;
    return std::move(out_);
  }

 private:
  void write_be(std::uint64_t value, int width) {
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) {
      out_.push_back(static_cast<std::uint8_t>(value >> shift));
    }
  }

  Buffer out_;
  bool failed_ = false;
};

using TlsWriter = BasicTlsWriter<Bytes>;
using SecretTlsWriter = BasicTlsWriter<SecretBytes>;

}  // namespace vesk_crypto::codec
