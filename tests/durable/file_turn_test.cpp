// The turn at a database file and SQLite's own locks on the same file: the
// turn neither blocks nor releases the locks of a connection that holds it,
// and opening and closing connections to the file never drops the turn.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "durable/connection.h"
#include "durable/file_turn.h"
#include "durable_fixtures.h"

namespace vesk_durable_test {
namespace {

using FileTurnTest = DurableTest;

// The bytes SQLite locks in a database file (pending, reserved, shared).
constexpr off_t kSqliteLockBytes = 0x40000000;
constexpr off_t kSqliteLockLength = 512;

// What another program sees of the file: whether it could take the turn,
// and whether a connection holds an SQLite lock. Asked from a forked child:
// closing a descriptor of the file in this process would drop the locks
// SQLite holds here.
struct Seen {
  bool turn_free = false;
  bool sqlite_locked = false;
};

Seen seen_by_another_program(const std::filesystem::path& path) {
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = kSqliteLockBytes;
    probe.l_len = kSqliteLockLength;
    const bool locked = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    const bool free = try_lock_file(fd) == FileLock::Held;
    ::_exit((free ? 1 : 0) | (locked ? 2 : 0));
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
    ADD_FAILURE() << "the child did not answer";
    return {};
  }
  return Seen{(WEXITSTATUS(status) & 1) != 0, (WEXITSTATUS(status) & 2) != 0};
}

int run(sqlite3* connection, const char* sql) { return sqlite3_exec(connection, sql, nullptr, nullptr, nullptr); }

TEST_F(FileTurnTest, TheTurnAndTheConnectionsLocksOnOneFileLeaveEachOtherAlone) {
  const std::filesystem::path path = dir_.file("device.sqlite");
  {
    sqlite3* made = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &made), SQLITE_OK);
    ASSERT_EQ(run(made, "CREATE TABLE t(x)"), SQLITE_OK);
    sqlite3_close(made);
  }
  LockWait lock_wait;
  FileTurn turn;
  ASSERT_EQ(wait_for_turn(path.string(), true, lock_wait, turn), TurnWait::Taken);
  Seen seen = seen_by_another_program(path);
  EXPECT_FALSE(seen.turn_free);
  EXPECT_FALSE(seen.sqlite_locked);

  // The connection of the request that holds the turn writes, unblocked.
  Result<Connection> writer = open_connection(path.string(), lock_wait);
  ASSERT_TRUE(writer.ok());
  ASSERT_EQ(run(writer->get(), "BEGIN IMMEDIATE; INSERT INTO t VALUES(1)"), SQLITE_OK);
  seen = seen_by_another_program(path);
  EXPECT_FALSE(seen.turn_free);
  EXPECT_TRUE(seen.sqlite_locked);

  // Another connection opened and closed meanwhile (as a contents check
  // does) drops neither the turn nor the writer's lock.
  {
    Result<Connection> other = open_connection(path.string(), lock_wait);
    ASSERT_TRUE(other.ok());
  }
  seen = seen_by_another_program(path);
  EXPECT_FALSE(seen.turn_free);
  EXPECT_TRUE(seen.sqlite_locked);

  // The writer commits and closes: its locks go, the turn stays.
  ASSERT_EQ(run(writer->get(), "COMMIT"), SQLITE_OK);
  writer = Result<Connection>(Connection{});
  seen = seen_by_another_program(path);
  EXPECT_FALSE(seen.turn_free);
  EXPECT_FALSE(seen.sqlite_locked);

  turn = FileTurn{};
  EXPECT_TRUE(seen_by_another_program(path).turn_free);
}

}  // namespace
}  // namespace vesk_durable_test
