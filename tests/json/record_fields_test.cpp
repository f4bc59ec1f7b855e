// Record field tables: a reader and a writer driven by one table of key, kind
// and member agree on keys, order and value kinds; values are bound by key in
// the object form and by table order in the array form.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/record_fields.h"
#include "support/outcome.h"

namespace vesk_crypto::json {
namespace {

using vesk_test::outcome;

// Nested record whose table refuses unknown keys, unlike the outer table.
struct Inner {
  std::string label;
  std::uint64_t count = 0;

  static Result<Inner> deserialize(RecordReader& reader);
  void serialize(RecordWriter& writer) const;

  friend bool operator==(const Inner&, const Inner&) = default;
};

// UnknownKeys::Refuse makes any extra key inside "inner" a read failure, which
// TheTableCarriesTheUnknownKeyRule relies on.
constexpr auto kInnerFields = record_fields(UnknownKeys::Refuse, field<kind::Text>("label", &Inner::label),
                                            field<kind::U64>("count", &Inner::count));

// Reading and writing both use kInnerFields, so keys, order and value kinds cannot drift apart.
Result<Inner> Inner::deserialize(RecordReader& reader) { return read_fields(reader, kInnerFields); }
void Inner::serialize(RecordWriter& writer) const { write_fields(writer, kInnerFields, *this); }

// One field of every kind; two texts side by side so that a swap shows.
struct AllKinds {
  std::string first;
  std::string second;
  std::uint8_t small = 0;
  std::uint64_t large = 0;
  bool flag = false;
  Bytes field;
  SecretBytes secret_field;
  Bytes array;
  SecretBytes secret_array;
  Inner inner;
  std::vector<std::string> names;
  std::pair<Bytes, SecretBytes> entry;
  std::optional<std::string> note;

  friend bool operator==(const AllKinds&, const AllKinds&) = default;
};

// The order of entries here sets the write order and each value's position in the array form;
// reordering them changes kSampleText and the array-form inputs.
constexpr auto kAllFields = record_fields(
    UnknownKeys::Skip, field<kind::Text>("first", &AllKinds::first), field<kind::Text>("second", &AllKinds::second),
    field<kind::U8>("small", &AllKinds::small), field<kind::U64>("large", &AllKinds::large),
    field<kind::Bool>("flag", &AllKinds::flag), field<kind::ByteField>("field", &AllKinds::field),
    field<kind::SecretByteField>("secret_field", &AllKinds::secret_field),
    field<kind::ByteArray>("array", &AllKinds::array),
    field<kind::SecretByteArray>("secret_array", &AllKinds::secret_array),
    field<kind::Nested<Inner>>("inner", &AllKinds::inner),
    field<kind::ListOf<kind::Text>>("names", &AllKinds::names),
    field<kind::PairOf<kind::ByteArray, kind::SecretByteArray>>("entry", &AllKinds::entry),
    field<kind::Nullable<kind::Text>>("note", &AllKinds::note));

// The numbers sit at the top of their ranges, 255 for U8 and the 64-bit maximum for U64, so a
// narrowing error would show.
AllKinds sample() {
  AllKinds record;
  record.first = "a";
  record.second = "b";
  record.small = 255;
  record.large = 18446744073709551615ULL;
  record.flag = true;
  record.field = Bytes{0xfb, 0xff};
  record.secret_field = secret_copy(Bytes{1});
  record.array = Bytes{0, 9};
  record.secret_array = secret_copy(Bytes{200});
  record.inner = Inner{"in", 7};
  record.names = {"x", "y"};
  record.entry = {Bytes{1, 2}, secret_copy(Bytes{3})};
  record.note = "n";
  return record;
}

// Must equal written(sample()) byte for byte. The other tests find member substrings in this text
// to cut or insert, so any edit must keep those substrings intact.
constexpr std::string_view kSampleText =
    R"({"first":"a","second":"b","small":255,"large":18446744073709551615,"flag":true,"field":"+/8=",)"
    R"("secret_field":"AQ==","array":[0,9],"secret_array":[200],"inner":{"label":"in","count":7},)"
    R"("names":["x","y"],"entry":[[1,2],[3]],"note":"n"})";

// Copies the writer's SecretBytes buffer into a std::string so it can be compared with text
// literals.
std::string written(const AllKinds& record) {
  RecordWriter writer;
  write_fields(writer, kAllFields, record);
  const SecretBytes& text = writer.text_buffer();
  return std::string(text.begin(), text.end());
}

// Runs the table-driven reader through read_whole_text over the byte view of the text.
Result<AllKinds> read_all(std::string_view text) {
  return read_whole_text(as_bytes(text), [](RecordReader& reader) { return read_fields(reader, kAllFields); });
}

TEST(RecordFields, EveryKindIsWrittenInTableOrderAndReadsBack) {
  const AllKinds record = sample();
  EXPECT_EQ(written(record), kSampleText);
  Result<AllKinds> back = read_all(kSampleText);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, record);

