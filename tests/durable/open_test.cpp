// Opening and creating device database files: the order of the checks, what a
// new file holds, what a file must match to open, and the undoing of a create
// that failed after it made its file.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iterator>

#include "base/base64.h"
#include "base/seal.h"
#include "durable/metadata.h"
#include "durable_fixtures.h"

namespace vesk_durable_test {
namespace {

using OpenTest = DurableTest;

std::vector<std::string> directory_listing(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_text_file(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST_F(OpenTest, EachCheckComesInItsOrderAndLeavesTheFileSystemAlone) {
  const std::filesystem::path existing = dir_.file("existing.sqlite");
  write_text_file(existing, "not a database, but a file");
  const std::filesystem::path missing = dir_.file("missing.sqlite");
  const std::string with_nul = (dir_.path() / "a").string() + std::string(1, '\0') + "b";

  struct Case {
    const char* name;
    std::size_t key_size;
    std::filesystem::path path;
    bool create;
    const char* expected;
  };
  const Case cases[] = {
      {"31-byte key before the memory name", 31, ":memory:", true, "Invalid"},
      {"33-byte key before a missing file", 33, missing, false, "Invalid"},
      {"memory name", 32, ":memory:", true, "Unavailable"},
      {"memory name, opening", 32, ":memory:", false, "Unavailable"},
      {"empty path", 32, "", true, "Unavailable"},
      {"creating over an existing file", 32, existing, true, "Unavailable"},
      {"opening a missing file", 32, missing, false, "Unavailable"},
      {"NUL byte, creating", 32, with_nul, true, "Invalid"},
      {"NUL byte, opening (nothing readable by that name)", 32, with_nul, false, "Unavailable"},
      {"opening a file that is no database", 32, existing, false, "Invalid"},
      {"opening a directory: no regular file", 32, dir_.path(), false, "Unavailable"},
  };
  const auto listing = directory_listing(dir_.path());
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    SecretBytes key(test.key_size, 7);
    EXPECT_EQ(outcome(DeviceDatabase::open(test.path, device_label("a"), std::move(key), test.create)),
              test.expected);
    EXPECT_EQ(directory_listing(dir_.path()), listing);
    EXPECT_EQ(file_text(existing), "not a database, but a file");
  }
}

TEST_F(OpenTest, NewFileHoldsTheMetadataAndOneRecordPerStorageEntry) {
  const DeviceFile file = device_file("a");
  auto database = file.create();
  const Snapshot snapshot = value_or_throw(open_state(*database).device.snapshot(), "snapshot");
  ASSERT_FALSE(snapshot.storage.empty());
  database.reset();

  std::vector<std::string> expected_mls_ids;
  for (const auto& [key, value] : snapshot.storage) expected_mls_ids.push_back(base64_encode(key));
  std::sort(expected_mls_ids.begin(), expected_mls_ids.end());

  const auto rows = RawFile(file.path).rows();
  ASSERT_EQ(rows.size(), snapshot.storage.size() + 1);
  EXPECT_EQ(rows[0].name_space, "meta");
  EXPECT_EQ(rows[0].id, "device");
  std::vector<std::string> mls_ids;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].name_space, "mls");
    mls_ids.push_back(rows[i].id);
  }
  EXPECT_EQ(mls_ids, expected_mls_ids);
  // Released: no journal stays behind, and the file opens again.
  EXPECT_EQ(directory_listing(dir_.path()), std::vector<std::string>{"a.sqlite"});
}

TEST_F(OpenTest, ReopenedFileRebuildsTheSameDevice) {
  const DeviceFile file = device_file("a");
  auto created = file.create();
  const IdentityPin pin = value_or_throw(created->identity(), "identity");
  EXPECT_EQ(pin.credential, bytes_of(file.identity));
  const Snapshot before = value_or_throw(open_state(*created).device.snapshot(), "snapshot");
  created.reset();

  auto reopened = file.open();
  EXPECT_EQ(value_or_throw(reopened->identity(), "identity"), pin);
  EXPECT_EQ(value_or_throw(open_state(*reopened).device.snapshot(), "snapshot"), before);
}

