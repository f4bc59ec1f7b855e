/*
 * Checks the JSON record readers and writers against fixed texts and against each other. Each
 * record type must write one exact text, and reading that text back must give an equal value that
 * writes the same text again. Truncated, extended and malformed input must be refused. The written
 * helper turns a record into its text, and read_whole reads a whole text through a record's
 * deserialize function. Three sample values with their known texts are nested into envelopes,
 * signed records and snapshots to build the larger expected texts. The later tests fix which
 * records skip unknown keys, the range of versions, the shape of snapshot storage, and a
 * statement's optional fields and array form.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/digest.h"
#include "records/envelope.h"
#include "records/identity_pin.h"
#include "records/signed_record.h"
#include "records/snapshot.h"
#include "records/statement.h"
#include "records/vault_state.h"

namespace vesk_crypto {
namespace {

using json::RecordReader;
using json::RecordWriter;

// Copies the bytes into a std::string so that EXPECT_EQ compares and prints them as text.
std::string text(const SecretBytes& bytes) { return std::string(text_of(bytes)); }

template <class Record>
std::string written(const Record& record) {
  // Serializes through json::record_text; every expected text below is compared against this
  // string.
  return text(json::record_text(record));
}

// Reads a whole text with a record's deserialize (for records that have no
// whole-text entry of their own).
template <class Record>
Result<Record> read_whole(std::string_view text) {
  // IdentityPin and Recipient are read here only through this path.
  return json::read_whole_text(as_bytes(text), &Record::deserialize);
}

// kPinText is the exact written form of this value, so a change to either must change the other.
IdentityPin sample_pin() { return IdentityPin{to_bytes(as_bytes("cred")), Bytes{0, 1, 2}}; }
// The revision 7 is written as a bare JSON number, not a string, as kContextText shows.
Context sample_context() { return Context{"inst", "conv", "c1", 7}; }
Recipient sample_recipient() { return Recipient{"k1", Bytes{0xff}}; }

// The expected texts keep members in a fixed order with no white space, and byte fields appear as
// base64 strings.
constexpr std::string_view kPinText = R"({"credential":"Y3JlZA==","signing_key":"AAEC"})";
constexpr std::string_view kContextText =
    R"({"installation":"inst","conversation":"conv","client_id":"c1","revision":7})";
constexpr std::string_view kRecipientText = R"({"key_id":"k1","public_key":"/w=="})";

// Nested records are written inline, so each larger expected text is assembled from the smaller
// known texts.
TEST(Records, WritersProduceTheKnownTexts) {
  EXPECT_EQ(written(sample_pin()), kPinText);
  EXPECT_EQ(written(sample_context()), kContextText);
  EXPECT_EQ(written(sample_recipient()), kRecipientText);

  const WrappedKey wrapped{sample_recipient(), Bytes{1, 2, 3}};
  EXPECT_EQ(written(wrapped), std::string(R"({"recipient":)") + std::string(kRecipientText) + R"(,"hpke":"AQID"})");

  // Two copies of the same wrapped key show that a repeated entry is written twice, not merged.
  const Envelope envelope{1, sample_context(), {wrapped, wrapped}, Bytes{0}};
  EXPECT_EQ(written(envelope), std::string(R"({"version":1,"context":)") + std::string(kContextText) +
                                   R"(,"recipients":[)" + written(wrapped) + "," + written(wrapped) +
                                   R"(],"ciphertext":"AA=="})");

  // The body is held as secret bytes but is still written as a base64 string, like the plain byte
  // fields.
  const SignedRecord record{sample_context(), sample_pin(), {"a", "b"}, secret_copy(as_bytes("hi")), Bytes{0}};
  EXPECT_EQ(written(record), std::string(R"({"context":)") + std::string(kContextText) + R"(,"sender":)" +
                                 std::string(kPinText) + R"(,"audience":["a","b"],"body":"aGk=","signature":"AA=="})");

  // Snapshots use a free writer function instead of record_text. Storage comes from a std::map, so
  // entries come out in key order: {1,2} sorts before {4}. Each key and value is an array of byte
  // numbers, not base64, and an empty value is written as [].
  RecordWriter snapshot_writer;
  std::map<Bytes, Bytes> storage{{Bytes{1, 2}, Bytes{3}}, {Bytes{4}, Bytes{}}};
  write_snapshot_json(snapshot_writer, 1, sample_pin(), storage, std::vector<Bytes>{Bytes{9}, Bytes{}});
  EXPECT_EQ(text(snapshot_writer.text_buffer()), std::string(R"({"version":1,"identity":)") + std::string(kPinText) +
                                                     R"(,"storage":[[[1,2],[3]],[[4],[]]],"groups":[[9],[]]})");

  RecordWriter vault_writer;
  // The vault writer takes the version, seed and signer as separate arguments and writes seed and
  // signer as base64.
  write_vault_state_json(vault_writer, 1, Bytes{0, 1, 2}, to_bytes(as_bytes("cred")));
  EXPECT_EQ(text(vault_writer.text_buffer()), R"({"version":1,"seed":"AAEC","signer":"Y3JlZA=="})");
}

TEST(Records, ReadBackGivesEqualValuesAndTheSameBytes) {
  // The quote inside an audience entry checks escaping on write and unescaping on read. The second
  // write must match the first byte for byte, so a reader that normalizes anything fails here.
  const SignedRecord record{sample_context(), sample_pin(), {"a", "b\"c"}, secret_copy(as_bytes("body")), Bytes(64, 7)};
  const std::string record_text = written(record);
  Result<SignedRecord> record_back = SignedRecord::from_json(as_bytes(record_text));
  ASSERT_TRUE(record_back.ok());
  EXPECT_EQ(*record_back, record);
  EXPECT_EQ(written(*record_back), record_text);

  const Envelope envelope{1, sample_context(), {WrappedKey{sample_recipient(), Bytes(80, 1)}}, Bytes(40, 2)};
  const std::string envelope_text = written(envelope);
  Result<Envelope> envelope_back = Envelope::from_json(as_bytes(envelope_text));
  ASSERT_TRUE(envelope_back.ok());
  EXPECT_EQ(*envelope_back, envelope);
  EXPECT_EQ(written(*envelope_back), envelope_text);

  Snapshot snapshot;
  snapshot.version = 1;
  snapshot.identity = sample_pin();
  // Snapshot storage holds pairs whose value is secret bytes, unlike the plain map given to the
  // other writer overload above.
  snapshot.storage.emplace_back(Bytes{1}, secret_copy(Bytes{2, 3}));
  snapshot.groups = {Bytes{4, 5}};
  RecordWriter snapshot_writer;
  write_snapshot_json(snapshot_writer, snapshot);
  Result<Snapshot> snapshot_back = Snapshot::from_json(view_of(snapshot_writer.text_buffer()));
  ASSERT_TRUE(snapshot_back.ok());
  EXPECT_EQ(*snapshot_back, snapshot);

  RecordWriter vault_writer;
  // The seed and signer come back as secret bytes, so they are copied out with to_public_copy
  // before comparing.
  write_vault_state_json(vault_writer, 1, Bytes(32, 9), Bytes(100, 8));
  Result<VaultState> vault_back = VaultState::from_json(view_of(vault_writer.text_buffer()));
  ASSERT_TRUE(vault_back.ok());
  EXPECT_EQ(vault_back->version, 1);
  EXPECT_EQ(to_public_copy(vault_back->seed), Bytes(32, 9));
  EXPECT_EQ(to_public_copy(vault_back->signer), Bytes(100, 8));

  // A pin with an empty credential checks that an empty byte field survives the list writer and
  // reader.
  const std::vector<IdentityPin> pins{sample_pin(), IdentityPin{Bytes{}, Bytes{1}}};
  RecordWriter pins_writer;
  IdentityPin::serialize_list(pins_writer, pins);
  Result<std::vector<IdentityPin>> pins_back =
      json::read_whole_text(view_of(pins_writer.text_buffer()), &IdentityPin::deserialize_list);
  ASSERT_TRUE(pins_back.ok());
  EXPECT_EQ(*pins_back, pins);
}

TEST(Records, EveryTruncationAndExtensionOfARecordFails) {
  const SignedRecord record{sample_context(), sample_pin(), {"a"}, secret_copy(as_bytes("hi")), Bytes{1, 2}};
  const std::string full = written(record);
  // Every proper prefix, including the empty text, must fail, so the reader cannot accept a record
  // that ends early. The loop stops one short of the full length.
  for (std::size_t length = 0; length < full.size(); ++length) {
    EXPECT_FALSE(SignedRecord::from_json(as_bytes(full.substr(0, length))).ok()) << length;
  }
  // Any non-space byte after the value must fail, including NUL and form feed, which JSON does not
  // count as white space.
  for (char extra : {'x', '}', ']', ',', '0', '"', '\0', '\f'}) {
    EXPECT_FALSE(SignedRecord::from_json(as_bytes(full + extra)).ok()) << int(extra);
  }
  // The four JSON white space bytes after the value are allowed.
  for (char space : {' ', '\t', '\n', '\r'}) {
    EXPECT_TRUE(SignedRecord::from_json(as_bytes(full + space)).ok()) << int(space);
  }
}

// Each case picks its reader by the prefix of name. A new case must therefore start with pin,
// signed, envelope, recipient or vault, or it falls through to the snapshot reader.
struct StrictnessCase {
  std::string name;
  std::string text;
  bool reads;
};

// Pins and snapshots skip unknown keys, even ones with nested values. Contexts, recipients, vault
// states and signed records refuse them. A lenient pin stays lenient inside a signed record, and a
// strict context nested anywhere still fails the whole read. An envelope and its inner records may
// each be in object or array form independently.
TEST(Records, StrictAndLenientRecordsAndNesting) {
  const std::string pin_with_extra = R"({"credential":"Y3JlZA==","extra":[{"x":null}],"signing_key":"AAEC"})";
  const std::string context_with_extra =
      R"({"installation":"inst","conversation":"conv","client_id":"c1","revision":7,"extra":null})";
  // This tail is shared by the signed record cases. The reader accepts its empty audience,
  // although signing refuses one.
  const std::string body = R"("audience":[],"body":"","signature":"")";
  const StrictnessCase cases[] = {
      {"pin skips unknown keys", pin_with_extra, true},
      {"signed record whose sender carries an extra key",
       R"({"context":)" + std::string(kContextText) + R"(,"sender":)" + pin_with_extra + "," + body + "}", true},
      {"signed record whose context carries an extra key",
       R"({"context":)" + context_with_extra + R"(,"sender":)" + std::string(kPinText) + "," + body + "}", false},
      {"signed record with an extra key",
       R"({"context":)" + std::string(kContextText) + R"(,"sender":)" + std::string(kPinText) + "," + body +
           R"(,"x":1})",
       false},
      {"envelope whose context carries an extra key",
       R"({"version":1,"context":)" + context_with_extra + R"(,"recipients":[],"ciphertext":""})", false},
      {"envelope with an inner record in the array form",
       R"({"version":1,"context":["inst","conv","c1",7],"recipients":[[["k1","/w=="],"AQID"]],"ciphertext":""})",
       true},
      {"envelope in the array form with an inner object",
       R"([1,)" + std::string(kContextText) + R"(,[],""])", true},
      {"recipient with an extra key", R"({"key_id":"k","public_key":"","x":null})", false},
      {"vault state with an extra key", R"({"version":1,"seed":"","signer":"","x":null})", false},
      {"snapshot with an extra key",
       R"({"version":1,"x":{"y":[1]},"identity":)" + std::string(kPinText) + R"(,"storage":[],"groups":[]})", true},
  };
  for (const auto& c : cases) {
    bool reads = false;
    // rfind(prefix, 0) == 0 is a starts-with test.
    if (c.name.rfind("pin", 0) == 0) {
      reads = read_whole<IdentityPin>(c.text).ok();
    } else if (c.name.rfind("signed", 0) == 0) {
      reads = SignedRecord::from_json(as_bytes(c.text)).ok();
    } else if (c.name.rfind("envelope", 0) == 0) {
      reads = Envelope::from_json(as_bytes(c.text)).ok();
    } else if (c.name.rfind("recipient", 0) == 0) {
      reads = read_whole<Recipient>(c.text).ok();
    } else if (c.name.rfind("vault", 0) == 0) {
      reads = VaultState::from_json(as_bytes(c.text)).ok();
    } else {
      reads = Snapshot::from_json(as_bytes(c.text)).ok();
    }
    EXPECT_EQ(reads, c.reads) << c.name;
  }
}

// key_id stays text even when it looks like base64, while public_key with the same characters is
// decoded to the bytes 0, 1, 2.
TEST(Records, RecipientKeyIdIsPlainText) {
  Result<Recipient> recipient = read_whole<Recipient>(R"({"key_id":"AAEC","public_key":"AAEC"})");
  ASSERT_TRUE(recipient.ok());
  EXPECT_EQ(recipient->key_id, "AAEC");
  EXPECT_EQ(recipient->public_key, (Bytes{0, 1, 2}));
}

TEST(Records, SnapshotStorageEntriesArePairsOfByteArrays) {
  // groups comes before storage in this head, so the snapshot reader must accept members out of
  // the written order.
  const std::string head = R"({"version":1,"identity":)" + std::string(kPinText) + R"(,"groups":[[1],[]],"storage":)";
  Result<Snapshot> snapshot = Snapshot::from_json(as_bytes(head + "[[[1,2],[3]]]}"));
  ASSERT_TRUE(snapshot.ok());
  ASSERT_EQ(snapshot->storage.size(), 1u);
  EXPECT_EQ(snapshot->storage[0].first, (Bytes{1, 2}));
  EXPECT_EQ(to_public_copy(snapshot->storage[0].second), (Bytes{3}));
  EXPECT_EQ(snapshot->groups, (std::vector<Bytes>{Bytes{1}, Bytes{}}));

  // The refused shapes are a triple, a lone key, a base64 string as value, a byte number over 255,
  // a flat pair instead of a nested one, and an object instead of an array.
  for (const char* storage : {"[[[1],[2],[3]]]", "[[[1]]]", "[[[1],\"Aw==\"]]", "[[[1],[256]]]", "[[1,2]]", "{}"}) {
    EXPECT_FALSE(Snapshot::from_json(as_bytes(head + storage + "}")).ok()) << storage;
  }
}

// The same table goes through both the vault state reader and the envelope reader. Only whole
// decimal numbers from 0 to 255 are read, so 256, negatives and fraction or exponent forms fail.
// Versions other than 1 are accepted.
TEST(Records, VersionsAreReadAsNumbersOnly) {
  struct VersionCase {
    const char* version;
    bool reads;
  };
  const VersionCase cases[] = {{"0", true}, {"1", true}, {"2", true},     {"255", true},
                               {"256", false}, {"-1", false}, {"1.0", false}, {"1e0", false}};
  for (const auto& c : cases) {
    const std::string vault = std::string(R"({"version":)") + c.version + R"(,"seed":"","signer":""})";
    Result<VaultState> state = VaultState::from_json(as_bytes(vault));
    EXPECT_EQ(state.ok(), c.reads) << c.version;
    const std::string envelope =
        std::string(R"({"version":)") + c.version + R"(,"context":)" + std::string(kContextText) +
        R"(,"recipients":[],"ciphertext":""})";
    EXPECT_EQ(Envelope::from_json(as_bytes(envelope)).ok(), c.reads) << c.version;
  }
  // The parsed version keeps its value, so version 2 is neither rewritten to 1 nor refused.
  EXPECT_EQ(VaultState::from_json(as_bytes(R"({"version":2,"seed":"","signer":""})"))->version, 2);
}

// Builds a statement object from its twelve required members in a fixed order. optional_members is
// appended before the closing brace and must start with a comma when it is not empty.
std::string statement_object(const std::string& optional_members) {
  return R"({"installation":"i","conversation":"c","device":"d","client_id":"m","kind":"message","epoch":3,)"
         R"("roster":"r","packages":["p1","p2"],"attachments":[],"ciphertext":"aa","welcome":"bb","recovery":"x")" +
         optional_members + "}";
}

// parent, reply_to and target may each be absent, null or text, in any order, and an explicit null
// reads the same as leaving the member out.
TEST(Records, StatementOptionalFieldsAndForms) {
  Result<Statement> bare = Statement::from_json(as_bytes(statement_object("")));
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(bare->epoch, 3u);
  EXPECT_EQ(bare->packages, (std::vector<std::string>{"p1", "p2"}));
  EXPECT_FALSE(bare->parent || bare->reply_to || bare->target);

  Result<Statement> with_null = Statement::from_json(as_bytes(statement_object(R"(,"parent":null)")));
  ASSERT_TRUE(with_null.ok());
  EXPECT_EQ(*with_null, *bare);

  Result<Statement> with_values =
      Statement::from_json(as_bytes(statement_object(R"(,"target":"t","reply_to":"r2","parent":"p")")));
  ASSERT_TRUE(with_values.ok());
  EXPECT_EQ(with_values->parent, std::optional<std::string>("p"));
  EXPECT_EQ(with_values->reply_to, std::optional<std::string>("r2"));
  EXPECT_EQ(with_values->target, std::optional<std::string>("t"));

  // The array form lists the twelve required values in the object's order, followed by all three
  // optional slots as null or text, fifteen elements in all.
  const std::string array_head = R"(["i","c","d","m","message",3,"r",[],[],"aa","bb","x")";
  struct FormCase {
    std::string text;
    bool reads;
  };
  // A repeated key fails even when both values are null. Keys match case-sensitively, so Parent
  // counts as an unknown key.
  const FormCase cases[] = {
      {array_head + ",null,null,null]", true},
      {array_head + ",\"p\",null,\"t\"]", true},
      {array_head + ",null,null]", false},            // 14 elements
      {array_head + ",null,null,null,null]", false},  // 16 elements
      {array_head + ",null,null,1]", false},          // an optional text of the wrong kind
      {statement_object(R"(,"extra":null)"), false},  // a 16th key
      {statement_object(R"(,"parent":null,"parent":null)"), false},
      {statement_object(R"(,"parent":"a","Parent":"b")"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(Statement::from_json(as_bytes(c.text)).ok(), c.reads) << c.text;

  // A missing required field.
  std::string no_epoch = statement_object("");
  // Erasing the member together with its trailing comma keeps the rest valid JSON, so the failure
  // comes from the missing field alone.
  no_epoch.erase(no_epoch.find(R"("epoch":3,)"), std::string_view(R"("epoch":3,)").size());
  EXPECT_FALSE(Statement::from_json(as_bytes(no_epoch)).ok());
}

}  // namespace
}  // namespace vesk_crypto
