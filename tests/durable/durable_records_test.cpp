// The durable records: their exact compact texts, round trips, and reading
// under the lenient rules (unknown keys skipped, missing or repeated keys and
// values of the wrong kind refused).
#include "durable/metadata.h"
#include "durable/pending_records.h"
#include "durable_fixtures.h"

namespace vesk_durable_test {
namespace {

// A pin whose credential and signing key are the one-byte texts "a" and "b"; kPinText is the
// compact text the writers are expected to give for it.
IdentityPin small_pin() { return IdentityPin{bytes_of("a"), bytes_of("b")}; }

// A fixed signed record used inside the pending message and the history entry. Its expected text
// is not written out here: text_of_record takes it from the record writer, so these cases check
// only the text around it.
SignedRecord small_record() {
  SignedRecord record;
  record.context = Context{"inst", "conv", "c1", 7};
  record.sender = small_pin();
  record.audience = {"acct"};
  record.body = secret_copy(as_bytes("hi"));
  // A 64-byte signature of all ones, so the record carries a signature of fixed length.
  record.signature = Bytes(64, 1);
  return record;
}

// Turns the record writer's output into a std::string, so it can be pasted into the texts expected
// for the records that hold a record.
std::string text_of_record(const SignedRecord& record) { return std::string(text_of(json::record_text(record))); }

// A text written into a wiping buffer, as plain bytes for comparing.
Result<Bytes> plain(const Result<SecretBytes>& text) {
  // An error from the writer is passed on unchanged, so a failing serialize shows up as an error
  // rather than as a wrong text.
  if (!text.ok()) return VESK_PROPAGATE_ERROR(text.error());
  // Secret buffers are copied out into plain Bytes, so every case below holds a Result<Bytes>,
  // whichever buffer its writer uses.
  return to_public_copy(*text);
}

// Turns a writer's bytes into a std::string, so EXPECT_EQ prints both texts when they differ.
std::string text_of_bytes(const Result<Bytes>& bytes) { return std::string(as_text(value_or_throw(Result<Bytes>(*bytes), "serialize"))); }

// Epoch 5, ciphertext {1,2,3} and recovery "rec". In kMessageText these become "AQID" and "cmVj":
// byte strings are written as padded base64.
const PreparedMessage kMessage{5, {1, 2, 3}, bytes_of("rec")};
// Epoch 7, bootstrap set, commit {1} (written "AQ==") and no welcome, which is written as null.
const PreparedMembership kMembership{7, true, {1}, std::nullopt};
constexpr std::string_view kMessageText = R"({"epoch":5,"ciphertext":"AQID","recovery":"cmVj"})";
constexpr std::string_view kMembershipText = R"({"epoch":7,"bootstrap":true,"commit":"AQ==","welcome":null})";
constexpr std::string_view kPinText = R"({"credential":"YQ==","signing_key":"Yg=="})";

TEST(DurableRecords, WritersProduceTheCompactTexts) {
  // An empty welcome must be written as [] and not as null. The welcome is written as an array of
  // numbers, while the commit is written as base64.
  PreparedMembership with_empty_welcome = kMembership;
  with_empty_welcome.welcome = Bytes{};
  PreparedMembership with_welcome = kMembership;
  with_welcome.welcome = Bytes{1, 255};
  // The groups are given unsorted. The expected text sorts them bytewise: [1] comes before [1,5]
  // because a prefix sorts first, and both come before [2].
  const Metadata metadata{1, small_pin(), {{2}, {1, 5}, {1}}};
  // One recipient with key id "k1" and public key {9}, which is written "CQ==".
  const PendingMessage pending_message{kMessage, small_record(), {Recipient{"k1", Bytes{9}}}};
  const PendingMembership pending_membership{kMembership, {small_pin()}};
  const HistoryEntry history{0, small_record()};
  const std::string record = text_of_record(small_record());

  // Each case holds its written result by value, so every serialize call runs once, when the array
  // is built.
  struct Case {
    const char* name;
    Result<Bytes> written;
    std::string expected;
  };
  const Case cases[] = {
      {"PreparedMessage", kMessage.serialize(), std::string(kMessageText)},
      {"PreparedMembership without welcome", kMembership.serialize(), std::string(kMembershipText)},
      {"PreparedMembership with an empty welcome", with_empty_welcome.serialize(),
       R"({"epoch":7,"bootstrap":true,"commit":"AQ==","welcome":[]})"},
      {"PreparedMembership with a welcome", with_welcome.serialize(),
       R"({"epoch":7,"bootstrap":true,"commit":"AQ==","welcome":[1,255]})"},
      {"Metadata, groups sorted bytewise", metadata.serialize(),
       R"({"version":1,"identity":)" + std::string(kPinText) + R"(,"groups":[[1],[1,5],[2]]})"},
      {"PendingMessage", plain(pending_message.serialize()),
       R"({"packet":)" + std::string(kMessageText) + R"(,"record":)" + record +
           R"(,"recipients":[{"key_id":"k1","public_key":"CQ=="}]})"},
      {"PendingMembership", pending_membership.serialize(),
       R"({"packet":)" + std::string(kMembershipText) + R"(,"pins":[)" + std::string(kPinText) + "]}"},
      {"HistoryEntry", plain(history.serialize()), R"({"sequence":0,"record":)" + record + "}"},
  };
  // SCOPED_TRACE adds the case name to any failure inside the loop.
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(text_of_bytes(test.written), test.expected);
  }
}

TEST(DurableRecords, WrittenTextsReadBackToTheSameValues) {
  // read_whole_text takes the bytes and the record's own deserialize function and reads the whole
  // text into one value.
  EXPECT_EQ(value_or_throw(json::read_whole_text(as_bytes(kMessageText), &PreparedMessage::deserialize), "read"),
            kMessage);
  // Three welcome states: none, empty, and {0,255}, the two ends of the byte range. Each must come
  // back as it went in, so null and [] must stay apart.
  for (const std::optional<Bytes>& welcome : {std::optional<Bytes>(), std::optional<Bytes>(Bytes{}),
                                              std::optional<Bytes>(Bytes{0, 255})}) {
    PreparedMembership packet = kMembership;
    packet.welcome = welcome;
    const Bytes text = value_or_throw(packet.serialize(), "serialize");
    EXPECT_EQ(value_or_throw(json::read_whole_text(text, &PreparedMembership::deserialize), "read"), packet);
  }

  // The recipients are not in key id order (k1, then k0). The comparison below passes only if
  // reading keeps their order.
  const PendingMessage message{kMessage, small_record(), {Recipient{"k1", Bytes{9}}, Recipient{"k0", Bytes{8}}}};
  const SecretBytes message_text = value_or_throw(message.serialize(), "serialize");
  const PendingMessage message_read = value_or_throw(PendingMessage::from_json(view_of(message_text)), "read");
  EXPECT_EQ(message_read.packet, message.packet);
  EXPECT_EQ(message_read.record, message.record);
  EXPECT_EQ(message_read.recipients, message.recipients);
  // Writing the read value again gives exactly the same bytes, so the writer gives one text for
  // one value.
  EXPECT_EQ(value_or_throw(message_read.serialize(), "again"), message_text);

  const PendingMembership membership{kMembership, {small_pin(), IdentityPin{bytes_of("c"), bytes_of("d")}}};
  const PendingMembership membership_read =
      value_or_throw(PendingMembership::from_json(value_or_throw(membership.serialize(), "serialize")), "read");
  EXPECT_EQ(membership_read.packet, membership.packet);
  EXPECT_EQ(membership_read.pins, membership.pins);

  // The groups are already in sorted order. The writer sorts them, so only a sorted list can
  // compare equal after reading.
  const Metadata metadata{1, small_pin(), {{1}, {1, 5}}};
  const Metadata metadata_read =
      value_or_throw(Metadata::from_json(value_or_throw(metadata.serialize(), "serialize")), "read");
  EXPECT_EQ(metadata_read.version, 1);
  EXPECT_EQ(metadata_read.identity, metadata.identity);
  EXPECT_EQ(metadata_read.groups, metadata.groups);
}

TEST(DurableRecords, ReadersFollowTheLenientRules) {
  // Each reader lambda turns a text into an outcome string: "ok" or the name of the error code.
  const auto message = [](std::string_view text) {
    return outcome(json::read_whole_text(as_bytes(text), &PreparedMessage::deserialize));
  };
  const auto membership = [](std::string_view text) {
    return outcome(json::read_whole_text(as_bytes(text), &PreparedMembership::deserialize));
  };
  const auto metadata = [](std::string_view text) { return outcome(Metadata::from_json(as_bytes(text))); };
  const auto pending_membership = [](std::string_view text) {
    return outcome(PendingMembership::from_json(as_bytes(text)));
  };
  const auto pending_message = [](std::string_view text) {
    return outcome(PendingMessage::from_json(as_bytes(text)));
  };
  const std::string record = text_of_record(small_record());
  const std::string pin(kPinText);

  struct Case {
    const char* name;
    // A std::function lets lambdas of different types share one array of cases.
    std::function<std::string(std::string_view)> read;
    std::string text;
    const char* expected;
  };
  // The expected rules are as follows. A message may be read from an array of exactly three
  // elements. Base64 must be padded and have no stray bits. Numbers must not be negative, and a
  // welcome byte must be an integer from 0 to 255. Trailing white space is allowed, but a second
  // value is not. The metadata version must fit in a byte, and groups may come in any order.
  // Pending records skip unknown keys at their own level, but the nested signed record refuses
  // them.
  const Case cases[] = {
      {"unknown key with a nested value", message,
       R"({"x":{"y":[1,{"z":null}]},"epoch":5,"ciphertext":"AQID","recovery":"cmVj"})", "ok"},
      {"keys in another order", message, R"({"recovery":"","ciphertext":"","epoch":0})", "ok"},
      {"array form", message, R"([5,"AQID","cmVj"])", "ok"},
      {"array form, one element short", message, R"([5,"AQID"])", "Invalid"},
      {"array form, one element more", message, R"([5,"AQID","cmVj",1])", "Invalid"},
      {"repeated key", message, R"({"epoch":5,"epoch":5,"ciphertext":"AQID","recovery":"cmVj"})", "Invalid"},
      {"missing key", message, R"({"epoch":5,"ciphertext":"AQID"})", "Invalid"},
      {"ciphertext without padding", message, R"({"epoch":5,"ciphertext":"AQI","recovery":""})", "Invalid"},
      {"ciphertext with stray bits", message, R"({"epoch":5,"ciphertext":"AR==","recovery":""})", "Invalid"},
      {"ciphertext as a byte array", message, R"({"epoch":5,"ciphertext":[1],"recovery":""})", "Invalid"},
      {"negative epoch", message, R"({"epoch":-1,"ciphertext":"","recovery":""})", "Invalid"},
      {"white space after the text", message, std::string(kMessageText) + " \t\r\n", "ok"},
      {"a second value after the text", message, std::string(kMessageText) + "{}", "Invalid"},
      {"welcome missing", membership, R"({"epoch":7,"bootstrap":true,"commit":"AQ=="})", "ok"},
      {"welcome in array form must be given", membership, R"([7,true,"AQ=="])", "Invalid"},
      {"welcome element 256", membership, R"({"epoch":7,"bootstrap":true,"commit":"","welcome":[256]})",
       "Invalid"},
      {"welcome element -1", membership, R"({"epoch":7,"bootstrap":true,"commit":"","welcome":[-1]})", "Invalid"},
      {"welcome element 1.5", membership, R"({"epoch":7,"bootstrap":true,"commit":"","welcome":[1.5]})",
       "Invalid"},
      {"bootstrap as a number", membership, R"({"epoch":7,"bootstrap":1,"commit":""})", "Invalid"},
      {"metadata version 2", metadata, R"({"version":2,"identity":)" + pin + R"(,"groups":[]})", "ok"},
      {"metadata version 256", metadata, R"({"version":256,"identity":)" + pin + R"(,"groups":[]})", "Invalid"},
      {"metadata version -1", metadata, R"({"version":-1,"identity":)" + pin + R"(,"groups":[]})", "Invalid"},
      {"metadata groups in any order", metadata, R"({"version":1,"identity":)" + pin + R"(,"groups":[[2],[1]]})",
       "ok"},
      {"metadata group element 256", metadata, R"({"version":1,"identity":)" + pin + R"(,"groups":[[256]]})",
       "Invalid"},
      {"nested packet in array form", pending_membership,
       R"({"packet":[1,false,"AQ==",null],"pins":[)" + pin + "]}", "ok"},
      {"pending membership without pins", pending_membership, R"({"packet":)" + std::string(kMembershipText) + "}",
       "Invalid"},
      {"unknown key beside a strict record", pending_message,
       R"({"packet":)" + std::string(kMessageText) + R"(,"record":)" + record + R"(,"recipients":[],"x":1})", "ok"},
      {"unknown key inside the strict record", pending_message,
       R"({"packet":)" + std::string(kMessageText) + R"(,"record":)" + record.substr(0, record.size() - 1) +
           R"(,"x":1},"recipients":[]})",
       "Invalid"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // The outcome string must match exactly, so a case that should fail must fail with Invalid and
    // not with some other code.
    EXPECT_EQ(test.read(test.text), test.expected);
  }
  // A missing and a null welcome both read as none; [] is an empty welcome.
  EXPECT_EQ(value_or_throw(json::read_whole_text(as_bytes(R"({"epoch":7,"bootstrap":true,"commit":"AQ=="})"),
                                                 &PreparedMembership::deserialize),
                           "read")
                .welcome,
            std::nullopt);
  // In array form the fourth element [] reads as a welcome that is present and empty, not as none.
  EXPECT_EQ(value_or_throw(json::read_whole_text(as_bytes(R"([7,true,"AQ==",[]])"), &PreparedMembership::deserialize),
                           "read")
                .welcome,
            std::optional<Bytes>(Bytes{}));
}

}  // namespace
}  // namespace vesk_durable_test
