// A conversation between two device files from the first membership change
// on: A bootstraps the group with B's key package, B joins from the Welcome,
// A accepts its own commit, messages go both ways, and everything survives
// releasing and reopening both files.
#include "ops_fixtures.h"
#include "json/record_writer.h"

namespace vesk_durable_test {
namespace {

// What one device's records say about one message id.
struct MessageRecords {
  std::optional<std::string> outbox;
  std::optional<std::string> history;
  std::optional<std::string> pending;
  friend bool operator==(const MessageRecords&, const MessageRecords&) = default;
};

MessageRecords records_of(DeviceDatabase& db, std::string_view client_id) {
  const std::string id = record_id(kGroup, client_id);
  const auto read = [&](const std::string& name_space) -> std::optional<std::string> {
    auto value = value_or_throw(db.read_cache(name_space, id), "read_cache");
    if (!value) return std::nullopt;
    return text_of_bytes(*value);
  };
  return MessageRecords{read("outbox"), read("history"), read("pending")};
}

std::string pending_text(std::uint64_t sequence, const std::string& record) {
  return "{\"sequence\":" + std::to_string(sequence) + ",\"record\":" + record + "}";
}

class TwoDeviceFiles : public DurableTest {
 protected:
  void SetUp() override {
    file_a_ = device_file("device-a");
    file_b_ = device_file("device-b");
    a_ = file_a_.create();
    b_ = file_b_.create();
  }

  void reopen_both() {
    a_.reset();
    b_.reset();
    a_ = file_a_.open();
    b_ = file_b_.open();
  }

  std::vector<IdentityPin> pins() { return pins_of({a_.get(), b_.get()}); }

  PreparedMessage send(DeviceDatabase& from, std::string_view client_id, std::string_view body) {
    return value_or_throw(from.prepare_message(kGroup, message_context(client_id),
                                               {std::string(kAccountA), std::string(kAccountB)}, body_of(body),
                                               recipients_of({&custodian_})),
                          "prepare_message");
  }

