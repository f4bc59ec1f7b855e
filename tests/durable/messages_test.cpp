// DeviceDatabase message operations: prepare_message, receive, receive_own and
// import_history over a conversation of two device files.
#include <limits>

#include "ops_fixtures.h"
#include "json/record_writer.h"

namespace vesk_durable_test {
namespace {

// Adds cache readers and an epoch helper to the two-device conversation fixture.
class Messages : public ConversationTest {
 protected:
  // Reads the cache entry under the record id of kGroup and the client id in the given namespace
  // (history, pending, outbox); nullopt when none is stored.
  std::optional<std::string> read(DeviceDatabase& db, const std::string& name_space, std::string_view client_id) {
    auto value = value_or_throw(db.read_cache(name_space, record_id(kGroup, client_id)), "read_cache");
    if (!value) return std::nullopt;
    return text_of_bytes(*value);
  }

  // The pending entry's sequence, parsed back from its JSON text.
  static std::string pending_sequence(const std::optional<std::string>& entry) {
    if (!entry) return "<none>";
    // 11 is the length of "sequence" in quotes plus the colon.
    const auto start = entry->find("\"sequence\":") + 11;
    // The value runs up to the next comma: for {"sequence":2,"record":...} the result is "2".
    return entry->substr(start, entry->find(',', start) - start);
  }

  // Moves the group to the next epoch: A commits an update and takes it in
  // at `sequence`; B merges it as a received commit.
  void next_epoch(std::uint64_t sequence, std::string_view client_id = "update") {
    // An update commit with no adds or removals, under pins for A and B alone.
    const PreparedMembership update =
        value_or_throw(a_->prepare_membership(kGroup, std::string(client_id), false, {}, {}, pins()), "update");
    ok_or_throw(a_->accept_membership(kGroup, std::string(client_id), sequence), "accept update");
    // B merges the commit with no context and no sender, the form this file's tests show a commit
    // must take.
    ASSERT_EQ(outcome(b_->receive(kGroup, std::string(client_id), sequence, update.commit, pins(), std::nullopt,
                                  std::nullopt, "")),
              "ok");
  }

