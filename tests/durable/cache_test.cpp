// The front end's records: reading, listing and writing the open namespaces,
// and deleting pending entries.
#include "durable_fixtures.h"

namespace vesk_durable_test {
namespace {

// Each test gets a newly created database for device file "a".
class CacheTest : public DurableTest {
 protected:
  void SetUp() override {
    file_ = device_file("a");
    database_ = file_.create();
  }
  // Wraps text as the optional secret value that write_cache takes.
  static std::optional<SecretBytes> value(std::string_view text) { return secret_copy(as_bytes(text)); }
  // A record written the way the message operations write theirs.
  void put(std::string_view name_space, std::string_view id, std::string_view text) {
    OpenState& state = open_state(*database_);
    ok_or_throw(write_record(state.connection, state.storage_key, as_bytes(file_.identity), name_space, id,
                             as_bytes(text)),
                "write_record");
  }
  // Returns nullopt when no record exists; errors throw through value_or_throw.
  std::optional<std::string> read(std::string_view name_space, std::string_view id) {
    auto read = value_or_throw(database_->read_cache(std::string(name_space), std::string(id)), "read_cache");
    if (!read) return std::nullopt;
    return std::string(as_text(*read));
  }

  DeviceFile file_;
  std::unique_ptr<DeviceDatabase> database_;
};

TEST_F(CacheTest, OnlyTheFiveOpenNamespacesCanBeReadOrListed) {
  put("mls", "x", "private");
  put("cursor", "x", "1");
  // The refused names include closed namespaces and near misses of the open ones: different case,
  // empty, and a trailing space.
  for (const char* name_space : {"meta", "mls", "cursor", "App", "", "app "}) {
    SCOPED_TRACE(name_space);
    EXPECT_EQ(outcome(database_->read_cache(name_space, "x")), "Invalid");
    EXPECT_EQ(outcome(database_->list_cache(name_space, "", 10)), "Invalid");
  }
  // A refused read or listing does not close the database.
  EXPECT_FALSE(is_closed(*database_));
  for (const char* name_space : {"app", "outbox", "history", "pending", "membership"}) {
    SCOPED_TRACE(name_space);
    put(name_space, "x", name_space);
    EXPECT_EQ(read(name_space, "x"), name_space);
    auto listed = value_or_throw(database_->list_cache(name_space, "", 10), "list_cache");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, "x");
    EXPECT_EQ(as_text(listed[0].value), name_space);
  }
  // Ids are not bounded for reading: an empty or long id simply finds nothing.
  EXPECT_EQ(read("app", ""), std::nullopt);
  EXPECT_EQ(read("app", std::string(4096, 'x')), std::nullopt);
}

TEST_F(CacheTest, ListingPagesInByteOrderAfterTheGivenId) {
  std::vector<std::string> ids;
  for (int i = 0; i < 150; ++i) ids.push_back("id-" + std::to_string(i));  // "id-10" < "id-2" bytewise
  ids.push_back("\xc3\xa9");  // above every ASCII id
  // One transaction for all of them: listing, not writing, is under test.
  run_sql(open_state(*database_).connection, "BEGIN");
  for (const std::string& id : ids) put("app", id, "v" + id);
  run_sql(open_state(*database_).connection, "COMMIT");
  // std::string compares as unsigned bytes, so this sort gives the byte order the listing is
  // expected to return.
  std::sort(ids.begin(), ids.end());

  // The page limit must be between 1 and 100, so 0 and 101 are both refused.
  EXPECT_EQ(outcome(database_->list_cache("app", "", 0)), "Invalid");
  EXPECT_EQ(outcome(database_->list_cache("app", "", 101)), "Invalid");

  auto first = value_or_throw(database_->list_cache("app", "", 100), "first page");
  ASSERT_EQ(first.size(), 100u);
  // The second page starts strictly after the last id of the first. The 151 ids split into 100 and
  // 51.
  auto second = value_or_throw(database_->list_cache("app", first.back().id, 100), "second page");
  ASSERT_EQ(second.size(), 51u);
  std::vector<std::string> listed;
  for (const auto* page : {&first, &second}) {
    for (const CacheEntry& entry : *page) {
      listed.push_back(entry.id);
      EXPECT_EQ(as_text(entry.value), "v" + entry.id);
    }
  }
  EXPECT_EQ(listed, ids);
  // "\xff" sorts above every stored id, so nothing follows it.
  EXPECT_TRUE(value_or_throw(database_->list_cache("app", "\xff", 100), "past the end").empty());
  // "id-5" is not stored; the first id after it bytewise is "id-50".
  EXPECT_EQ(value_or_throw(database_->list_cache("app", "id-5", 1), "one")[0].id, "id-50");
}

TEST_F(CacheTest, ListingStopsAtARecordThatDoesNotOpen) {
  put("pending", "a", "fine");
  put("pending", "b", "fine");
  // Overwriting the first byte of b's stored value makes that record fail to open.
  run_sql(open_state(*database_).connection,
          "UPDATE records SET value=x'00'||substr(value,2) WHERE namespace='pending' AND id='b'");
  // A full listing fails as Invalid because it reaches b. With a limit of 1 it stops at a and
  // succeeds.
  EXPECT_EQ(outcome(database_->list_cache("pending", "", 10)), "Invalid");
  EXPECT_EQ(value_or_throw(database_->list_cache("pending", "", 1), "first only").size(), 1u);
  EXPECT_EQ(outcome(database_->read_cache("pending", "b")), "Invalid");
  EXPECT_FALSE(is_closed(*database_));
}

TEST_F(CacheTest, WriteBoundsAndTheEmptyValue) {
  struct Case {
    const char* name;
    std::string id;
    std::size_t value_size;
    const char* expected;
  };
  const Case cases[] = {
      {"512-byte id, 524,288-byte value", std::string(DeviceDatabase::kMaxAppId, 'i'), DeviceDatabase::kMaxAppValue,
       "ok"},
      {"513-byte id", std::string(DeviceDatabase::kMaxAppId + 1, 'i'), 1, "Invalid"},
      {"empty id", "", 1, "Invalid"},
      {"524,289-byte value", "big", DeviceDatabase::kMaxAppValue + 1, "Invalid"},
      {"empty value", "empty", 0, "ok"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    SecretBytes bytes(test.value_size, 0x5a);
    EXPECT_EQ(outcome(database_->write_cache(test.id, std::move(bytes))), test.expected);
    if (std::string_view(test.expected) == "ok") {
      EXPECT_EQ(read("app", test.id), std::string(test.value_size, 0x5a));
    } else if (!test.id.empty()) {
      EXPECT_EQ(read("app", test.id), std::nullopt);
    }
  }
  // An empty value is a record; no value deletes it, also when there is none.
  EXPECT_EQ(read("app", "empty"), std::string());
  // Writing no value deletes the record. Deleting a record that does not exist also reports ok.
  EXPECT_EQ(outcome(database_->write_cache("empty", std::nullopt)), "ok");
  EXPECT_EQ(read("app", "empty"), std::nullopt);
  EXPECT_EQ(outcome(database_->write_cache("never", std::nullopt)), "ok");
}

TEST_F(CacheTest, WrittenValuesSurviveReopeningAndAreListed) {
  // The length argument keeps the embedded NUL byte, which a C-string constructor would cut off.
  const std::string bytes("\x00\x01\xff binary", 10);
  ASSERT_EQ(outcome(database_->write_cache("company-keys", value(bytes))), "ok");
  ASSERT_EQ(outcome(database_->write_cache("other", value("x"))), "ok");
  // The database is closed and reopened from the file, so the reads below come from disk.
  database_.reset();
  database_ = file_.open();
  EXPECT_EQ(read("app", "company-keys"), bytes);
  auto listed = value_or_throw(database_->list_cache("app", "", 100), "list_cache");
  ASSERT_EQ(listed.size(), 2u);
  // "company-keys" lists before "other" in byte order.
  EXPECT_EQ(listed[0].id, "company-keys");
  EXPECT_EQ(listed[0].value, bytes_of(bytes));
}

TEST_F(CacheTest, AppliedDeletesOnlyThePendingRecord) {
  put("pending", "entry", "to do");
  put("history", "entry", "kept");
  // applied removes only the pending record with this id. Repeating it, or passing an empty id,
  // still reports ok.
  EXPECT_EQ(outcome(database_->applied("entry")), "ok");
  EXPECT_EQ(read("pending", "entry"), std::nullopt);
  EXPECT_EQ(read("history", "entry"), "kept");
  EXPECT_EQ(outcome(database_->applied("entry")), "ok");
  EXPECT_EQ(outcome(database_->applied("")), "ok");
}

// Each write is one transaction that also rewrites the metadata record.
TEST_F(CacheTest, EveryWriteRewritesTheMetadataAndNoMlsRecord) {
  const auto before = raw_rows(open_state(*database_).connection);
  ASSERT_EQ(outcome(database_->write_cache("x", value("v"))), "ok");
  const auto after = raw_rows(open_state(*database_).connection);
  // The write adds exactly one row, the app record.
  ASSERT_EQ(after.size(), before.size() + 1);
  for (const RawRow& row : after) {
    if (row.name_space == "app") continue;
    const auto previous = std::find_if(before.begin(), before.end(), [&](const RawRow& old) {
      return old.name_space == row.name_space && old.id == row.id;
    });
    ASSERT_NE(previous, before.end());
    // The meta row is the only existing row whose value changes; every other row, MLS records
    // included, stays byte for byte the same.
    if (row.name_space == "meta") {
      EXPECT_NE(row.value, previous->value);
    } else {
      EXPECT_EQ(row.value, previous->value);
    }
  }
}

}  // namespace
}  // namespace vesk_durable_test