  const recovery::RecoveryKey custodian_ = recovery_key("custodian-1", 0x11);
  DeviceFile file_a_;
  DeviceFile file_b_;
  std::unique_ptr<DeviceDatabase> a_;
  std::unique_ptr<DeviceDatabase> b_;
};

TEST_F(TwoDeviceFiles, ConversationSurvivesReopeningBothFiles) {
  // Sequence 1: A's bootstrap commit, which adds B.
  const std::vector<Bytes> b_packages = value_or_throw(b_->key_packages(1), "key_packages");
  const IdentityPin b_pin = pin_of(*b_);
  const PreparedMembership bootstrap = value_or_throw(
      a_->prepare_membership(kGroup, "bootstrap", true, {PinnedPackage{b_packages[0], b_pin.credential, b_pin.signing_key}},
                             {}, pins()),
      "bootstrap");
  ASSERT_TRUE(bootstrap.bootstrap);
  ASSERT_TRUE(bootstrap.welcome.has_value());
  EXPECT_EQ(bootstrap.epoch, 0u);

  reopen_both();  // the pending change and B's package private keys are in the files
  ASSERT_EQ(outcome(b_->join(kGroup, *bootstrap.welcome, pins(), 1)), "ok");
  ASSERT_EQ(outcome(a_->accept_membership(kGroup, "bootstrap", 1)), "ok");
  for (DeviceDatabase* db : {a_.get(), b_.get()}) {
    EXPECT_EQ(*db->epoch(kGroup), 1u);
    EXPECT_EQ(*db->cursor(kGroup), 1u);
    EXPECT_EQ(value_or_throw(db->roster(kGroup), "roster").size(), 2u);
  }

  // Sequence 2: A's message. Prepared: outbox, history, pending with sequence 0.
  const PreparedMessage from_a = send(*a_, "m-a", "hello from a");
  const MessageRecords a_prepared = records_of(*a_, "m-a");
  ASSERT_TRUE(a_prepared.outbox && a_prepared.history);
  const std::string record_a = *a_prepared.history;
  EXPECT_EQ(a_prepared.pending, pending_text(0, record_a));

  reopen_both();  // the prepared message is answered from the store after a restart
  EXPECT_EQ(send(*a_, "m-a", "hello from a"), from_a);

  // Delivered: A settles its own message, B reads it.
  EXPECT_EQ(text_of_bytes(value_or_throw(a_->receive_own(kGroup, "m-a", 2, from_a.ciphertext), "receive_own")),
            record_a);
  EXPECT_EQ(records_of(*a_, "m-a"), (MessageRecords{std::nullopt, record_a, pending_text(2, record_a)}));
  auto read_by_b = b_->receive(kGroup, "m-a", 2, from_a.ciphertext, pins(), message_context("m-a"), pin_of(*a_),
                               std::string(kAccountB));
  ASSERT_EQ(outcome(read_by_b), "ok");
  EXPECT_EQ(text_of_secret(**read_by_b), record_a);
  EXPECT_EQ(records_of(*b_, "m-a"), (MessageRecords{std::nullopt, record_a, pending_text(2, record_a)}));

  // Sequence 3: B's answer, the other way round.
  const PreparedMessage from_b = send(*b_, "m-b", "hello from b");
  const std::string record_b = *records_of(*b_, "m-b").history;
  ASSERT_EQ(outcome(b_->receive_own(kGroup, "m-b", 3, from_b.ciphertext)), "ok");
  auto read_by_a = a_->receive(kGroup, "m-b", 3, from_b.ciphertext, pins(), message_context("m-b"), pin_of(*b_),
                               std::string(kAccountA));
  ASSERT_EQ(outcome(read_by_a), "ok");
  EXPECT_EQ(text_of_secret(**read_by_a), record_b);

  // The front end takes in A's pending record.
  ASSERT_EQ(outcome(a_->applied(record_id(kGroup, "m-a"))), "ok");

  reopen_both();
  for (DeviceDatabase* db : {a_.get(), b_.get()}) {
    EXPECT_EQ(*db->epoch(kGroup), 1u);
    EXPECT_EQ(*db->cursor(kGroup), 3u);
  }
  EXPECT_EQ(records_of(*a_, "m-a"), (MessageRecords{std::nullopt, record_a, std::nullopt}));
  EXPECT_EQ(records_of(*a_, "m-b"), (MessageRecords{std::nullopt, record_b, pending_text(3, record_b)}));
  EXPECT_EQ(records_of(*b_, "m-a"), (MessageRecords{std::nullopt, record_a, pending_text(2, record_a)}));
  EXPECT_EQ(records_of(*b_, "m-b"), (MessageRecords{std::nullopt, record_b, pending_text(3, record_b)}));
  EXPECT_EQ(metadata_groups(*a_), std::vector<Bytes>{kGroup});

  // The reopened MLS states still talk: sequence 4 from A after the restart.
  const PreparedMessage after = send(*a_, "m-a2", "still here");
  ASSERT_EQ(outcome(a_->receive_own(kGroup, "m-a2", 4, after.ciphertext)), "ok");
  EXPECT_EQ(outcome(b_->receive(kGroup, "m-a2", 4, after.ciphertext, pins(), message_context("m-a2"), pin_of(*a_),
                                std::string(kAccountB))),
            "ok");

  // A custodian reads A's first message from its envelope; B imports that
  // record again (same bytes), which only renews the pending entry.
  SignedRecord recovered =
      value_or_throw(custodian_.decrypt(from_a.recovery, message_context("m-a"), pin_of(*a_)), "decrypt");
  EXPECT_EQ(text_of_secret(json::record_text(recovered)), record_a);
  ASSERT_EQ(outcome(b_->import_history(kGroup, message_context("m-a"), pin_of(*a_), std::string(kAccountB),
                                       json::record_text(recovered), 2)),
            "ok");
  EXPECT_EQ(records_of(*b_, "m-a"), (MessageRecords{std::nullopt, record_a, pending_text(2, record_a)}));
}

}  // namespace
}  // namespace vesk_durable_test
