// Three devices that only exchange bytes: A creates a group and adds B and C
// with pins, B and C join, all three send and receive, B is removed, A and C
// go on and B's group becomes inactive. Every device is rebuilt from its
// snapshot between steps, as the device database does for each request.
#include <gtest/gtest.h>

#include "device_fixtures.h"

namespace vesk_device_test {
namespace {

// Round trip through the snapshot, as a new request would see the device.
void reload(Device& device) { device = value_or_throw(Device::from_snapshot(*device.snapshot()), "reload"); }

std::string read(Device& device, const Bytes& message, const Bytes& expected_sender) {
  auto received = device.receive(kGroup, message, {});
  if (!received.ok() || !received->is_message()) return "<" + outcome(received) + ">";
  EXPECT_EQ(received->sender, expected_sender);
  return std::string(text_of(received->plaintext));
}

TEST(DeviceScenario, ThreeDevicesCreateTalkRemoveAndGoOn) {
  Device a = make_device("vesk/mls/v1/i/acct-a/dev-a");
  Device b = make_device("vesk/mls/v1/i/acct-b/dev-b");
  Device c = make_device("vesk/mls/v1/i/acct-c/dev-c");
  const Bytes id_a = a.identity().credential;
  const Bytes id_b = b.identity().credential;
  const Bytes id_c = c.identity().credential;

  // B and C publish key packages; A learns them as bytes with their pins.
  const Bytes package_b = *b.key_package();
  const Bytes package_c = *c.key_package();
  reload(b);
  reload(c);
  const std::vector<PinnedPackage> adds{{package_b, id_b, b.identity().signing_key},
                                        {package_c, id_c, c.identity().signing_key}};
  const std::vector<IdentityPin> everyone = pins_of({&a, &b, &c});

  // A creates the group and adds B and C.
  ASSERT_TRUE(a.create_group(kGroup).ok());
  auto added = a.reconfigure(kGroup, adds, {});
  ASSERT_TRUE(added.ok());
  ASSERT_TRUE(added->welcome.has_value());
  reload(a);
  ASSERT_TRUE(a.accept_commit(kGroup).ok());
  reload(a);

  // B and C join from the Welcome with the pins of all three.
  ASSERT_TRUE(b.join(kGroup, *added->welcome, everyone).ok());
  ASSERT_TRUE(c.join(kGroup, *added->welcome, everyone).ok());
  reload(b);
  reload(c);
  for (Device* device : {&a, &b, &c}) {
    EXPECT_EQ(*device->epoch(kGroup), 1u);
    EXPECT_EQ(*device->roster(kGroup), pairs_of({&a, &b, &c}));
  }

  // Everyone sends; the other two read.
  const Bytes from_a = *a.encrypt(kGroup, bytes_of("hello from a"));
  const Bytes from_b = *b.encrypt(kGroup, bytes_of("hello from b"));
  const Bytes from_c = *c.encrypt(kGroup, bytes_of("hello from c"));
  reload(a);
  reload(b);
  reload(c);
  EXPECT_EQ(read(b, from_a, id_a), "hello from a");
  EXPECT_EQ(read(c, from_a, id_a), "hello from a");
  EXPECT_EQ(read(a, from_b, id_b), "hello from b");
  EXPECT_EQ(read(c, from_b, id_b), "hello from b");
  EXPECT_EQ(read(a, from_c, id_c), "hello from c");
  EXPECT_EQ(read(b, from_c, id_c), "hello from c");
  reload(a);
  reload(b);
  reload(c);

  // A removes B; C and B receive the commit with the pins of A and C.
  auto removal = a.reconfigure(kGroup, {}, pairs_of({&b}));
  ASSERT_TRUE(removal.ok());
  EXPECT_FALSE(removal->welcome.has_value());
  ASSERT_TRUE(a.accept_commit(kGroup).ok());
  const std::vector<IdentityPin> remaining = pins_of({&a, &c});
  auto at_c = c.receive(kGroup, removal->commit, remaining);
  ASSERT_TRUE(at_c.ok());
  EXPECT_TRUE(at_c->is_commit());
  auto at_b = b.receive(kGroup, removal->commit, remaining);
  ASSERT_TRUE(at_b.ok());
  EXPECT_TRUE(at_b->is_commit());
  reload(a);
  reload(b);
  reload(c);
  EXPECT_EQ(*a.epoch(kGroup), 2u);
  EXPECT_EQ(*c.epoch(kGroup), 2u);
  EXPECT_EQ(*c.roster(kGroup), pairs_of({&a, &c}));

  // A and C go on.
  const Bytes after_a = *a.encrypt(kGroup, bytes_of("just us"));
  const Bytes after_c = *c.encrypt(kGroup, bytes_of("indeed"));
  EXPECT_EQ(read(c, after_a, id_a), "just us");
  EXPECT_EQ(read(a, after_c, id_c), "indeed");

  // B's group is inactive: it neither reads nor sends nor changes.
  EXPECT_TRUE(b.holds_group(kGroup));
  EXPECT_EQ(read(b, after_a, id_a), "<Invalid>");
  EXPECT_EQ(outcome(b.encrypt(kGroup, bytes_of("anyone?"))), "Invalid");
  EXPECT_EQ(outcome(b.accept_commit(kGroup)), "Invalid");
  EXPECT_EQ(outcome(b.reconfigure(kGroup, {}, {})), "Invalid");
}

}  // namespace
}  // namespace vesk_device_test