  // The SignedRecord text inside a prepared message, read back through the
  // recovery envelope as a custodian would.
  std::string record_text_of(const PreparedMessage& prepared, std::string_view client_id) {
    // The recovery envelope is opened with the custodian's key, the message's context and A's pin,
    // as a custodian reading the message would.
    SignedRecord record =
        value_or_throw(custodian_.decrypt(prepared.recovery, message_context(client_id), pin_of(*a_)), "decrypt");
    return text_of_secret(json::record_text(record));
  }
};

// ---- prepare_message ----

TEST_F(Messages, PrepareWritesOutboxHistoryAndPendingAndReturnsThePacket) {
  // A's cursor starts at 1 in this fixture and its group is at epoch 1.
  const PreparedMessage prepared = send_from_a("m1", "hello");
  EXPECT_EQ(prepared.epoch, 1u);

  const std::string record = record_text_of(prepared, "m1");
  // The history holds the same signed record text the custodian gets from the recovery envelope.
  EXPECT_EQ(read(*a_, "history", "m1"), record);
  // Before the message comes back in the delivery order, its pending entry carries sequence 0.
  EXPECT_EQ(pending_sequence(read(*a_, "pending", "m1")), "0");
  // The outbox entry holds the returned packet, the recipients, the plaintext body and the
  // audience.
  const PendingMessage outbox = value_or_throw(PendingMessage::from_json(as_bytes(*read(*a_, "outbox", "m1"))), "outbox");
  EXPECT_EQ(outbox.packet, prepared);
  EXPECT_EQ(outbox.recipients, recipients_of({&custodian_}));
  EXPECT_EQ(text_of_secret(outbox.record.body), "hello");
  EXPECT_EQ(outbox.record.audience, audience());
  // The cursor moves only when the message comes back in the delivery order.
  EXPECT_EQ(*a_->cursor(kGroup), 1u);
}

// A repeated request in the same epoch is answered from the outbox or refused;
// either way the file is left as it was.
TEST_F(Messages, RepeatedPrepareInOneEpoch) {
  // A second recovery key, so the cases can test the order and count of recipients.
  const auto second_custodian = recovery_key("custodian-2", 0x22);
  const auto both = recipients_of({&custodian_, &second_custodian});
  const PreparedMessage first =
      value_or_throw(a_->prepare_message(kGroup, message_context("m1"), {"b", "a"}, body_of("hi"), both), "first");

  struct Case {
    const char* name;
    Context context;
    std::vector<std::string> audience;
    const char* body;
    std::vector<Recipient> recipients;
    const char* expected;
  };
  // The audience is compared as a set: order and repeats do not matter. Recipients must match in
  // order and count, and the body and revision must be the same; any other difference is Invalid.
  const std::vector<Case> cases = {
      {"identical", message_context("m1"), {"b", "a"}, "hi", both, "ok"},
      {"audience in another order", message_context("m1"), {"a", "b"}, "hi", both, "ok"},
      {"audience with a repeat", message_context("m1"), {"b", "a", "b"}, "hi", both, "ok"},
      {"recipients in another order", message_context("m1"), {"a", "b"}, "hi", {both[1], both[0]}, "Invalid"},
      {"one recipient fewer", message_context("m1"), {"a", "b"}, "hi", {both[0]}, "Invalid"},
      {"another audience", message_context("m1"), {"a"}, "hi", both, "Invalid"},
      {"another body", message_context("m1"), {"a", "b"}, "hello", both, "Invalid"},
      {"another revision", message_context("m1", 2), {"a", "b"}, "hi", both, "Invalid"},
  };
  // One snapshot for all cases: neither an answer from the outbox nor a refusal writes to the
  // file.
  const Bytes file_before = file_bytes(file_a_.path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto again = a_->prepare_message(kGroup, c.context, c.audience, body_of(c.body), c.recipients);
    ASSERT_EQ(outcome(again), c.expected);
    if (again.ok()) {
      // The packet is returned from the outbox as it was first prepared.
      EXPECT_EQ(*again, first);
    }
    EXPECT_EQ(file_bytes(file_a_.path), file_before);
  }
}

TEST_F(Messages, RepeatedPrepareAfterAnEpochChangePreparesAfresh) {
  const PreparedMessage first = send_from_a("m1", "hi");
  // The update is taken in at sequence 2, which moves both devices to epoch 2.
  next_epoch(2);

  // The same request after the epoch change is encrypted again for epoch 2, so the ciphertext
  // differs.
  const PreparedMessage second = send_from_a("m1", "hi");
  EXPECT_EQ(second.epoch, 2u);
  EXPECT_NE(second.ciphertext, first.ciphertext);
  // The outbox now holds the new packet, and the pending sequence is 0 again.
  const PendingMessage outbox = value_or_throw(PendingMessage::from_json(as_bytes(*read(*a_, "outbox", "m1"))), "outbox");
  EXPECT_EQ(outbox.packet, second);
  EXPECT_EQ(pending_sequence(read(*a_, "pending", "m1")), "0");
  // The new packet is the one B can read in the new epoch.
  EXPECT_EQ(outcome(b_receives("m1", 3, second.ciphertext)), "ok");

  // The client id still names the same message: another body is refused.
  EXPECT_EQ(outcome(a_->prepare_message(kGroup, message_context("m1"), audience(), body_of("changed"),
                                        recipients_of({&custodian_}))),
            "Invalid");
}

TEST_F(Messages, PrepareFailuresWriteNothing) {
  struct Case {
    const char* name;
    Bytes group;
    Context context;
    std::vector<std::string> audience;
    std::vector<Recipient> recipients;
    const char* expected;
  };
  const auto recipients = recipients_of({&custodian_});
  // Client ids are limited to 1 to 128 bytes; an empty audience or an empty recipient list is
  // Invalid; a group not held is Unavailable.
  const std::vector<Case> cases = {
      {"empty client id", kGroup, message_context(""), audience(), recipients, "Invalid"},
      {"client id of 129 bytes", kGroup, message_context(std::string(129, 'c')), audience(), recipients, "Invalid"},
      {"group not held", bytes_of("other"), message_context("m1"), audience(), recipients, "Unavailable"},
      {"empty audience", kGroup, message_context("m1"), {}, recipients, "Invalid"},
      {"no recipient", kGroup, message_context("m1"), audience(), {}, "Invalid"},
  };
  // Every refusal must leave the file unchanged.
  const Bytes file_before = file_bytes(file_a_.path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(a_->prepare_message(c.group, c.context, c.audience, body_of("hi"), c.recipients)), c.expected);
    EXPECT_EQ(file_bytes(file_a_.path), file_before);
  }
  // The database stays open and usable.
  EXPECT_EQ(send_from_a("m1", "hi").epoch, 1u);
}

// ---- receive ----

TEST_F(Messages, ReceiveTakesOnlyTheNextSequence) {
  const PreparedMessage sent = send_from_a("m1", "hi");
  // The cursor record is written directly under the base64 group id, setting B's cursor to 5.
  put_record(*b_, "cursor", base64_encode(kGroup), "5");

  const Bytes file_before = file_bytes(file_b_.path);
  // 5 repeats the cursor, 7 skips one, and 0 is below it; each is Unavailable and writes nothing.
  for (const std::uint64_t sequence : {5u, 7u, 0u}) {
    SCOPED_TRACE(sequence);
    EXPECT_EQ(outcome(b_receives("m1", sequence, sent.ciphertext)), "Unavailable");
    EXPECT_EQ(file_bytes(file_b_.path), file_before);
  }
  // Only 6, one past 5, is taken, and the cursor moves to it.
  EXPECT_EQ(outcome(b_receives("m1", 6, sent.ciphertext)), "ok");
  EXPECT_EQ(*b_->cursor(kGroup), 6u);
}

TEST_F(Messages, ACursorAtTheLargestNumberTakesNothingMore) {
  const PreparedMessage sent = send_from_a("m1", "hi");
  // The largest 64-bit value, written as text like any cursor record.
  put_record(*b_, "cursor", base64_encode(kGroup), "18446744073709551615");
  // cursor + 1 would wrap to 0; nothing follows the largest cursor.
  EXPECT_EQ(outcome(b_receives("m1", 0, sent.ciphertext)), "Unavailable");
  // The refused receive leaves the cursor at its maximum.
  EXPECT_EQ(*b_->cursor(kGroup), std::numeric_limits<std::uint64_t>::max());
}

TEST_F(Messages, ReceivedMessageIsReturnedAndRecorded) {
  const PreparedMessage sent = send_from_a("m1", "hello b");
  // Sequence 2 follows B's fixture cursor of 1.
  const SecretBytes plaintext = *value_or_throw(b_receives("m1", 2, sent.ciphertext), "receive");

  const std::string record = record_text_of(sent, "m1");
  // The plaintext returned is the signed record text, the same text the custodian reads from the
  // recovery envelope.
  EXPECT_EQ(text_of_secret(plaintext), record);
  EXPECT_EQ(read(*b_, "history", "m1"), record);
  // The receiver's pending entry pairs the delivery sequence with the record; the receiver has no
  // outbox entry.
  EXPECT_EQ(read(*b_, "pending", "m1"), "{\"sequence\":2,\"record\":" + record + "}");
  EXPECT_EQ(read(*b_, "outbox", "m1"), std::nullopt);
  EXPECT_EQ(*b_->cursor(kGroup), 2u);
}

// Each refusal leaves the file and the cursor as they were, and the reload of
// the device drops the message keys that decrypting used up: the same message
// is read afterwards.
TEST_F(Messages, ReceiveRefusalsLeaveNothingBehind) {
  const PreparedMessage sent = send_from_a("m1", "hi");
  // A's credential paired with B's signing key, to check that the sender's key is compared as
  // well.
  IdentityPin a_with_other_key = pin_of(*a_);
  a_with_other_key.signing_key = pin_of(*b_).signing_key;

  struct Case {
    const char* name;
    std::string client_id;
    std::optional<Context> context;
    std::optional<IdentityPin> sender;
    std::string account;
    const char* expected;
  };
  // A missing context or sender is Invalid. A mismatch in sender, context, client id or the
  // receiving account's place in the audience is Unverified.
  const std::vector<Case> cases = {
      {"no context", "m1", std::nullopt, pin_of(*a_), std::string(kAccountB), "Invalid"},
      {"no sender", "m1", message_context("m1"), std::nullopt, std::string(kAccountB), "Invalid"},
      {"another sender credential", "m1", message_context("m1"), pin_of(*b_), std::string(kAccountB), "Unverified"},
      {"client id other than the context's", "m2", message_context("m1"), pin_of(*a_), std::string(kAccountB),
       "Unverified"},
      {"another context", "m1", message_context("m1", 9), pin_of(*a_), std::string(kAccountB), "Unverified"},
      {"sender with another key", "m1", message_context("m1"), a_with_other_key, std::string(kAccountB),
       "Unverified"},
      {"account not in the audience", "m1", message_context("m1"), pin_of(*a_), "account-c", "Unverified"},
      {"empty client id", "", message_context(""), pin_of(*a_), std::string(kAccountB), "Invalid"},
  };
  const Bytes file_before = file_bytes(file_b_.path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(b_->receive(kGroup, c.client_id, 2, sent.ciphertext, pins(), c.context, c.sender, c.account)),
              c.expected);
    EXPECT_EQ(file_bytes(file_b_.path), file_before);
    // Every refusal leaves B's cursor at 1.
    EXPECT_EQ(*b_->cursor(kGroup), 1u);
  }
  // After all the refusals the same ciphertext still decrypts at sequence 2.
  EXPECT_EQ(outcome(b_receives("m1", 2, sent.ciphertext)), "ok");
}

