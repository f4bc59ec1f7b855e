// StatementCache: statements are lent once at a time, come back reset with no
// bindings, and one lent out already is not lent again (a nested use of the
// same text gets a statement of its own).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "durable/sqlite_statement.h"

namespace vesk_crypto::durable {
namespace {

constexpr std::string_view kSelect = "SELECT value FROM t WHERE key>=? ORDER BY key";

class StatementCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_open_v2(":memory:", &connection_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_TRUE(execute_batch(connection_,
                              "CREATE TABLE t(key INTEGER PRIMARY KEY, value TEXT);"
                              "INSERT INTO t VALUES(1,'one'),(2,'two'),(3,'three');")
                    .ok());
  }
  void TearDown() override {
    cache_.reset();
    sqlite3_close_v2(connection_);
  }

  // The values a statement yields from its current place on.
  static std::vector<std::string> rest(Statement& statement) {
    std::vector<std::string> values;
    for (;;) {
      Result<bool> row = statement.step();
      if (!row.ok() || !*row) return values;
      values.emplace_back(*statement.text_column(0));
    }
  }

  StatementCache& cache() {
    if (!cache_) cache_ = std::make_unique<StatementCache>(connection_);
    return *cache_;
  }

  sqlite3* connection_ = nullptr;
  std::unique_ptr<StatementCache> cache_;
};

TEST_F(StatementCacheTest, NestedUseOfOneTextGetsItsOwnStatement) {
  Result<Statement> outer = cache().get(kSelect);
  ASSERT_TRUE(outer.ok());
  ASSERT_TRUE(outer->bind_int(1, 1).ok());
  ASSERT_TRUE(*outer->step());
  {
    Result<Statement> inner = cache().get(kSelect);
    ASSERT_TRUE(inner.ok());
    ASSERT_TRUE(inner->bind_int(1, 3).ok());
    EXPECT_EQ(rest(*inner), std::vector<std::string>{"three"});
  }
  // The outer walk goes on where it was.
  EXPECT_EQ(rest(*outer), (std::vector<std::string>{"two", "three"}));
}

TEST_F(StatementCacheTest, StatementsComeBackResetWithoutBindings) {
  {
    Result<Statement> first = cache().get(kSelect);
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(first->bind_int(1, 2).ok());
    ASSERT_TRUE(*first->step());  // left in the middle of its rows
  }
  {
    Result<Statement> unbound = cache().get(kSelect);
    ASSERT_TRUE(unbound.ok());
    // No value bound: the parameter is NULL and matches nothing.
    EXPECT_TRUE(rest(*unbound).empty());
  }
  Result<Statement> again = cache().get(kSelect);
  ASSERT_TRUE(again.ok());
  ASSERT_TRUE(again->bind_int(1, 0).ok());
  // Reset: the statement runs from its start, not from where it was left.
  EXPECT_EQ(rest(*again), (std::vector<std::string>{"one", "two", "three"}));
}

TEST_F(StatementCacheTest, AReturnedStatementHoldsNoReadOpen) {
  {
    Result<Statement> reading = cache().get(kSelect);
    ASSERT_TRUE(reading.ok());
    ASSERT_TRUE(reading->bind_int(1, 1).ok());
    ASSERT_TRUE(*reading->step());
  }
  // A statement still stepping would keep the table locked against DROP TABLE.
  EXPECT_TRUE(execute(cache(), "DROP TABLE t").ok());
  Result<Statement> stale = cache().get(kSelect);
  ASSERT_TRUE(stale.ok());
  EXPECT_FALSE(stale->step().ok());  // its table is gone
}

TEST_F(StatementCacheTest, TextThatDoesNotPrepareIsInvalid) {
  Result<Statement> bad = cache().get("SELEC nothing");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), CryptoError::Invalid);
}

}  // namespace
}  // namespace vesk_crypto::durable
