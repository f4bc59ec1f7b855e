// The operation frame: a failing body reloads the Device from the file, a
// failing reload closes the database for good, and a body that leaves by an
// exception poisons it.
#include <stdexcept>

#include "durable_fixtures.h"

namespace vesk_durable_test {
namespace {

using FrameTest = DurableTest;

TEST_F(FrameTest, FailingBodyDropsItsChangesInMemoryAndKeepsItsCode) {
  const DeviceFile file = device_file("a");
  auto database = file.create();
  const Bytes group = bytes_of("group");
  for (const CryptoError code : {CryptoError::Invalid, CryptoError::Unverified, CryptoError::Unavailable}) {
    SCOPED_TRACE(vesk_test::error_name(code));
    const Status status = DeviceDatabaseTestAccess::run_frame(*database, [&](OpenState& state) -> Status {
      ok_or_throw(state.device.create_group(group), "create_group");
      return code;
    });
    EXPECT_EQ(outcome(status), vesk_test::error_name(code));
    ASSERT_FALSE(is_closed(*database));
    EXPECT_FALSE(open_state(*database).device.holds_group(group));
  }
  // Failures the operations report themselves reload too and stay open.
  EXPECT_EQ(outcome(database->epoch(group)), "Unavailable");
  EXPECT_EQ(outcome(database->roster(group)), "Unavailable");
  EXPECT_EQ(outcome(database->identity()), "ok");
}

TEST_F(FrameTest, FailingReloadClosesTheDatabaseForGood) {
  const DeviceFile file = device_file("a");
  auto database = file.create();
  // The metadata no longer opens: the next reload fails (with Invalid).
  run_sql(open_state(*database).connection, "UPDATE records SET value=x'00' WHERE namespace='meta'");
  EXPECT_EQ(outcome(database->epoch(bytes_of("no such group"))), "Unavailable");
  ASSERT_TRUE(is_closed(*database));

  // The connection is closed: the file is free and unchanged from here on.
  const std::vector<RawRow> rows = RawFile(file.path).rows();
  struct Case {
    const char* name;
    std::function<std::string()> call;
    const char* expected;
  };
  const Case cases[] = {
      {"identity", [&] { return outcome(database->identity()); }, "Unavailable"},
      {"epoch", [&] { return outcome(database->epoch(bytes_of("g"))); }, "Unavailable"},
      {"cursor", [&] { return outcome(database->cursor(bytes_of("g"))); }, "Unavailable"},
      {"roster", [&] { return outcome(database->roster(bytes_of("g"))); }, "Unavailable"},
      {"sign_action", [&] { return outcome(database->sign_action(bytes_of("{}"))); }, "Unavailable"},
      {"read_cache", [&] { return outcome(database->read_cache("app", "x")); }, "Unavailable"},
      {"list_cache", [&] { return outcome(database->list_cache("app", "", 10)); }, "Unavailable"},
      {"write_cache", [&] { return outcome(database->write_cache("x", secret_copy(as_bytes("v")))); },
       "Unavailable"},
      {"applied", [&] { return outcome(database->applied("x")); }, "Unavailable"},
      // Checks made before the lock keep their own codes.
      {"list_cache of a closed namespace", [&] { return outcome(database->list_cache("meta", "", 10)); }, "Invalid"},
      {"write_cache with an empty id", [&] { return outcome(database->write_cache("", std::nullopt)); }, "Invalid"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(test.call(), test.expected);
  }
  EXPECT_EQ(RawFile(file.path).rows(), rows);
}

TEST_F(FrameTest, BodyThatThrowsPoisonsTheDatabase) {
  const DeviceFile file = device_file("a");
  auto database = file.create();
  EXPECT_THROW((void)DeviceDatabaseTestAccess::run_frame(
                   *database, [](OpenState&) -> Status { throw std::runtime_error("failed while locked"); }),
               std::runtime_error);
  EXPECT_TRUE(DeviceDatabaseTestAccess::poisoned(*database));
  EXPECT_EQ(outcome(database->identity()), "Unavailable");
  EXPECT_EQ(outcome(database->applied("x")), "Unavailable");
}

}  // namespace
}  // namespace vesk_durable_test
