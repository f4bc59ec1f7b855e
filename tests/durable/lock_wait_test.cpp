// The lock-wait budget of one connection: statements that meet another
// connection's lock wait for it in all at most the budget, not each of them.
#include "durable/lock_wait.h"

#include "durable_fixtures.h"

namespace vesk_durable_test {
namespace {

using LockWaitTest = DurableTest;

struct Closer {
  void operator()(sqlite3* connection) const { sqlite3_close(connection); }
};
using Handle = std::unique_ptr<sqlite3, Closer>;

Handle connect(const std::filesystem::path& path) {
  sqlite3* connection = nullptr;
  if (sqlite3_open(path.c_str(), &connection) != SQLITE_OK) throw std::runtime_error("open failed");
  return Handle(connection);
}

int run(sqlite3* connection, const char* sql) { return sqlite3_exec(connection, sql, nullptr, nullptr, nullptr); }

TEST_F(LockWaitTest, TheBudgetIsSharedByEveryStatementOfTheConnection) {
  const std::filesystem::path path = dir_.file("locked.db");
  const Handle holder = connect(path);
  ASSERT_EQ(run(holder.get(), "CREATE TABLE t(x); BEGIN EXCLUSIVE; INSERT INTO t VALUES(1);"), SQLITE_OK);

  const Handle waiter = connect(path);
  LockWait wait(std::chrono::milliseconds{200});
  wait.install(waiter.get());
  // The first statement waits out the whole budget...
  EXPECT_EQ(run(waiter.get(), "SELECT * FROM t"), SQLITE_BUSY);
  const auto after_first = wait.waited();
  EXPECT_GE(after_first, std::chrono::milliseconds{200});
  // ...and the next one finds it spent and fails at once.
  EXPECT_EQ(run(waiter.get(), "SELECT * FROM t"), SQLITE_BUSY);
  EXPECT_EQ(wait.waited(), after_first);

  // Once the lock is gone, statements run again without waiting.
  ASSERT_EQ(run(holder.get(), "COMMIT"), SQLITE_OK);
  EXPECT_EQ(run(waiter.get(), "SELECT * FROM t"), SQLITE_OK);
}

TEST_F(LockWaitTest, AWaitEndsWhenTheLockIsReleased) {
  const std::filesystem::path path = dir_.file("released.db");
  const Handle holder = connect(path);
  ASSERT_EQ(run(holder.get(), "CREATE TABLE t(x); BEGIN EXCLUSIVE; INSERT INTO t VALUES(1);"), SQLITE_OK);
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds{50});
    run(holder.get(), "COMMIT");
  });
  const Handle waiter = connect(path);
  LockWait wait;
  wait.install(waiter.get());
  EXPECT_EQ(run(waiter.get(), "SELECT * FROM t"), SQLITE_OK);
  release.join();
  EXPECT_LT(wait.waited(), kLockWaitBudget);
}

}  // namespace
}  // namespace vesk_durable_test
