// The program's refusal report, in builds made with it: one line per reply,
// "ok" or the site of the request's first refusal, with SQLite's result code
// where SQLite refused; the replies themselves are the same as without it.
#include <sqlite3.h>

#include "bin/desktop/host_fixtures.h"

namespace vesk_test {
namespace {

class RefusalReport : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!VESK_REFUSAL_REPORT_BUILT) GTEST_SKIP() << "the program is built without its refusal report";
  }
};

TEST_F(RefusalReport, EachReplyGetsItsLine) {
  TempRoot root;
  const DeviceIds device = DeviceIds::fresh();
  const auto replies = run_host_lines(root.text(), {"{}", request(device, "createRecoveryVault").dump(),
                                                    request(device, "createRecoveryVault").dump()});
  EXPECT_EQ(replies[0].outcome, "Invalid");
  EXPECT_TRUE(replies[0].refusal.starts_with("Invalid ")) << replies[0].refusal;
  EXPECT_NE(replies[0].refusal.find(".cpp:"), std::string::npos) << replies[0].refusal;
  EXPECT_EQ(replies[1].refusal, "ok");
  EXPECT_EQ(replies[2].outcome, "Unavailable");
  EXPECT_NE(replies[2].refusal.find("device_files.cpp:"), std::string::npos) << replies[2].refusal;
}

TEST_F(RefusalReport, SqliteFailuresKeepSqlitesResultCode) {
  TempRoot root;
  const DeviceIds device = DeviceIds::fresh();
  ASSERT_EQ(run_host_once(root.text(), request(device, "openMessagingDevice", {{"create", true}})).outcome, "ok");
  // Another connection holds the file for writing past the request's lock-wait budget.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(root.file(device, ".sqlite").c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  const HostReply busy = run_host_once(root.text(), request(device, "openMessagingDevice"));
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(busy.outcome, "Invalid");
  EXPECT_NE(busy.refusal.find("(library code " + std::to_string(SQLITE_BUSY) + ")"), std::string::npos)
      << busy.refusal;
}

}  // namespace
}  // namespace vesk_test