TEST_F(Messages, ReceiveOfAGroupNotHeldIsInvalid) {
  const PreparedMessage sent = send_from_a("m1", "hi");
  // receive with a group B does not hold is Invalid, not the Unavailable that prepare_message
  // gives for a group it does not hold.
  EXPECT_EQ(outcome(b_->receive(bytes_of("other"), "m1", 1, sent.ciphertext, pins(), message_context("m1"),
                                pin_of(*a_), std::string(kAccountB))),
            "Invalid");
}

TEST_F(Messages, PlaintextThatIsNoSignedRecordIsInvalid) {
  // A message the database never sends: A's device encrypts raw text (A's
  // database is not used to send after this).
  const Bytes ciphertext =
      value_or_throw(open_state(*a_).device.encrypt(kGroup, as_bytes("not a record")), "encrypt");
  // The ciphertext decrypts, but the plaintext is not a signed record, so it is Invalid and the
  // cursor stays at 1.
  EXPECT_EQ(outcome(b_receives("m1", 2, ciphertext)), "Invalid");
  EXPECT_EQ(*b_->cursor(kGroup), 1u);
}

TEST_F(Messages, CommitIsMergedOnlyWithoutContextAndSender) {
  // B prepares and accepts an update at sequence 2; A then receives it.
  const PreparedMembership update =
      value_or_throw(b_->prepare_membership(kGroup, "update", false, {}, {}, pins()), "update");
  ok_or_throw(b_->accept_membership(kGroup, "update", 2), "accept update");

  struct Case {
    const char* name;
    std::optional<Context> context;
    std::optional<IdentityPin> sender;
  };
  // A commit with a context, a sender or both is Invalid and is not merged.
  const std::vector<Case> refused = {
      {"with context", message_context("update"), std::nullopt},
      {"with sender", std::nullopt, pin_of(*b_)},
      {"with both", message_context("update"), pin_of(*b_)},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(a_->receive(kGroup, "update", 2, update.commit, pins(), c.context, c.sender, "")), "Invalid");
    EXPECT_EQ(*a_->epoch(kGroup), 1u);  // not merged
    EXPECT_EQ(*a_->cursor(kGroup), 1u);
  }
  auto merged = a_->receive(kGroup, "update", 2, update.commit, pins(), std::nullopt, std::nullopt, "");
  ASSERT_EQ(outcome(merged), "ok");
  // A merged commit is ok but returns no plaintext, unlike a message.
  EXPECT_FALSE(merged->has_value());
  EXPECT_EQ(*a_->epoch(kGroup), 2u);
  EXPECT_EQ(*a_->cursor(kGroup), 2u);
  // A commit writes no message records.
  EXPECT_EQ(read(*a_, "history", "update"), std::nullopt);
  EXPECT_EQ(read(*a_, "pending", "update"), std::nullopt);
}

