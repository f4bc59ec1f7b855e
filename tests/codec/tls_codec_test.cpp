/*
 * Exercises the TLS-style codec, where TlsWriter encodes varints, opaque byte strings, u16 values
 * and length-prefixed vectors and hands back its bytes through finish() on an rvalue, and
 * TlsReader reads them back. Varints carry a two-bit width prefix and must use their shortest
 * width. Each reader call returns false on bad input and leaves the reader failed, and finish()
 * fails after any earlier failure or when bytes are left over. read_vector_of and decode_exact
 * build typed reads on top of the reader.
 */
#include <gtest/gtest.h>

#include "base/digest.h"
#include "codec/tls_codec.h"
#include "support/vectors.h"

namespace vesk_crypto::codec {
namespace {

using vesk_test::hex_bytes;

// Values 0 to 63 take one byte, up to 16383 two bytes with prefix 01, up to kMaxVarint four bytes
// with prefix 10; for example 15293 is 0x3bbd, and setting the 0x40 prefix bit gives 7bbd.
TEST(TlsVarint, EncodesAtEachWidthBoundary) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "00"},          {37, "25"},         {63, "3f"},         {64, "4040"},
      {15293, "7bbd"},    {16383, "7fff"},    {16384, "80004000"}, {494878333, "9d7f3e7d"},
      {kMaxVarint, "bfffffff"},
  };
  for (auto [value, hex] : cases) {
    TlsWriter writer;
    writer.write_varint(value);
    // finish is called on an rvalue, so the writer is spent after it.
    auto bytes = std::move(writer).finish();
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(to_lower_hex(*bytes), hex) << value;

    TlsReader reader(*bytes);
    std::uint64_t back = 0;
    ASSERT_TRUE(reader.read_varint(back));
    EXPECT_EQ(back, value);
    // finish also requires that every byte was consumed.
    EXPECT_TRUE(reader.finish().ok());
  }
}

// A value written wider than its shortest width is refused, as are the 11 prefix and input cut
// short.
TEST(TlsVarint, RefusesNonMinimalReservedAndTruncated) {
  const char* refused[] = {
      "4025",      // 37 in two bytes
      "403f",      // 63 in two bytes
      "80000040",  // 64 in four bytes
      "80003fff",  // 16383 in four bytes
      "c000000000000000",  // reserved 0b11 prefix
      "40",        // truncated two-byte form
      "800040",    // truncated four-byte form
      "",
  };
  for (const char* hex : refused) {
    Bytes input = hex_bytes(hex);
    TlsReader reader(input);
    std::uint64_t value = 0;
    EXPECT_FALSE(reader.read_varint(value)) << hex;
    // A failed read leaves the reader marked failed.
    EXPECT_TRUE(reader.failed()) << hex;
  }
}

TEST(TlsVarint, WriterFailsPastThirtyBits) {
  TlsWriter writer;
  // kMaxVarint is bfffffff, 2^30 − 1, the largest four-byte value; the overflow surfaces at
  // finish.
  writer.write_varint(kMaxVarint + 1);
  EXPECT_FALSE(std::move(writer).finish().ok());
}

TEST(TlsReader, OpaqueTruncationAndTrailingBytes) {
  TlsWriter writer;
  writer.write_opaque(as_bytes("hello"));
  writer.write_u16(0xBEEF);
  Bytes encoded = *std::move(writer).finish();

  // Every strict prefix fails cleanly.
  for (std::size_t cut = 0; cut < encoded.size(); ++cut) {
    // Each cut ends inside the opaque or before the u16 is complete; the later read still runs,
    // and finish reports the failure.
    TlsReader reader(ByteView(encoded).first(cut));
    ByteView text;
    std::uint16_t tail = 0;
    reader.read_opaque(text);
    reader.read_u16(tail);
    EXPECT_FALSE(reader.finish().ok()) << cut;
  }
  // The whole encoding reads; one extra byte is trailing data.
  Bytes longer = encoded;
  longer.push_back(0);
  for (const Bytes* input : {&encoded, &longer}) {
    TlsReader reader(*input);
    ByteView text;
    std::uint16_t tail = 0;
    EXPECT_TRUE(reader.read_opaque(text) && reader.read_u16(tail));
    EXPECT_EQ(as_text(text), "hello");
    EXPECT_EQ(tail, 0xBEEF);
    // Only the exact-length input finishes without error.
    EXPECT_EQ(reader.finish().ok(), input == &encoded);
  }
}

TEST(TlsReader, OpaqueLengthBeyondInputFailsWithoutAllocating) {
  Bytes input = hex_bytes("bfffffff00");  // claims 2^30 - 1 bytes, holds one
  TlsReader reader(input);
  Bytes out;
  // The claimed length exceeds the remaining input, so the read fails and `out` stays empty.
  EXPECT_FALSE(reader.read_opaque(out));
  EXPECT_TRUE(out.empty());
}

TEST(TlsReader, VectorOfElements) {
  TlsWriter writer;
  writer.write_vector([](TlsWriter& body) {
    body.write_u16(1);
    body.write_u16(2);
    body.write_u16(3);
  });
  Bytes encoded = *std::move(writer).finish();
  // A one-byte varint length of 6, then three big-endian u16 values.
  EXPECT_EQ(to_lower_hex(encoded), "06000100020003");

  auto values = decode_exact<std::vector<std::uint16_t>>(encoded, [](TlsReader& r, std::vector<std::uint16_t>& out) {
    return read_vector_of(r, out, [](TlsReader& e, std::uint16_t& v) { return e.read_u16(v); });
  });
  ASSERT_TRUE(values.ok());
  EXPECT_EQ(*values, (std::vector<std::uint16_t>{1, 2, 3}));

  // A body that ends inside an element fails the vector.
  Bytes odd = hex_bytes("050001000200");
  // A length of 5 covers two u16 values and one stray byte, so the third element runs out.
  TlsReader reader(odd);
  std::vector<std::uint16_t> out;
  EXPECT_FALSE(read_vector_of(reader, out, [](TlsReader& e, std::uint16_t& v) { return e.read_u16(v); }));
}

// Only 00 and 01 are valid presence octets; any other byte fails the read.
TEST(TlsReader, PresenceOctetIsZeroOrOne) {
  for (auto [hex, ok, present] : {std::tuple{"00", true, false}, std::tuple{"01", true, true},
                                  std::tuple{"02", false, false}, std::tuple{"ff", false, false}}) {
    Bytes input = hex_bytes(hex);
    TlsReader reader(input);
    bool value = false;
    EXPECT_EQ(reader.read_presence(value), ok) << hex;
    if (ok) {
      EXPECT_EQ(value, present) << hex;
    }
  }
}

}  // namespace
}  // namespace vesk_crypto::codec
