/*
 * Tests the JSON record reader and writer. read_sample drives RecordReader::read_record with the
 * three-field table kSampleFields and sends each field index the reader hands back to a typed
 * read. sample_from_json wraps that in read_whole_text, so the input must be one record and
 * nothing more. The record tests run every text in both UnknownKeys modes, and the scalar tests
 * use read_value to read a single typed value. The writer tests call RecordWriter in the order the
 * text should come out, and the last one checks that reading a record and writing its fields again
 * gives back the input bytes.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/digest.h"
#include "json/encoded_field.h"
#include "json/record_reader.h"
#include "json/record_writer.h"

namespace vesk_crypto::json {
namespace {

// A small record with a required text, a required number and an optional
// text, read strict or lenient: enough to show every rule of the reader.
struct Sample {
  std::string name;
  std::uint64_t count = 0;
  std::optional<std::string> note;
};

// The index of each entry is the field number read_sample switches on, and also the position in
// the array form. Only note passes false, and objects without note are accepted. Yet ["a",1] is
// refused, so the array form needs all three elements, with null standing for an absent note.
constexpr FieldSpec kSampleFields[] = {{"name"}, {"count"}, {"note", false}};

// A free function taking the reader, so it can be handed to read_optional, which reads note as
// either null or text.
Result<std::string> read_text(RecordReader& reader) { return reader.read_text(); }

Result<Sample> read_sample(RecordReader& reader, UnknownKeys unknown_keys) {
  Sample sample;
  // The callback receives the index into kSampleFields of the key just read. The tests show that
  // repeated keys and missing required ones are refused by read_record itself, so each case only
  // reads and stores one value. Any index outside the table yields Invalid.
  VESK_TRY(reader.read_record(RecordShape{kSampleFields, unknown_keys}, [&](std::size_t field) -> Status {
    switch (field) {
      case 0:
        return store(sample.name, reader.read_text());
      case 1:
        return store(sample.count, reader.read_u64());
      case 2:
        return store(sample.note, reader.read_optional(read_text));
      default:
        return CryptoError::Invalid;
    }
  }));
  return sample;
}

Result<Sample> sample_from_json(std::string_view text, UnknownKeys unknown_keys) {
  // White space around the record is accepted. Anything else after it, even a single NUL byte,
  // makes the read fail, as the trailing-text cases show.
  return read_whole_text(as_bytes(text), [&](RecordReader& reader) { return read_sample(reader, unknown_keys); });
}

// Whether the text is expected to read under UnknownKeys::Refuse and under UnknownKeys::Skip, in
// that order.
struct RecordCase {
  std::string text;
  bool strict_reads;
  bool lenient_reads;
};

TEST(RecordRules, ObjectAndArrayFormsKeysAndTrailingText) {
  const RecordCase cases[] = {
      {R"({"name":"a","count":1})", true, true},
      {R"({"count":1,"note":"x","name":"a"})", true, true},  // any key order
      {R"({"name":"a","count":1,"note":null})", true, true},
      {R"({"n\u0061me":"a","count":1})", true, true},        // keys compared after unescaping
      {R"(["a",1,null])", true, true},
      {R"(["a",1,"x"])", true, true},
      {" \t\r\n{\"name\":\"a\",\"count\":1} \t\r\n", true, true},  // white space around
      // Unknown keys: refused by a strict record, skipped (any value) by a lenient one.
      {R"({"name":"a","count":1,"extra":null})", false, true},
      {R"({"extra":{"deep":[1,[2,{"x":"y"}]],"e":"\u00e9"},"name":"a","count":1})", false, true},
      {R"({"Name":"a","count":1})", false, false},           // case-sensitive: "name" missing
      {R"({"name":"a","count":1,"extra":[1,}})", false, false},  // a skipped value must be well formed
      // Repeated keys, also after null.
      {R"({"name":"a","count":1,"name":"a"})", false, false},
      {R"({"note":null,"name":"a","count":1,"note":"x"})", false, false},
      // Missing required fields, wrong lengths of the array form.
      {R"({"name":"a"})", false, false},
      {R"({})", false, false},
      {R"(["a",1])", false, false},
      {R"(["a",1,null,null])", false, false},
      {R"([])", false, false},
      // Wrong kinds and broken syntax.
      {R"({"name":1,"count":1})", false, false},
      {R"({"name":"a","count":"1"})", false, false},
      {R"({"name":"a","count":1,})", false, false},
      {R"({,"name":"a","count":1})", false, false},
      {R"({"name":"a" "count":1})", false, false},
      {R"("text")", false, false},
      {"null", false, false},
      {"", false, false},
      // Trailing text other than white space.
      {R"({"name":"a","count":1}x)", false, false},
      {R"({"name":"a","count":1}{})", false, false},
      {std::string(R"({"name":"a","count":1})") + std::string(1, '\0'), false, false},
      {R"({"name":"a","count":1}])", false, false},
  };
  for (const auto& c : cases) {
    for (UnknownKeys mode : {UnknownKeys::Refuse, UnknownKeys::Skip}) {
      // For example, {"name":"a","count":1,"extra":null} expects false under Refuse and true under
      // Skip, because only the lenient mode passes over the unknown key.
      const bool expected = mode == UnknownKeys::Refuse ? c.strict_reads : c.lenient_reads;
      Result<Sample> sample = sample_from_json(c.text, mode);
      EXPECT_EQ(sample.ok(), expected) << (mode == UnknownKeys::Refuse ? "strict: " : "lenient: ") << c.text;
      if (!sample.ok()) {
        // Every refusal here, from broken syntax to a repeated key, is expected to come back as
        // the same CryptoError::Invalid.
        EXPECT_EQ(sample.error(), CryptoError::Invalid);
      }
    }
  }
}

TEST(RecordRules, OptionalFieldsAndValues) {
  // With no note key the optional stays empty rather than holding an empty string.
  Result<Sample> absent = sample_from_json(R"({"name":"a","count":7})", UnknownKeys::Refuse);
  ASSERT_TRUE(absent.ok());
  EXPECT_EQ(absent->name, "a");
  EXPECT_EQ(absent->count, 7u);
  EXPECT_FALSE(absent->note.has_value());

  // In the array form elements map to fields by position, so the third element "c" fills note.
  Result<Sample> array = sample_from_json(R"(["b",0,"c"])", UnknownKeys::Refuse);
  ASSERT_TRUE(array.ok());
  EXPECT_EQ(array->note, std::optional<std::string>("c"));
}

TEST(RecordRules, LenientSkipHasNoDepthLimitAndNoRecursion) {
  // The value of the unknown key "x" is 200,000 nested arrays. Skipping it must work without a
  // depth limit and without recursion, so this must not exhaust the stack.
  const std::string deep = std::string(200'000, '[') + std::string(200'000, ']');
  EXPECT_TRUE(sample_from_json(R"({"name":"a","count":1,"x":)" + deep + "}", UnknownKeys::Skip).ok());
  const std::string unclosed = std::string(200'000, '[');
  // The same depth left unclosed must still be refused, because skipping also checks that the
  // value is well formed.
  EXPECT_FALSE(sample_from_json(R"({"name":"a","count":1,"x":)" + unclosed + "}", UnknownKeys::Skip).ok());
}

// Reads a single value with `read` and requires the whole text to be used.
template <class Read>
auto read_value(std::string_view text, Read read) {
  return read_whole_text(as_bytes(text), read);
}

struct NumberCase {
  std::string text;
  bool u8_reads;
  bool u64_reads;
};

// read_u8 takes 0 to 255 and read_u64 takes 0 to 18446744073709551615. One more,
// 18446744073709551616, overflows and is refused. Both accept plain digits only: a sign (even on
// zero), a fraction, an exponent, a leading zero or quotes make the read fail.
TEST(RecordRules, ExactNumberKinds) {
  const NumberCase cases[] = {
      {"0", true, true},
      {"255", true, true},
      {"256", false, true},
      {"18446744073709551615", false, true},
      {"18446744073709551616", false, false},
      {"-1", false, false},
      {"-0", false, false},
      {"1.0", false, false},
      {"1e0", false, false},
      {"01", false, false},
      {"\"1\"", false, false},
      {"true", false, false},
      {"null", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_value(c.text, [](RecordReader& r) { return r.read_u8(); }).ok(), c.u8_reads) << c.text;
    EXPECT_EQ(read_value(c.text, [](RecordReader& r) { return r.read_u64(); }).ok(), c.u64_reads) << c.text;
  }
  EXPECT_EQ(*read_value("18446744073709551615", [](RecordReader& r) { return r.read_u64(); }),
            18446744073709551615ULL);
  EXPECT_EQ(*read_value("255", [](RecordReader& r) { return r.read_u8(); }), 255);
}

TEST(RecordRules, BooleansAndByteArrays) {
  // Only the lowercase literals true and false read as booleans. Numbers, quoted text, null and
  // other capitalisations are refused.
  EXPECT_EQ(*read_value("true", [](RecordReader& r) { return r.read_bool(); }), true);
  EXPECT_EQ(*read_value("false", [](RecordReader& r) { return r.read_bool(); }), false);
  for (const char* text : {"1", "0", "\"true\"", "null", "True"}) {
    EXPECT_FALSE(read_value(text, [](RecordReader& r) { return r.read_bool(); }).ok()) << text;
  }

  struct ArrayCase {
    const char* text;
    bool reads;
    const char* hex;
  };
  // A byte array is a JSON array whose elements are integers from 0 to 255, written without a
  // leading zero, sign, fraction or exponent. An empty array reads as no bytes, and a base64
  // string is refused by this reader.
  const ArrayCase arrays[] = {
      {"[]", true, ""},          {"[0,1,255]", true, "0001ff"}, {"[ 7 ]", true, "07"},
      {"[256]", false, ""},      {"[-1]", false, ""},           {"[1.5]", false, ""},
      {"[1,]", false, ""},       {"[,1]", false, ""},           {"\"AA==\"", false, ""},
      {"[[1]]", false, ""},      {"[\"1\"]", false, ""},        {"[1", false, ""},
      // White space between any two tokens, and the literal forms of JSON
      // numbers that are not byte values.
      {" [\t1 ,\n2\r] ", true, "0102"}, {"[ ]", true, ""},      {"[0,0]", true, "0000"},
      {"[01]", false, ""},       {"[00]", false, ""},          {"[1e2]", false, ""},
      {"[1E0]", false, ""},      {"[-0]", false, ""},          {"[+1]", false, ""},
      {"[1 2]", false, ""},      {"[1000]", false, ""},        {"[2550]", false, ""},
      {"[1,,2]", false, ""},     {"[null]", false, ""},        {"[1]]", false, ""},
  };
  for (const auto& c : arrays) {
    Result<Bytes> bytes = read_value(c.text, [](RecordReader& r) { return r.read_byte_array(); });
    EXPECT_EQ(bytes.ok(), c.reads) << c.text;
    // The hex is compared only when the read was both expected and achieved; an unexpected success
    // or failure is already reported by the check above.
    if (bytes.ok() && c.reads) {
      EXPECT_EQ(to_lower_hex(*bytes), c.hex) << c.text;
    }
  }
}

// Byte fields are standard base64 strings with padding, so the length must be a multiple of four.
// The unused bits of the last group must be zero: in "AB==" the 'B' leaves set bits after the
// single byte. The URL-safe alphabet, white space and bytes above 0x7F are refused.
TEST(RecordRules, ByteFieldsAreCanonicalPaddedBase64) {
  struct FieldCase {
    const char* text;
    bool reads;
    const char* hex;
  };
  const FieldCase cases[] = {
      {R"("")", true, ""},
      {R"("AA==")", true, "00"},
      {R"("AAE=")", true, "0001"},
      {R"("+/8=")", true, "fbff"},
      {R"("AA")", false, ""},       // padding missing
      {R"("AA=")", false, ""},      // one '=' too few
      {R"("AB==")", false, ""},     // non-zero bits after the data
      {R"("A A==")", false, ""},    // space inside
      {R"("AA==\n")", false, ""},   // line feed after
      {R"("-_8=")", false, ""},     // URL-safe alphabet
      {"\"\xc3\xa9" "AA\"", false, ""},  // "\u00e9AA": bytes above 0x7F are not '/'
      {"0", false, ""},             // not a JSON string
      {"[0]", false, ""},
      {"null", false, ""},
  };
  for (const auto& c : cases) {
    Result<Bytes> bytes = read_value(c.text, [](RecordReader& r) { return r.read_byte_field(); });
    EXPECT_EQ(bytes.ok(), c.reads) << c.text;
    if (!bytes.ok()) {
      EXPECT_EQ(bytes.error(), CryptoError::Invalid);
    }
    if (bytes.ok() && c.reads) {
      EXPECT_EQ(to_lower_hex(*bytes), c.hex) << c.text;
    }
  }
}

TEST(RecordRules, ByteFieldLengthIsBoundedBeforeDecoding) {
  // 2,796,204 characters make 699,051 groups of four, which decode to 699,051 × 3 = 2,097,153
  // bytes, the size checked below.
  ASSERT_EQ(encoded_field::MAX_ENCODED_FIELD_LEN, 2'796'204u);
  const std::string at_limit(encoded_field::MAX_ENCODED_FIELD_LEN, 'A');
  // Valid base64, but four characters over the limit.
  const std::string over(encoded_field::MAX_ENCODED_FIELD_LEN + 4, 'A');
  // Secret and public byte fields alike.
  Result<SecretBytes> decoded =
      read_value("\"" + at_limit + "\"", [](RecordReader& r) { return r.read_secret_byte_field(); });
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded->size(), 2'097'153u);
  // The text four characters over the limit is just one more whole group of valid base64, so its
  // refusal can only come from the length bound.
  Result<SecretBytes> refused =
      read_value("\"" + over + "\"", [](RecordReader& r) { return r.read_secret_byte_field(); });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), CryptoError::Invalid);
  // The public byte field reader applies the same limit as the secret one.
  Result<Bytes> public_decoded = read_value("\"" + at_limit + "\"", [](RecordReader& r) { return r.read_byte_field(); });
  ASSERT_TRUE(public_decoded.ok());
  EXPECT_EQ(public_decoded->size(), 2'097'153u);
  EXPECT_FALSE(read_value("\"" + over + "\"", [](RecordReader& r) { return r.read_byte_field(); }).ok());
}

// RecordWriter writes keys in the order they are given, not sorted ("text" before "n" before
// "bytes"), with no white space.
TEST(RecordWriter, CompactFormWithTheEscapingTable) {
  RecordWriter writer;
  writer.begin_object();
  writer.key("text");
  // The explicit length 13 writes exactly these bytes: the quote, the backslash, the controls that
  // have short escapes, two controls that don't, '/', 0x7F and the two bytes of é.
  writer.text(std::string("\"\\\x08\x09\x0a\x0c\x0d\x01\x1f/\x7f\xc3\xa9", 13));
  writer.key("n");
  writer.u64(18446744073709551615ULL);
  writer.key("bytes");
  writer.byte_field(Bytes{0x00, 0xff});
  writer.key("public");
  writer.public_byte_field(Bytes{0x00, 0xff, 0x10});
  writer.key("array");
  writer.byte_array(Bytes{0x00, 0x7f, 0xff, 0x09, 0x64});
  writer.key("no bytes");
  writer.begin_array();
  writer.public_byte_field(ByteView{});
  writer.byte_array(ByteView{});
  writer.end_array();
  writer.key("empty");
  // list writes the brackets itself, so an empty vector with a callback that writes nothing still
  // gives [].
  writer.list(std::vector<int>{}, [](RecordWriter&, int) {});
  writer.key("flags");
  writer.begin_array();
  writer.boolean(true);
  writer.boolean(false);
  writer.null();
  writer.begin_object();
  writer.end_object();
  writer.end_array();
  writer.end_object();
  EXPECT_EQ(text_of(writer.text_buffer()),
            "{\"text\":\"\\\"\\\\\\b\\t\\n\\f\\r\\u0001\\u001f/\x7f\xc3\xa9\","
            "\"n\":18446744073709551615,\"bytes\":\"AP8=\",\"public\":\"AP8Q\",\"array\":[0,127,255,9,100],"
            "\"no bytes\":[\"\",[]],\"empty\":[],"
            "\"flags\":[true,false,null,{}]}");
}

TEST(RecordWriter, WrittenRecordReadsBackAndRewritesToTheSameBytes) {
  const std::string original = "{\"name\":\"q\\\"\\\\\\u0000\xc3\xa9\",\"count\":42,\"note\":null}";
  Result<Sample> sample = sample_from_json(original, UnknownKeys::Refuse);
  ASSERT_TRUE(sample.ok());
  EXPECT_EQ(sample->name, std::string("q\"\\\0\xc3\xa9", 6));

  RecordWriter writer;
  writer.begin_object();
  writer.key("name");
  writer.text(sample->name);
  writer.key("count");
  writer.u64(sample->count);
  writer.key("note");
  // The input spells note as null, so null is written explicitly here. The empty optional the
  // reader kept would not on its own say whether the key was present.
  writer.null();
  writer.end_object();
  EXPECT_EQ(text_of(writer.text_buffer()), original);
}

}  // namespace
}  // namespace vesk_crypto::json
