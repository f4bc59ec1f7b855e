// The record primitives: the associated data every record is sealed under,
// record ids, cursors, and the commits' changed rows, metadata and rollback.
#include <map>
#include <set>

#include "base/base64.h"
#include "durable/metadata.h"
#include "durable_fixtures.h"

namespace vesk_durable_test {
namespace {

TEST(RecordAssociatedData, IsTheLabelThenTheCompactArray) {
  struct Case {
    std::string identity;
    std::string name_space;
    std::string id;
    std::string expected;
  };
  const Case cases[] = {
      {"ab", "meta", "device", R"(vesk/device-database/v1/[[97,98],"meta","device"])"},
      {"", "app", "x", R"(vesk/device-database/v1/[[],"app","x"])"},
      {std::string("\x00\xff", 2), "app", "q\"b\\s/n\n\x01\x7f\xc3\xa9",
       "vesk/device-database/v1/[[0,255],\"app\",\"q\\\"b\\\\s/n\\n\\u0001\x7f\xc3\xa9\"]"},
      {"a", "outbox", R"(["Zw==","c1"])", R"(vesk/device-database/v1/[[97],"outbox","[\"Zw==\",\"c1\"]"])"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.expected);
    EXPECT_EQ(as_text(record_associated_data(as_bytes(test.identity), test.name_space, test.id)), test.expected);
  }
  // The size pins the exact output with no terminator: the 24-byte label plus the 25-byte array
  // [[97,98],"meta","device"] gives 49.
  EXPECT_EQ(record_associated_data(as_bytes("ab"), "meta", "device").size(), 49u);
}

// group_record_id gives a JSON array of the base64 group id and the key. Each of the two must be 1
// to 128 bytes: 128 passes, while 129 or empty is Invalid. cursor_record_id is the bare base64 of
// the group with no bounds, so an empty group gives an empty id.
TEST(RecordIds, GroupRecordIdBoundsAndText) {
  struct Case {
    const char* name;
    Bytes group;
    std::string key;
    std::string expected;  // empty: CryptoError::Invalid
  };
  const Case cases[] = {
      {"one-byte group id", Bytes{1}, "k", R"(["AQ==","k"])"},
      {"key with a quotation mark", bytes_of("g"), "a\"b", R"(["Zw==","a\"b"])"},
      {"128-byte group id and key", Bytes(128, 0xff), std::string(128, 'k'),
       "[\"" + base64_encode(Bytes(128, 0xff)) + "\",\"" + std::string(128, 'k') + "\"]"},
      {"129-byte key", bytes_of("g"), std::string(129, 'k'), ""},
      {"129-byte group id", Bytes(129, 1), "k", ""},
      {"empty group id", Bytes{}, "k", ""},
      {"empty key", bytes_of("g"), "", ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    auto id = group_record_id(test.group, test.key);
    // An empty expectation marks a case that must be refused rather than produce an id.
    if (test.expected.empty()) {
      EXPECT_EQ(outcome(id), "Invalid");
    } else {
      ASSERT_EQ(outcome(id), "ok");
      EXPECT_EQ(*id, test.expected);
    }
  }
  EXPECT_EQ(cursor_record_id(Bytes{}), "");
  EXPECT_EQ(cursor_record_id(Bytes{1}), "AQ==");
  EXPECT_EQ(cursor_record_id(Bytes{1, 2, 3}), "AQID");
}

// Each test gets one freshly created database. The helpers reach past its operations into the open
// state, so records can be planted and rows read directly.
class RecordStoreTest : public DurableTest {
 protected:
  void SetUp() override {
    file_ = device_file("a");
    database_ = file_.create();
  }
  OpenState& state() { return open_state(*database_); }
  // Seals under file_.identity, the same identity bytes the database's own records carry, so
  // planted records open like real ones.
  void write(std::string_view name_space, std::string_view id, std::string_view text) {
    ok_or_throw(write_record(state().connection, state().storage_key, as_bytes(file_.identity), name_space, id,
                             as_bytes(text)),
                "write_record");
  }
  // The device's in-memory MLS storage, compared before and after a change to predict which rows a
  // commit must touch.
  Snapshot snapshot() { return value_or_throw(state().device.snapshot(), "snapshot"); }
  std::vector<RawRow> rows() { return raw_rows(state().connection); }