// SQLite may be built to read "file:" names as URIs on every connection; the
// database must still use the file of exactly that name.
TEST_F(OpenTest, NameBeginningWithFileIsAnOrdinaryFileName) {
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  const std::string name = "file:device.sqlite?mode=memory";
  SecretBytes key = fresh_key();
  auto created = DeviceDatabase::open(name, device_label("a"), copy_key(key), true);
  EXPECT_EQ(outcome(created), "ok");
  created = CryptoError::Invalid;  // release it
  auto reopened = DeviceDatabase::open(name, device_label("a"), copy_key(key), false);
  EXPECT_EQ(outcome(reopened), "ok");
  std::filesystem::current_path(previous);
  EXPECT_EQ(directory_listing(dir_.path()), std::vector<std::string>{name});
}

TEST_F(OpenTest, AnotherLabelOrKeyDoesNotOpenTheRecords) {
  const DeviceFile file = device_file("a");
  file.create().reset();

  DeviceFile other_label = file;
  other_label.identity = device_label("b");
  DeviceFile other_key = file;
  other_key.key = fresh_key();
  for (const DeviceFile* wrong : {&other_label, &other_key}) {
    EXPECT_EQ(outcome(wrong->try_open()), "Invalid");
  }
  EXPECT_EQ(outcome(file.try_open()), "ok");
}

// Files changed behind the database's back, each opened afterwards.
TEST_F(OpenTest, TamperedFilesFailWithTheirOwnCodes) {
  using Tamper = std::function<void(const RawFile&, const DeviceFile&)>;
  const auto write_meta = [](const RawFile& raw, const DeviceFile& file, std::string_view text) {
    ok_or_throw(write_record(raw.connection(), key32_of(file.key), as_bytes(file.identity), "meta", "device",
                             as_bytes(text)),
                "write meta");
  };
  const auto metadata_text = [](std::uint8_t version, std::string_view credential) {
    Metadata metadata;
    metadata.version = version;
    metadata.identity.credential = bytes_of(credential);
    metadata.identity.signing_key = Bytes(32, 1);
    return std::string(as_text(value_or_throw(metadata.serialize(), "metadata")));
  };
  struct Case {
    const char* name;
    Tamper tamper;
    const char* expected;
  };
  const Case cases[] = {
      {"metadata of another identity",
       [&](const RawFile& raw, const DeviceFile& file) {
         write_meta(raw, file, metadata_text(1, device_label("b")));
       },
       "Unverified"},
      {"metadata of version 2",
       [&](const RawFile& raw, const DeviceFile& file) {
         write_meta(raw, file, metadata_text(2, file.identity));
       },
       "Unverified"},
      {"metadata that is not Metadata JSON",
       [&](const RawFile& raw, const DeviceFile& file) { write_meta(raw, file, R"({"version":1})"); }, "Invalid"},
      {"no metadata record", [](const RawFile& raw, const DeviceFile&) { raw.run("DELETE FROM records WHERE "
                                                                                 "namespace='meta'"); },
       "Unavailable"},
      {"a second meta row",
       [](const RawFile& raw, const DeviceFile& file) {
         ok_or_throw(write_record(raw.connection(), key32_of(file.key), as_bytes(file.identity), "meta", "other",
                                  as_bytes("{}")),
                     "write");
       },
       "Invalid"},
      {"an mls id that is not canonical base64",
       [](const RawFile& raw, const DeviceFile& file) {
         ok_or_throw(write_record(raw.connection(), key32_of(file.key), as_bytes(file.identity), "mls", "AB==",
                                  as_bytes("x")),
                     "write");
       },
       "Invalid"},
      {"a flipped byte in an mls value",
       [](const RawFile& raw, const DeviceFile&) {
         raw.run("UPDATE records SET value=substr(value,1,20)||x'ff'||substr(value,22) WHERE rowid=(SELECT "
                 "max(rowid) FROM records WHERE namespace='mls')");
       },
       "Invalid"},
      {"an mls value moved to another id",
       [](const RawFile& raw, const DeviceFile&) {
         raw.run("INSERT INTO records SELECT 'mls','AAAA',value FROM records WHERE namespace='mls' LIMIT 1");
       },
       "Invalid"},
      {"the metadata moved into the mls namespace",
       [](const RawFile& raw, const DeviceFile&) { raw.run("UPDATE records SET namespace='mls',id='AAAA' WHERE "
                                                           "namespace='meta'"); },
       "Invalid"},
      {"no mls records (the signer is gone)",
       [](const RawFile& raw, const DeviceFile&) { raw.run("DELETE FROM records WHERE namespace='mls'"); },
       "Unavailable"},
      {"metadata naming a group without state",
       [&](const RawFile& raw, const DeviceFile& file) {
         // The real metadata with one more group id.
         const RawRow meta = raw.rows()[0];
         auto opened = vesk_crypto::open(key32_of(file.key),
                                         record_associated_data(as_bytes(file.identity), "meta", "device"), meta.value);
         Metadata real = value_or_throw(Metadata::from_json(view_of(value_or_throw(std::move(opened), "open"))),
                                        "meta");
         real.groups.push_back(bytes_of("no such group"));
         write_meta(raw, file, as_text(value_or_throw(real.serialize(), "serialize")));
       },
       "Unavailable"},
      {"garbage in namespaces the loader does not read",
       [](const RawFile& raw, const DeviceFile&) {
         raw.run("INSERT INTO records VALUES('cursor','x',x'00'),('app','x',x'01'),('outbox','x',x'02'),"
                 "('history','x',x'03'),('pending','x',x'04'),('membership','x',x'05'),('other','x',x'06')");
       },
       "ok"},
  };
  int index = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const DeviceFile file = device_file("tampered-" + std::to_string(index++));
    file.create().reset();
    {
      RawFile raw(file.path);
      test.tamper(raw, file);
    }
    EXPECT_EQ(outcome(file.try_open()), test.expected);
  }
}