  AllKinds empty;  // empty texts, bytes and lists; a null note
  const std::string empty_text = written(empty);
  EXPECT_EQ(empty_text,
            R"({"first":"","second":"","small":0,"large":0,"flag":false,"field":"","secret_field":"",)"
            R"("array":[],"secret_array":[],"inner":{"label":"","count":0},"names":[],"entry":[[],[]],"note":null})");
  Result<AllKinds> empty_back = read_all(empty_text);
  ASSERT_TRUE(empty_back.ok());
  EXPECT_EQ(*empty_back, empty);
}

TEST(RecordFields, ObjectFormBindsByKeyArrayFormByTableOrder) {
  // Keys in another order still land in their own members.
  Result<AllKinds> reordered = read_all(
      R"({"note":"n","entry":[[1,2],[3]],"names":["x","y"],"inner":{"count":7,"label":"in"},"secret_array":[200],)"
      R"("array":[0,9],"secret_field":"AQ==","field":"+/8=","flag":true,"large":18446744073709551615,)"
      R"("small":255,"second":"b","first":"a"})");
  ASSERT_TRUE(reordered.ok());
  EXPECT_EQ(*reordered, sample());

  // The nested Inner is also in array form, ["in",7], following the order of kInnerFields.
  Result<AllKinds> array_form = read_all(
      R"(["a","b",255,18446744073709551615,true,"+/8=","AQ==",[0,9],[200],["in",7],["x","y"],[[1,2],[3]],"n"])");
  ASSERT_TRUE(array_form.ok());
  EXPECT_EQ(*array_form, sample());

  // In the array form the position decides: the two texts swap.
  Result<AllKinds> swapped = read_all(
      R"(["b","a",255,18446744073709551615,true,"+/8=","AQ==",[0,9],[200],["in",7],["x","y"],[[1,2],[3]],"n"])");
  ASSERT_TRUE(swapped.ok());
  EXPECT_EQ(swapped->first, "b");
  EXPECT_EQ(swapped->second, "a");
}

TEST(RecordFields, EveryKeyButTheNullableOneIsRequired) {
  // Drops one member at a time from the full text: only "note" may be absent.
  const std::pair<std::string, std::string> members[] = {
      {"first", R"("first":"a",)"},
      {"second", R"("second":"b",)"},
      {"small", R"("small":255,)"},
      {"large", R"("large":18446744073709551615,)"},
      {"flag", R"("flag":true,)"},
      {"field", R"("field":"+/8=",)"},
      {"secret_field", R"("secret_field":"AQ==",)"},
      {"array", R"("array":[0,9],)"},
      {"secret_array", R"("secret_array":[200],)"},
      {"inner", R"("inner":{"label":"in","count":7},)"},
      {"names", R"("names":["x","y"],)"},
      {"entry", R"("entry":[[1,2],[3]],)"},
      {"note", R"(,"note":"n")"},
  };
  // Every snippet except the last ends with its comma. "note" is last, so its snippet starts with
  // the comma instead, and each cut leaves well-formed JSON.
  for (const auto& [key, member] : members) {
    std::string text(kSampleText);
    const std::size_t at = text.find(member);
    ASSERT_NE(at, std::string::npos) << key;
    text.erase(at, member.size());
    Result<AllKinds> read = read_all(text);
    if (key == "note") {
      ASSERT_TRUE(read.ok()) << text;
      EXPECT_EQ(read->note, std::nullopt);
    } else {
      // A missing required key gives Invalid rather than a default value.
      EXPECT_EQ(outcome(read), "Invalid") << text;
    }
  }
}

TEST(RecordFields, TheTableCarriesTheUnknownKeyRule) {
  // The lenient table skips an unknown key; the strict nested one refuses it.
  std::string lenient(kSampleText);
  // Inserted at offset 1, just after the opening brace, so the unknown member comes first. Its
  // value holds both an array and an object, so skipping it means passing over a whole nested
  // value.
  lenient.insert(1, R"("extra":[1,{"a":null}],)");
  EXPECT_EQ(outcome(read_all(lenient)), "ok");

  std::string strict(kSampleText);
  // Inserted just before "label", so the unknown key lands inside the nested object, which uses
  // the strict table.
  strict.insert(strict.find(R"("label")"), R"("extra":1,)");
  EXPECT_EQ(outcome(read_all(strict)), "Invalid");
}

TEST(RecordFields, WritingFromValuesGivesTheRecordsBytes) {
  // Views and other containers in field order write the same text as the
  // record's own members.
  const AllKinds record = sample();
  // The map's single element is passed as the pair value for "entry", standing in for the record's
  // Bytes and SecretBytes pair.
  const std::map<Bytes, Bytes> entries{{Bytes{1, 2}, Bytes{3}}};
  const std::vector<std::string_view> names{"x", "y"};
  RecordWriter writer;
  // One argument per table entry, in table order. Several arguments are views or other types that
  // stand in for the member types.
  write_field_values(writer, kAllFields, std::string_view("a"), std::string("b"), std::uint8_t{255},
                     record.large, true, ByteView(record.field), view_of(record.secret_field),
                     ByteView(record.array), view_of(record.secret_array), record.inner, names, *entries.begin(),
                     std::optional<std::string_view>("n"));
  const SecretBytes& text = writer.text_buffer();
  EXPECT_EQ(std::string(text.begin(), text.end()), kSampleText);
}

}  // namespace
}  // namespace vesk_crypto::json
