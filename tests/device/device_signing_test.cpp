// The device's signatures: history records, recovery actions and delivery
// statements, each verified with the device's own IdentityPin.
#include <gtest/gtest.h>

#include <string>

#include "base/digest.h"
#include "delivery/delivery_statement.h"
#include "device_fixtures.h"
#include "recovery/recovery_action.h"

namespace vesk_device_test {
namespace {

// Signing and verifying history records both use this one context, so any verify failure below
// comes from the sender identity and not from a changed context.
const Context kContext{"inst", "conv", "client-1", 9};

// Builds the JSON text of a delivery statement in which only the signing device's name varies. The
// accepted and refused cases below therefore differ in that one field alone.
std::string delivery_statement(const std::string& device) {
  const std::string empty_digest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  return R"({"installation":"inst","conversation":"c","device":")" + device +
         R"(","client_id":"m1","kind":"message","epoch":3,"roster":"r","packages":[],"attachments":[],)" +
         R"("ciphertext":")" + empty_digest + R"(","welcome":")" + empty_digest + R"(","recovery":""})";
}

TEST(DeviceSigning, HistoryRecordsCarryTheDeviceAsSenderAndVerify) {
  Device device = make_device("vesk/mls/v1/inst/acct/dev");
  // The audience is passed unsorted and with "b" twice. The record is expected to hold it sorted
  // with the duplicate dropped, as "a", "b".
  auto record = device.sign_history(kContext, {"b", "a", "b"}, bytes_of("body"));
  ASSERT_TRUE(record.ok());
  EXPECT_EQ(record->sender, device.identity());
  EXPECT_EQ(record->audience, (std::vector<std::string>{"a", "b"}));
  // The signature has a fixed size of 64 bytes, whatever the body is.
  EXPECT_EQ(record->signature.size(), 64u);
  // Verification is against the same context and the device's own IdentityPin.
  EXPECT_TRUE(record->verify(kContext, device.identity()).ok());
  // Another device of the same label is another sender.
  EXPECT_EQ(outcome(record->verify(kContext, make_device("vesk/mls/v1/inst/acct/dev").identity())), "Unverified");
  // Bounds are the record's: an empty audience is refused.
  EXPECT_EQ(outcome(device.sign_history(kContext, {}, bytes_of("body"))), "Invalid");
}

// A recovery action signed by the device verifies through recovery::verify_action with the
// device's identity. An action without the expected fields is refused before anything is signed.
TEST(DeviceSigning, RecoveryActionsVerifyWithTheDevicePin) {
  Device device = make_device("vesk/mls/v1/inst/acct/dev");
  const std::string action =
      R"({"installation":"i","request":"r","user":"u","device":"d","encryption_public_key":"e",)"
      R"("signing_public_key":"s","reason":"x","expires_at":"t","action":"proved","custodian_key":null})";
  auto signature = device.sign_recovery_action(as_bytes(action));
  ASSERT_TRUE(signature.ok());
  EXPECT_TRUE(recovery::verify_action(device.identity(), as_bytes(action), *signature).ok());
  EXPECT_EQ(outcome(device.sign_recovery_action(bytes_of("{}"))), "Invalid");
}

// sign_delivery signs only a statement whose device field names this device, and only for a device
// whose identity parses as an identity label.
TEST(DeviceSigning, DeliveryStatementsOnlyForTheDeviceItself) {
  Device device = make_device("vesk/mls/v1/inst/acct/dev");
  const std::string own = delivery_statement("dev");
  auto signature = device.sign_delivery(as_bytes(own));
  ASSERT_TRUE(signature.ok());
  // The two empty Bytes stand for the ciphertext and welcome bodies whose digests the statement
  // carries.
  EXPECT_TRUE(delivery::verify_delivery(device.identity(), bytes_of(own), *signature, Bytes{}, Bytes{}).ok());
  // The statement differs from the accepted one only in its device name, and it is refused as
  // Unverified rather than Invalid.
  EXPECT_EQ(outcome(device.sign_delivery(as_bytes(delivery_statement("other")))), "Unverified");
  // A device whose identity is not an identity label signs no statement.
  EXPECT_EQ(outcome(make_device("alice").sign_delivery(as_bytes(own))), "Unverified");
}

}  // namespace
}  // namespace vesk_device_test