TEST_F(Messages, CommitWithABadClientIdIsInvalid) {
  const PreparedMembership update =
      value_or_throw(b_->prepare_membership(kGroup, "update", false, {}, {}, pins()), "update");
  // An empty id and a 129-byte id, the two bounds around the 1 to 128 bytes allowed.
  for (const std::string& client_id : {std::string(), std::string(129, 'u')}) {
    EXPECT_EQ(outcome(a_->receive(kGroup, client_id, 2, update.commit, pins(), std::nullopt, std::nullopt, "")),
              "Invalid");
  }
  // Neither refusal merged the commit.
  EXPECT_EQ(*a_->epoch(kGroup), 1u);
}

TEST_F(Messages, ReceiveReplacesAnImportedHistoryRecord) {
  const PreparedMessage sent = send_from_a("m1", "hi");
  const std::string record = record_text_of(sent, "m1");
  // The same record in another spelling (white space after it) is imported first.
  ok_or_throw(b_->import_history(kGroup, message_context("m1"), pin_of(*a_), std::string(kAccountB),
                                 body_of(record + " "), 7),
              "import");
  ASSERT_EQ(outcome(b_receives("m1", 2, sent.ciphertext)), "ok");
  // After the receive, the history holds the record as sent and the pending entry carries the
  // delivery sequence 2.
  EXPECT_EQ(read(*b_, "history", "m1"), record);
  EXPECT_EQ(pending_sequence(read(*b_, "pending", "m1")), "2");
}

