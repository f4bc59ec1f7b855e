// Two programs on one root: a request that meets another connection's lock
// waits for it at most five seconds in all, then fails, however many times
// its statements meet the lock (here at its open and again at its commit).
#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "bin/desktop/host_fixtures.h"

namespace vesk_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

int run_sql(sqlite3* connection, const char* sql) {
  return sqlite3_exec(connection, sql, nullptr, nullptr, nullptr);
}

TEST(LockContention, ARequestWaitsForLocksAtMostFiveSecondsInAll) {
  TempRoot root;
  const DeviceIds device = DeviceIds::fresh();
  ASSERT_EQ(run_host_once(root.text(), request(device, "openMessagingDevice", {{"create", true}})).outcome, "ok");

  // Another program holds the file: first for writing, which stalls the
  // request's open; then for reading, which lets the open through but stalls
  // its commit.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(root.file(device, ".sqlite").c_str(), &other), SQLITE_OK);
  ASSERT_EQ(run_sql(other, "BEGIN EXCLUSIVE"), SQLITE_OK);

  ChildProcess host(kHostBinary, {root.text()});
  const nlohmann::json write = {{"operation", "write"}, {"key", "k"}, {"value", "AAEC"}};
  const auto sent = Clock::now();
  ASSERT_TRUE(host.write_input(request(device, "messagingCommand", {{"payload", write}}).dump() + "\n"));
  std::this_thread::sleep_for(4s);
  ASSERT_EQ(run_sql(other, "COMMIT; BEGIN; SELECT count(*) FROM records;"), SQLITE_OK);

  const std::optional<std::string> reply = host.read_output_line(10s);
  const auto waited = Clock::now() - sent;
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(parse_reply(reply->substr(0, reply->size() - 1)).outcome, "Invalid");
  EXPECT_LT(waited, 6s) << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() << " ms";

  // Once the other program lets go, the same request succeeds.
  ASSERT_EQ(run_sql(other, "COMMIT"), SQLITE_OK);
  sqlite3_close(other);
  ASSERT_TRUE(host.write_input(request(device, "messagingCommand", {{"payload", write}}).dump() + "\n"));
  const std::optional<std::string> retried = host.read_output_line(10s);
  ASSERT_TRUE(retried.has_value());
  EXPECT_EQ(parse_reply(retried->substr(0, retried->size() - 1)).outcome, "ok");
  host.close_input();
  EXPECT_TRUE(host.finish(10s).exited);
}

}  // namespace
}  // namespace vesk_test
