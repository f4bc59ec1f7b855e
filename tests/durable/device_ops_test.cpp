// The reporting and signing operations: identity, epoch, cursor, roster and
// the two signatures, none of which changes the device or the file.
#include "delivery/delivery_statement.h"
#include "durable_fixtures.h"
#include "recovery/recovery_action.h"

namespace vesk_durable_test {
namespace {

// Each test gets one freshly created device file and keeps its database open in database_;
// commit_group adds a group through the database's own frame, so reopening the file shows what was
// committed.
class DeviceOpsTest : public DurableTest {
 protected:
  void SetUp() override {
    file_ = device_file("a");
    // Replaces the label that device_file gives, so the identity check below compares against this
    // exact string's bytes.
    file_.identity = device_label("inst", "acct", "dev");
    database_ = file_.create();
  }
  // A group of the device alone, committed the way the membership
  // operations commit theirs.
  void commit_group(ByteView group) {
    // Any failed step returns its status out of the frame through VESK_TRY, and ok_or_throw turns
    // that status into an exception tagged "commit group".
    ok_or_throw(DeviceDatabaseTestAccess::run_frame(*database_,
                                                    [&](OpenState& state) -> Status {
                                                      VESK_TRY(state.device.begin_changes());
                                                      VESK_TRY(state.device.create_group(group));
                                                      return commit_changes(state, {});
                                                    }),
                "commit group");
  }

  // Kept after SetUp so a test can close database_ and reopen the same path with the same identity
  // and key.
  DeviceFile file_;
  std::unique_ptr<DeviceDatabase> database_;
};

TEST_F(DeviceOpsTest, IdentityIsTheLabelAndTheSigningKey) {
  const IdentityPin pin = value_or_throw(database_->identity(), "identity");
  EXPECT_EQ(pin.credential, bytes_of(file_.identity));
  EXPECT_EQ(pin.signing_key.size(), 32u);
}

TEST_F(DeviceOpsTest, GroupReportsForHeldAndUnknownGroups) {
  const Bytes group = bytes_of("vesk/inst/conversation");
  // Before any group is committed, epoch and roster report Unavailable, while cursor still reads
  // 0.
  EXPECT_EQ(outcome(database_->epoch(group)), "Unavailable");
  EXPECT_EQ(outcome(database_->roster(group)), "Unavailable");
  EXPECT_EQ(value_or_throw(database_->cursor(group), "cursor"), 0u);
  // The failed reports leave the database open.
  EXPECT_FALSE(is_closed(*database_));

  commit_group(group);
  // Closing and reopening makes the checks below read the group back from the file, not from the
  // device held in memory.
  database_.reset();
  database_ = file_.open();
  EXPECT_EQ(value_or_throw(database_->epoch(group), "epoch"), 0u);
  const IdentityPin pin = value_or_throw(database_->identity(), "identity");
  EXPECT_EQ(value_or_throw(database_->roster(group), "roster"),
            (std::vector<MemberPair>{MemberPair{pin.credential, pin.signing_key}}));
  EXPECT_EQ(value_or_throw(database_->cursor(group), "cursor"), 0u);
}

TEST_F(DeviceOpsTest, SignaturesVerifyWithTheDevicePin) {
  const IdentityPin pin = value_or_throw(database_->identity(), "identity");
  const std::string action =
      R"({"installation":"i","request":"r","user":"u","device":"d","encryption_public_key":"e",)"
      R"("signing_public_key":"s","reason":"x","expires_at":"t","action":"proved","custodian_key":null})";
  const Bytes signature = value_or_throw(database_->sign_action(bytes_of(action)), "sign_action");
  EXPECT_EQ(outcome(recovery::verify_action(pin, as_bytes(action), signature)), "ok");
  // An empty JSON object is refused as Invalid rather than signed.
  EXPECT_EQ(outcome(database_->sign_action(bytes_of("{}"))), "Invalid");

  // Builds the same delivery statement each time; only the device field differs.
  const auto statement = [](std::string_view device) {
    const std::string digest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    return R"({"installation":"inst","conversation":"c","device":")" + std::string(device) +
           R"(","client_id":"m1","kind":"message","epoch":3,"roster":"r","packages":[],"attachments":[],)" +
           R"("ciphertext":")" + digest + R"(","welcome":")" + digest + R"(","recovery":""})";
  };
  const Bytes delivery = value_or_throw(database_->sign_delivery(bytes_of(statement("dev"))), "sign_delivery");
  EXPECT_EQ(outcome(delivery::verify_delivery(pin, bytes_of(statement("dev")), delivery, Bytes{}, Bytes{})), "ok");
  // A statement naming a device other than this one is refused as Unverified.
  EXPECT_EQ(outcome(database_->sign_delivery(bytes_of(statement("other")))), "Unverified");
  EXPECT_FALSE(is_closed(*database_));
}

}  // namespace
}  // namespace vesk_durable_test