// A create that fails once its file exists removes that file and the journal
// beside it, so the device can be created again.
TEST_F(OpenTest, CreateThatFailsWithItsDeviceRemovesItsFile) {
  const std::string too_long(Device::kMaxIdentity + 1, 'x');
  for (const std::string& identity : {std::string(), too_long}) {
    SCOPED_TRACE(identity.size());
    const std::filesystem::path path = dir_.file("device.sqlite");
    EXPECT_EQ(outcome(DeviceDatabase::open(path, identity, fresh_key(), true)), "Invalid");
    EXPECT_TRUE(directory_listing(dir_.path()).empty());
    EXPECT_EQ(outcome(DeviceDatabase::open(path, device_label("a"), fresh_key(), true)), "ok");
    std::filesystem::remove(path);
  }
}

// Creates in a child process whose files may not grow past a limit, so that
// the schema batch or the first commit fails once the file exists. Whatever
// the limit, a create either succeeds with a file that opens, or fails with
// CryptoError::Invalid and leaves nothing behind.
TEST_F(OpenTest, CreateThatFailsWhileWritingLeavesNothingBehind) {
  const DeviceFile file = device_file("limited");
  bool some_failed = false;
  bool some_succeeded = false;
  for (const rlim_t limit : {rlim_t{0}, rlim_t{4096}, rlim_t{8192}, rlim_t{12288}, rlim_t{16384}, rlim_t{20480},
                             rlim_t{24576}, rlim_t{32768}, rlim_t{1} << 20}) {
    SCOPED_TRACE(limit);
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
      const rlimit bound{limit, limit};
      if (::setrlimit(RLIMIT_FSIZE, &bound) != 0) ::_exit(90);
      auto created = DeviceDatabase::open(file.path, file.identity, copy_key(file.key), true);
      ::_exit(created.ok() ? 0 : 10 + static_cast<int>(created.error()));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    const int code = WEXITSTATUS(status);
    if (code == 0) {
      some_succeeded = true;
      EXPECT_EQ(outcome(file.try_open()), "ok");
      std::filesystem::remove(file.path);
    } else {
      some_failed = true;
      EXPECT_EQ(code, 10 + static_cast<int>(CryptoError::Invalid));
      EXPECT_TRUE(directory_listing(dir_.path()).empty());
    }
  }
  EXPECT_TRUE(some_failed);
  EXPECT_TRUE(some_succeeded);
}

}  // namespace
}  // namespace vesk_durable_test