// ---- receive_own ----

TEST_F(Messages, OwnMessageSettlesTheOutbox) {
  const PreparedMessage sent = send_from_a("m1", "hi");
  const std::string history_before = *read(*a_, "history", "m1");

  // receive_own returns the stored history record and removes the outbox entry, which shows the
  // sender's own copy was delivered.
  const Bytes returned = value_or_throw(a_->receive_own(kGroup, "m1", 2, sent.ciphertext), "receive_own");
  EXPECT_EQ(text_of_bytes(returned), history_before);
  EXPECT_EQ(read(*a_, "outbox", "m1"), std::nullopt);
  EXPECT_EQ(read(*a_, "history", "m1"), history_before);
  // The pending entry moves from sequence 0 to the delivery sequence 2, and the cursor moves to 2
  // as well.
  EXPECT_EQ(read(*a_, "pending", "m1"), "{\"sequence\":2,\"record\":" + history_before + "}");
  EXPECT_EQ(*a_->cursor(kGroup), 2u);

  // The outbox entry is gone: the next sequence finds nothing to settle.
  EXPECT_EQ(outcome(a_->receive_own(kGroup, "m1", 3, sent.ciphertext)), "Unavailable");
}

TEST_F(Messages, ReceiveOwnRefusals) {
  const PreparedMessage sent = send_from_a("m1", "hi");
  // A second message gives a valid ciphertext that does not belong to m1.
  const PreparedMessage other = send_from_a("m2", "there");
  struct Case {
    const char* name;
    std::string client_id;
    std::uint64_t sequence;
    Bytes ciphertext;
    const char* expected;
  };
  // A client id with no outbox entry and a sequence other than cursor plus one are Unavailable; a
  // ciphertext other than the outbox packet is Unverified; an empty id is Invalid.
  const std::vector<Case> cases = {
      {"never prepared", "m9", 2, sent.ciphertext, "Unavailable"},
      {"another ciphertext", "m1", 2, other.ciphertext, "Unverified"},
      {"sequence repeated", "m1", 1, sent.ciphertext, "Unavailable"},
      {"sequence skipped", "m1", 3, sent.ciphertext, "Unavailable"},
      {"empty client id", "", 2, sent.ciphertext, "Invalid"},
  };
  // Every refusal must leave A's file unchanged.
  const Bytes file_before = file_bytes(file_a_.path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(a_->receive_own(kGroup, c.client_id, c.sequence, c.ciphertext)), c.expected);
    EXPECT_EQ(file_bytes(file_a_.path), file_before);
  }
}

// ---- import_history ----

