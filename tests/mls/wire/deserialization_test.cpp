#include <gtest/gtest.h>

#include "base/digest.h"
#include "mls/wire/codec.h"
#include "support/vectors.h"

namespace vesk_crypto::mls {
namespace {

using vesk_test::Json;
using vesk_test::TrackedVector;

// deserialization.json: the variable-length vector headers of RFC 9420 section
// 2.1.2, each with the length it announces.
TEST(DeserializationVectors, VectorLengthHeaders) {
  const Json all = vesk_test::load_json("mls/deserialization.json");
  ASSERT_FALSE(all.empty());
  for (const Json& entry : all) {
    TrackedVector v(entry, "deserialization");
    const Bytes header = v.bytes("vlbytes_header");
    const std::uint64_t length = v.number("length");

    TlsReader reader(header);
    std::uint64_t decoded = 0;
    ASSERT_TRUE(reader.read_varint(decoded)) << to_lower_hex(header);
    EXPECT_EQ(decoded, length);
    EXPECT_TRUE(reader.finish().ok());

    TlsWriter writer;
    writer.write_varint(length);
    auto encoded = std::move(writer).finish();
    ASSERT_TRUE(encoded.ok());
    EXPECT_EQ(to_lower_hex(*encoded), to_lower_hex(header));

    // The header with its whole body reads as one opaque value; one byte short
    // fails. Bodies are built only for lengths that fit comfortably in memory.
    if (length <= 0x10000) {
      Bytes vector = header;
      vector.resize(header.size() + length, 0x5A);
      TlsReader whole(vector);
      ByteView body;
      ASSERT_TRUE(whole.read_opaque(body));
      EXPECT_EQ(body.size(), length);
      EXPECT_TRUE(whole.finish().ok());
      if (length > 0) {
        TlsReader short_reader(ByteView(vector).first(vector.size() - 1));
        EXPECT_FALSE(short_reader.read_opaque(body));
      }
    } else {
      TlsReader header_only(header);
      ByteView body;
      EXPECT_FALSE(header_only.read_opaque(body));
      EXPECT_TRUE(header_only.failed());
    }
    v.expect_all_read();
  }
}

}  // namespace
}  // namespace vesk_crypto::mls