  DeviceFile file_;
  std::unique_ptr<DeviceDatabase> database_;
};

// With no cursor record stored, read_cursor answers 0, not an error. Each case overwrites the same
// cursor id, so every read sees only that case's text. Only a bare decimal accepted by the cases
// passes, with whitespace around it allowed. The largest 64-bit value passes, while one more
// overflows and is Invalid, as are a sign, a fraction, an exponent, a JSON string, two numbers and
// empty text.
TEST_F(RecordStoreTest, CursorRecordsReadAsOneUnsigned64BitNumber) {
  const Bytes group = bytes_of("group");
  EXPECT_EQ(outcome(read_cursor(state(), group)), "ok");
  EXPECT_EQ(*read_cursor(state(), group), 0u);
  struct Case {
    const char* text;
    std::optional<std::uint64_t> expected;  // none: CryptoError::Invalid
  };
  const Case cases[] = {
      {"18446744073709551615", 18446744073709551615u},
      {" 42\n", 42u},
      {"0", 0u},
      {"-1", std::nullopt},
      {"1.5", std::nullopt},
      {"1e3", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"\"7\"", std::nullopt},
      {"7 8", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.text);
    write("cursor", cursor_record_id(group), test.text);
    auto cursor = read_cursor(state(), group);
    if (test.expected) {
      ASSERT_EQ(outcome(cursor), "ok");
      EXPECT_EQ(*cursor, *test.expected);
    } else {
      EXPECT_EQ(outcome(cursor), "Invalid");
    }
  }
  // A cursor record moved to another group's id does not open.
  const Bytes other = bytes_of("other");
  // This copies the last sealed cursor value unchanged under another group's id. The read must
  // refuse it rather than hand the first group's position to the second.
  run_sql(state().connection, "INSERT INTO records SELECT 'cursor','" + cursor_record_id(other) +
                                  "',value FROM records WHERE namespace='cursor'");
  EXPECT_EQ(outcome(read_cursor(state(), other)), "Invalid");
}

// An absent id reads as ok with no value, while a sealed value copied under another namespace or
// another id is Invalid. So reading under the wrong place reports tampering, not absence.
TEST_F(RecordStoreTest, ReadRecordOpensOnlyUnderItsOwnNamespaceAndId) {
  write("app", "x", "value");
  auto read = read_record(state(), "app", "x");
  ASSERT_EQ(outcome(read), "ok");
  ASSERT_TRUE(read->has_value());
  EXPECT_EQ(text_of(**read), "value");
  EXPECT_FALSE(value_or_throw(read_record(state(), "app", "y"), "read").has_value());
  run_sql(state().connection, "INSERT INTO records SELECT 'pending',id,value FROM records WHERE namespace='app'");
  run_sql(state().connection, "INSERT INTO records SELECT 'app','y',value FROM records WHERE id='x' AND namespace='app'");
  EXPECT_EQ(outcome(read_record(state(), "pending", "x")), "Invalid");
  EXPECT_EQ(outcome(read_record(state(), "app", "y")), "Invalid");
  // A value of another SQLite type than a blob.
  run_sql(state().connection, "INSERT INTO records VALUES('app','t','text')");
  EXPECT_EQ(outcome(read_record(state(), "app", "t")), "Invalid");
}

// After a commit the mls rows are exactly the after-image's entries; entries
// that the before-image held unchanged keep their sealed bytes, the others
// (and the metadata) are sealed afresh.
void expect_diff_written(const std::vector<RawRow>& previous, const Snapshot& before, const Snapshot& after,
                         const std::vector<RawRow>& rows) {
  // Keyed by the base64 of the storage key, which is the form the mls rows use as their ids.
  std::map<std::string, Bytes> before_values;
  for (const auto& [key, value] : before.storage) before_values[base64_encode(key)] = to_public_copy(value);
  std::map<std::string, Bytes> previous_sealed;
  // Keyed "namespace/id". A row with no earlier version looks up as empty bytes through
  // operator[], so a newly added entry counts as written.
  for (const RawRow& row : previous) previous_sealed[row.name_space + "/" + row.id] = row.value;

  std::set<std::string> expected_ids;
  for (const auto& [key, value] : after.storage) expected_ids.insert(base64_encode(key));
  std::set<std::string> mls_ids;
  for (const RawRow& row : rows) {
    if (row.name_space == "meta") {
      // The earlier metadata row is compared by its sealed bytes, so a commit that changed no MLS
      // entry must still reseal it.
      EXPECT_NE(row.value, previous_sealed["meta/device"]) << "the metadata is rewritten by every commit";
      continue;
    }
    if (row.name_space != "mls") continue;
    mls_ids.insert(row.id);
    const auto key_entry = std::find_if(after.storage.begin(), after.storage.end(),
                                        [&](const auto& entry) { return base64_encode(entry.first) == row.id; });
    // Every mls row must match an after-image entry, so a row that should have been deleted fails
    // here.
    ASSERT_NE(key_entry, after.storage.end());
    const auto before_value = before_values.find(row.id);
    // An entry counts as unchanged only if the before image held the same key with an equal value.
    // A new or altered entry must carry new sealed bytes.
    const bool unchanged =
        before_value != before_values.end() && before_value->second == to_public_copy(key_entry->second);
    if (unchanged) {
      EXPECT_EQ(row.value, previous_sealed["mls/" + row.id]) << row.id << " was rewritten";
    } else {
      EXPECT_NE(row.value, previous_sealed["mls/" + row.id]) << row.id << " was not written";
    }
  }
  // Set equality catches entries the commit failed to write as well as extra rows.
  EXPECT_EQ(mls_ids, expected_ids);
}

// The steps run in order on one database, each taking its own before images. "no change" expects
// only the metadata to be resealed, and "the group removed" expects that group's mls rows to be
// gone.
TEST_F(RecordStoreTest, CommitWritesOnlyWhatChangedAndDeletesWhatDisappeared) {
  const Bytes group = bytes_of("group");
  struct Step {
    const char* name;
    std::function<void(Device&)> change;
  };
  const Step steps[] = {
      {"a new group", [&](Device& device) { ok_or_throw(device.create_group(group), "create_group"); }},
      {"no change", [](Device&) {}},
      {"a key package", [](Device& device) { (void)value_or_throw(device.key_package(), "key_package"); }},
      {"the group removed", [&](Device& device) { ok_or_throw(device.remove_group(group), "remove_group"); }},
  };
  // The rows written are those a comparison of the images before and after
  // the change gives.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const std::vector<RawRow> previous = rows();
    const Snapshot before = snapshot();
    // begin_changes opens the change that commit_changes then writes; the change callback runs
    // between them.
    ASSERT_EQ(outcome(state().device.begin_changes()), "ok");
    step.change(state().device);
    const Snapshot after = snapshot();
    ASSERT_EQ(outcome(commit_changes(state(), {})), "ok");
    expect_diff_written(previous, before, after, rows());
  }
  // A journaled commit needs its journal.
  EXPECT_EQ(outcome(commit_changes(state(), {})), "Unavailable");
  database_.reset();
  auto reopened = file_.open();
  // After reopening, the group removed by the last committed step is not in the file, so asking
  // for its epoch is Unavailable.
  EXPECT_EQ(outcome(reopened->epoch(group)), "Unavailable");
}

// The groups are created in the order {2}, {1,5}, {1}, yet the metadata lists them by byte-wise
// comparison with a prefix first: [1], [1,5], [2]. Each group is written as an array of byte
// numbers.
TEST_F(RecordStoreTest, MetadataListsTheGroupsInAscendingByteOrder) {
  ok_or_throw(state().device.begin_changes(), "begin_changes");
  for (const Bytes& group : {Bytes{2}, Bytes{1, 5}, Bytes{1}}) {
    ok_or_throw(state().device.create_group(group), "create_group");
  }
  ASSERT_EQ(outcome(commit_changes(state(), {})), "ok");
  const SecretBytes text = *value_or_throw(read_record(state(), "meta", "device"), "read");
  EXPECT_TRUE(text_of(text).ends_with(R"(,"groups":[[1],[1,5],[2]]})")) << text_of(text);
  EXPECT_EQ(value_or_throw(Metadata::from_json(view_of(text)), "metadata").groups,
            (std::vector<Bytes>{{1}, {1, 5}, {2}}));
}

// Caller writes apply in list order within one commit, so "a" keeps its later value "second" and
// "b" is written and then deleted. Deleting "never there", which was never stored, does not fail
// the commit.
TEST_F(RecordStoreTest, CallerWritesRunInOrderAndDeletesOfMissingRecordsSucceed) {
  const auto value = [](std::string_view text) { return std::optional<SecretBytes>(secret_copy(as_bytes(text))); };
  std::vector<RecordWrite> writes;
  writes.push_back({"app", "a", value("first")});
  writes.push_back({"app", "a", value("second")});
  writes.push_back({"app", "b", value("gone soon")});
  writes.push_back({"app", "b", std::nullopt});
  writes.push_back({"pending", "never there", std::nullopt});
  ok_or_throw(state().device.begin_changes(), "begin_changes");
  ASSERT_EQ(outcome(commit_changes(state(), std::move(writes))), "ok");
  EXPECT_EQ(text_of(*value_or_throw(read_record(state(), "app", "a"), "read")), "second");
  EXPECT_FALSE(value_or_throw(read_record(state(), "app", "b"), "read").has_value());
}

// A failure injected at each step of the transaction (an SQLite trigger that
// aborts one kind of statement) leaves the file exactly as before.
using CommitFailureTest = DurableTest;

// Each case runs on its own fresh file, f0 to f4, so a trigger left by one case cannot touch
// another.
TEST_F(CommitFailureTest, FailureAtAnyStepLeavesTheFileAsItWas) {
  struct Case {
    const char* name;
    const char* trigger;
  };
  const Case cases[] = {
      {"writing an MLS entry", "BEFORE INSERT ON records WHEN NEW.namespace='mls'"},
      {"deleting a removed MLS entry", "BEFORE DELETE ON records WHEN OLD.namespace='mls'"},
      {"writing the metadata", "BEFORE INSERT ON records WHEN NEW.namespace='meta'"},
      {"a caller's write", "BEFORE INSERT ON records WHEN NEW.id='new'"},
      {"a caller's delete", "BEFORE DELETE ON records WHEN OLD.namespace='app'"},
  };
  int index = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const DeviceFile file = device_file("f" + std::to_string(index++));
    auto database = file.create();
    OpenState& state = open_state(*database);
    // Committed first: a group whose entries the change removes, and an "app"
    // record that the change deletes.
    ok_or_throw(state.device.begin_changes(), "begin_changes");
    // The setup commit gives the failing commit an MLS group to delete and an "app" record to
    // delete, so every trigger below has a statement to abort.
    ok_or_throw(state.device.create_group(bytes_of("old group")), "create_group");
    std::vector<RecordWrite> setup;
    setup.push_back({"app", "old", secret_copy(as_bytes("old"))});
    ok_or_throw(commit_changes(state, std::move(setup)), "setup commit");

    // A TEMP trigger lives only on this connection and aborts the one kind of statement the case
    // names.
    run_sql(state.connection, std::string("CREATE TEMP TRIGGER refuse ") + test.trigger +
                                  " BEGIN SELECT RAISE(ABORT,'refused'); END");
    const std::vector<RawRow> rows_before = raw_rows(state.connection);
    ok_or_throw(state.device.begin_changes(), "begin_changes");
    ok_or_throw(state.device.remove_group(bytes_of("old group")), "remove_group");
    ok_or_throw(state.device.create_group(bytes_of("new group")), "create_group");
    std::vector<RecordWrite> writes;
    writes.push_back({"app", "new", secret_copy(as_bytes("new"))});
    writes.push_back({"app", "old", std::nullopt});
    EXPECT_EQ(outcome(commit_changes(state, std::move(writes))), "Invalid");
    // An autocommit value of 1 shows that the failed commit rolled its transaction back rather
    // than leaving it open.
    EXPECT_EQ(sqlite3_get_autocommit(state.connection), 1) << "the transaction is still open";
    // All rows, including the metadata and the rows the failed commit would have deleted, are byte
    // for byte as they were.
    EXPECT_EQ(raw_rows(state.connection), rows_before);
  }
}

}  // namespace
}  // namespace vesk_durable_test