TEST_F(Messages, ImportTwiceKeepsOneRecordWithTheLastSequence) {
  const PreparedMessage sent = send_from_a("m1", "hi");
  const std::string record = record_text_of(sent, "m1");
  // The same record bytes imported twice, at 4 and then 9, is accepted both times.
  for (const std::uint64_t sequence : {4u, 9u}) {
    ASSERT_EQ(outcome(b_->import_history(kGroup, message_context("m1"), pin_of(*a_), std::string(kAccountB),
                                         body_of(record), sequence)),
              "ok");
  }
  EXPECT_EQ(read(*b_, "history", "m1"), record);
  // One history record is kept, and the pending entry carries the last sequence given, 9.
  EXPECT_EQ(read(*b_, "pending", "m1"), "{\"sequence\":9,\"record\":" + record + "}");
  // Listing the history namespace finds one entry, so the second import did not add a duplicate.
  const auto listed = value_or_throw(b_->list_cache("history", "", 100), "list");
  EXPECT_EQ(listed.size(), 1u);
  EXPECT_EQ(*b_->cursor(kGroup), 1u);  // importing moves no cursor
}

TEST_F(Messages, ImportRefusals) {
  const std::string record = record_text_of(send_from_a("m1", "hi"), "m1");
  std::string bad_signature = record;
  // 13 is the length of "signature" in quotes, the colon and the opening quote, so at is the first
  // character of the signature value.
  const auto at = bad_signature.find("\"signature\":\"") + 13;
  // That character is switched between A and B, so it changes whatever it was.
  bad_signature[at] = bad_signature[at] == 'A' ? 'B' : 'A';

  struct Case {
    const char* name;
    Context context;
    IdentityPin sender;
    std::string account;
    std::string text;
    const char* expected;
  };
  // Text that is not a record, or a bad signature, is Invalid; a record that does not fit the
  // given context, sender or account is Unverified.
  const std::vector<Case> cases = {
      {"not a record", message_context("m1"), pin_of(*a_), std::string(kAccountB), "{}", "Invalid"},
      {"another context", message_context("m1", 2), pin_of(*a_), std::string(kAccountB), record, "Unverified"},
      {"another sender", message_context("m1"), pin_of(*b_), std::string(kAccountB), record, "Unverified"},
      {"account not in the audience", message_context("m1"), pin_of(*a_), "account-c", record, "Unverified"},
      {"signature does not verify", message_context("m1"), pin_of(*a_), std::string(kAccountB), bad_signature,
       "Invalid"},
  };
  // Every refusal must leave B's file unchanged.
  const Bytes file_before = file_bytes(file_b_.path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(b_->import_history(kGroup, c.context, c.sender, c.account, body_of(c.text), 2)), c.expected);
    EXPECT_EQ(file_bytes(file_b_.path), file_before);
  }
}

TEST_F(Messages, ImportOfOtherBytesUnderAStoredRecordIsInvalid) {
  const std::string record = record_text_of(send_from_a("m1", "hi"), "m1");
  // The record is imported once at sequence 1.
  ok_or_throw(b_->import_history(kGroup, message_context("m1"), pin_of(*a_), std::string(kAccountB),
                                 body_of(record), 1),
              "import");
  // Snapshot after the first import: the refused import must leave it unchanged.
  const Bytes file_before = file_bytes(file_b_.path);
  // The same record, spelled with a trailing space: other bytes under the id.
  EXPECT_EQ(outcome(b_->import_history(kGroup, message_context("m1"), pin_of(*a_), std::string(kAccountB),
                                       body_of(record + " "), 2)),
            "Invalid");
  EXPECT_EQ(file_bytes(file_b_.path), file_before);
}

// The client id bounds of the record id: 1 to 128 bytes. (A history record
// cannot carry a context text outside those bounds, so import_history refuses
// such a client id at verification, before it builds an id.)
TEST_F(Messages, ClientIdBounds) {
  // receive_own refuses both ids as Invalid even with an empty ciphertext.
  for (const std::string& client_id : {std::string(), std::string(129, 'x')}) {
    SCOPED_TRACE(client_id.size());
    EXPECT_EQ(outcome(a_->receive_own(kGroup, client_id, 2, {})), "Invalid");
  }
  // 128 bytes, the longest id allowed, is prepared and then settled at sequence 2.
  const std::string longest(128, 'x');
  const PreparedMessage sent = send_from_a(longest, "hi");
  EXPECT_EQ(outcome(a_->receive_own(kGroup, longest, 2, sent.ciphertext)), "ok");
}

}  // namespace
}  // namespace vesk_durable_test
