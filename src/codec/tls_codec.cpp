/*
 * Decodes the TLS presentation language from a bounded byte view. Every read goes through take,
 * which checks the remaining length and hands out a pointer into the input, so nothing is copied
 * until an opaque read fills a Bytes or SecretBytes. Fixed-width integers and varints are folded
 * big-endian by read_be. Opaque values, vectors and presence octets build on the varint length
 * prefix. Any failure sets the shared failed_ flag, and every later read then fails.
 */
#include "codec/tls_codec.h"

namespace vesk_crypto::codec {

bool TlsReader::take(std::size_t size, const std::uint8_t*& out) {
  // Comparing the remaining length with size, rather than adding size to position_, keeps a huge
  // size from wrapping around.
  if (failed_ || data_.size() - position_ < size) {
    failed_ = true;
    return false;
  }
  out = data_.data() + position_;
  position_ += size;
  return true;
}

namespace {
// Folds the bytes most significant first: 0x01 0x02 at width 2 give 0x0102.
std::uint64_t read_be(const std::uint8_t* p, int width) {
  std::uint64_t value = 0;
  for (int i = 0; i < width; ++i) value = value << 8 | p[i];
  return value;
}
}  // namespace

bool TlsReader::read_u8(std::uint8_t& out) {
  const std::uint8_t* p = nullptr;
  if (!take(1, p)) return false;
  out = p[0];
  return true;
}

bool TlsReader::read_u16(std::uint16_t& out) {
  const std::uint8_t* p = nullptr;
  if (!take(2, p)) return false;
  out = static_cast<std::uint16_t>(read_be(p, 2));
  return true;
}

bool TlsReader::read_u32(std::uint32_t& out) {
  const std::uint8_t* p = nullptr;
  if (!take(4, p)) return false;
  out = static_cast<std::uint32_t>(read_be(p, 4));
  return true;
}

bool TlsReader::read_u64(std::uint64_t& out) {
  const std::uint8_t* p = nullptr;
  if (!take(8, p)) return false;
  out = read_be(p, 8);
  return true;
}

bool TlsReader::read_varint(std::uint64_t& out) {
  if (failed_ || at_end()) {
    failed_ = true;
    return false;
  }
  // The top two bits of the first byte choose the width: 0 means 1 byte, 1 means 2 and 2 means 4.
  const std::uint8_t prefix = data_[position_] >> 6;
  if (prefix == 3) {
    failed_ = true;
    return false;
  }
  const int width = 1 << prefix;  // 1, 2 or 4 bytes
  const std::uint8_t* p = nullptr;
  if (!take(static_cast<std::size_t>(width), p)) return false;
  // The mask strips the two prefix bits: 0x40 0x25 decode to 0x25, which the minimality check then
  // refuses because one byte holds it.
  std::uint64_t value = read_be(p, width) & ((std::uint64_t{1} << (width * 8 - 2)) - 1);
  // Section 2.1.2: a value must use the shortest encoding that holds it.
  const bool minimal = (width == 1) || (width == 2 && value >= 0x40) || (width == 4 && value >= 0x4000);
  if (!minimal) {
    failed_ = true;
    return false;
  }
  out = value;
  return true;
}

bool TlsReader::read_raw(std::size_t size, ByteView& out) {
  const std::uint8_t* p = nullptr;
  if (!take(size, p)) return false;
  out = ByteView(p, size);
  return true;
}

bool TlsReader::read_opaque(ByteView& out) {
  std::uint64_t size = 0;
  if (!read_varint(size)) return false;
  // A varint carries at most 30 bits, so the cast keeps the value, and take still bounds it by the
  // input.
  return read_raw(static_cast<std::size_t>(size), out);
}

bool TlsReader::read_opaque(Bytes& out) {
  ByteView view;
  if (!read_opaque(view)) return false;
  out.assign(view.begin(), view.end());
  return true;
}

bool TlsReader::read_opaque(SecretBytes& out) {
  ByteView view;
  if (!read_opaque(view)) return false;
  out.assign(view.begin(), view.end());
  return true;
}

bool TlsReader::read_vector(TlsReader& body) {
  ByteView view;
  if (!read_opaque(view)) return false;
  // The body reader views the same input, so its views live only as long as that input.
  body = TlsReader(view);
  return true;
}

bool TlsReader::read_presence(bool& present) {
  std::uint8_t octet = 0;
  if (!read_u8(octet)) return false;
  if (octet > 1) {
    failed_ = true;
    return false;
  }
  present = octet == 1;
  return true;
}

}  // namespace vesk_crypto::codec
