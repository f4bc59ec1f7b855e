// The method switch and the vault methods through the built program:
// "createRecoveryVault", "openRecoveryVault" and "openMessagingDevice", the
// vault file's size bound and where the files go for unusual roots.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bin/desktop/host_fixtures.h"

namespace vesk_test {
namespace {

namespace fs = std::filesystem;

// Masking with 07777 drops the file-type bits. The function returns 0 when stat fails, so a
// missing file never equals 0600.
unsigned permission_bits(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return 0;
  return status.st_mode & 07777;
}

// A file of `size` bytes (sparse, so large ones cost nothing).
void make_file_of_size(const fs::path& path, std::uintmax_t size) {
  // The ofstream is a temporary, so it writes one byte and closes at the end of this statement,
  // before resize_file extends the file.
  std::ofstream(path.string(), std::ios::binary).put('x');
  fs::resize_file(path, size);
}

TEST(DispatchMethod, OnlyTheExactNamesAreServed) {
  TempRoot root;
  const DeviceIds device = DeviceIds::fresh();
  // The vault exists first, so any refusal below comes from the method name and not from a missing
  // vault.
  ASSERT_EQ(run_host_once(root.text(), request(device, "createRecoveryVault")).outcome, "ok");

  nlohmann::json without_method = request(device, "");
  without_method.erase("method");
  nlohmann::json numeric_method = request(device, "");
  numeric_method["method"] = 17;
  // Refused forms include an empty name, other letter cases, a trailing space, a name one
  // character short, a different name of the same length, an absent member and a number.
  const std::vector<nlohmann::json> refused = {
      request(device, ""),
      request(device, "openrecoveryvault"),
      request(device, "OpenRecoveryVault"),
      request(device, "openRecoveryVault "),
      request(device, "openRecoveryVaul"),
      request(device, "signRecoveryActio"),  // the length of "openRecoveryVault", another name
      without_method,
      numeric_method,
  };
  for (const HostReply& reply : run_host(root.text(), refused)) EXPECT_EQ(reply.outcome, "Invalid") << reply.line;
  // The same vault, asked for by its exact name, is there.
  EXPECT_EQ(run_host_once(root.text(), request(device, "openRecoveryVault")).outcome, "ok");
}

TEST(VaultMethods, CreateThenOpenDescribeTheSameVaultAndASecondCreateIsRefused) {
  TempRoot root;
  const DeviceIds device = DeviceIds::fresh();
  const auto replies = run_host(root.text(), {request(device, "createRecoveryVault")});
  ASSERT_EQ(replies[0].outcome, "ok");
  const nlohmann::json& description = replies[0].result;
  EXPECT_EQ(description["key_id"], device.id);
  // The description has exactly three members.
  EXPECT_EQ(description.size(), 3u);
  // 44 characters is the padded base64 length for 31 to 33 bytes.
  EXPECT_EQ(description["encryption_public_key"].get<std::string>().size(), 44u);
  EXPECT_EQ(description["signing_public_key"].get<std::string>().size(), 44u);

  const fs::path vault_file = root.file(device, ".sealed");
  EXPECT_EQ(permission_bits(vault_file), 0600u);
  const std::string sealed = file_bytes(vault_file);

  const auto again = run_host(root.text(), {request(device, "createRecoveryVault"), request(device, "openRecoveryVault")});
  // A second create finds the file present and is refused without writing. Both the bytes and the
  // mode stay as they were.
  EXPECT_EQ(again[0].outcome, "Unavailable");
  EXPECT_EQ(file_bytes(vault_file), sealed) << "the existing file is untouched";
  EXPECT_EQ(permission_bits(vault_file), 0600u);
  ASSERT_EQ(again[1].outcome, "ok");
  EXPECT_EQ(again[1].result, description);
  // Only the vault file was made; no temporary file stays.
  EXPECT_EQ(std::distance(fs::directory_iterator(root.path()), fs::directory_iterator()), 1);
}

TEST(VaultMethods, OpenFailures) {
  TempRoot root;
  const DeviceIds device = DeviceIds::fresh();
  ASSERT_EQ(run_host_once(root.text(), request(device, "createRecoveryVault")).outcome, "ok");
  // Same ids, different storage key. The file exists but does not open with this key.
  DeviceIds wrong_key = device;
  wrong_key.storage_key = random_storage_key();
  const DeviceIds directory_device = device.sibling();
  fs::create_directory(root.file(directory_device, ".sealed"));
  const DeviceIds damaged = device.sibling();
  // A regular file at the vault's name whose content is not a sealed vault.
  std::ofstream(root.file(damaged, ".sealed").string()) << "not a sealed vault";

  struct Case {
    const char* name;
    DeviceIds device;
    const char* outcome;
  };
  // A missing file or a directory in its place gives Unavailable. A wrong key or damaged content
  // gives Invalid.
  const Case cases[] = {
      {"missing vault file", device.sibling(), "Unavailable"},
      {"wrong storage key", wrong_key, "Invalid"},
      {"a directory in place of the file", directory_device, "Unavailable"},
      {"damaged vault file", damaged, "Invalid"},
  };
  for (const Case& c : cases) {
    // All three methods must give the same outcome for each case, and each request runs in its own
    // host run.
    for (const char* method : {"openRecoveryVault", "createRecoveryBackup", "openMessagingDevice"}) {
      EXPECT_EQ(run_host_once(root.text(), request(c.device, method)).outcome, c.outcome) << c.name << " " << method;
    }
  }
}

TEST(VaultMethods, VaultFileAboveSixtyFourMebibytesIsRefusedUnread) {
  // 64 mebibytes: 64 × 1024 × 1024 = 67,108,864 bytes.
  constexpr std::uintmax_t kBound = 67'108'864;
  TempRoot root;
  const DeviceIds at_bound = DeviceIds::fresh();
  const DeviceIds over_bound = DeviceIds::fresh();
  make_file_of_size(root.file(at_bound, ".sealed"), kBound);
  make_file_of_size(root.file(over_bound, ".sealed"), kBound + 1);
  // Read, then refused as not a sealed vault; one byte more is refused by size.
  EXPECT_EQ(run_host_once(root.text(), request(at_bound, "openRecoveryVault")).outcome, "Invalid");
  EXPECT_EQ(run_host_once(root.text(), request(over_bound, "openRecoveryVault")).outcome, "Invalid");
  // Root ignores permission bits, so the unreadable-file check holds only for other users.
  if (::geteuid() != 0) {
    // Unreadable files tell the two apart where permissions apply: the one at
    // the bound is read (and fails), the one over it never is.
    fs::permissions(root.file(at_bound, ".sealed"), fs::perms::none);
    fs::permissions(root.file(over_bound, ".sealed"), fs::perms::none);
    // The file at the bound is opened for reading and fails, which gives Unavailable.
    EXPECT_EQ(run_host_once(root.text(), request(at_bound, "openRecoveryVault")).outcome, "Unavailable");
    // Still Invalid while unreadable, so the size check comes before any attempt to open the file.
    EXPECT_EQ(run_host_once(root.text(), request(over_bound, "openRecoveryVault")).outcome, "Invalid");
  }
}

TEST(VaultMethods, FilesLieDirectlyInTheRootAsGiven) {
  TempRoot root;
  const DeviceIds device = DeviceIds::fresh();
  // A trailing slash names the same files as the root without it.
  const HostReply created =
      run_host_once(root.text() + "/", request(device, "openMessagingDevice", {{"create", true}}));
  ASSERT_EQ(created.outcome, "ok");
  EXPECT_TRUE(fs::is_regular_file(root.file(device, ".sealed")));
  EXPECT_TRUE(fs::is_regular_file(root.file(device, ".sqlite")));
  // Opening through the root without the slash returns the same reply, so both spellings name the
  // same files.
  EXPECT_EQ(run_host_once(root.text(), request(device, "openMessagingDevice")).result, created.result);

  // An empty root is the working directory.
  const DeviceIds here = DeviceIds::fresh();
  // The working directory is restored right after the host run, before the checks, so later tests
  // start where they expect.
  const fs::path previous = fs::current_path();
  fs::current_path(root.path());
  const HostReply in_working_directory = run_host_once("", request(here, "createRecoveryVault"));
  fs::current_path(previous);
  EXPECT_EQ(in_working_directory.outcome, "ok");
  EXPECT_TRUE(fs::is_regular_file(root.file(here, ".sealed")));
}

TEST(VaultMethods, RootNotValidUtf8IsSoughtUnderItsReplacementText) {
  TempRoot root;
  // The directory name ends in the byte 0xFF, which is not valid UTF-8.
  const fs::path raw = root.path() / "vaults\xff";
  const fs::path replaced = root.path() / "vaults\xef\xbf\xbd";  // U+FFFD in place of the byte
  fs::create_directory(raw);
  const DeviceIds device = DeviceIds::fresh();
  // Only the raw directory exists: the files are sought where there is none.
  EXPECT_EQ(run_host_once(raw.string(), request(device, "createRecoveryVault")).outcome, "Unavailable");
  EXPECT_TRUE(fs::is_empty(raw));
  fs::create_directory(replaced);
  EXPECT_EQ(run_host_once(raw.string(), request(device, "createRecoveryVault")).outcome, "ok");
  // The vault lies under the replacement-text directory and not under the raw one.
  EXPECT_TRUE(fs::is_regular_file(replaced / (device.stem() + ".sealed")));
  EXPECT_TRUE(fs::is_empty(raw));
  EXPECT_EQ(run_host_once(raw.string(), request(device, "openRecoveryVault")).outcome, "ok");
}

TEST(OpenMessagingDevice, CreatesBothFilesAndReportsTheDeviceKeyBesideTheVaultKey) {
  TempRoot root;
  const DeviceIds device = DeviceIds::fresh();
  // Create, a plain open with create false, then the vault opened directly, all in one run.
  const auto replies = run_host(root.text(), {request(device, "openMessagingDevice", {{"create", true}}),
                                              request(device, "openMessagingDevice", {{"create", false}}),
                                              request(device, "openRecoveryVault")});
  ASSERT_EQ(replies[0].outcome, "ok");
  EXPECT_EQ(replies[1].outcome, "ok");
  ASSERT_EQ(replies[2].outcome, "ok");
  const nlohmann::json& opened = replies[0].result;
  const nlohmann::json& vault = replies[2].result;
  EXPECT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened["key_id"], device.id);
  // The encryption key is shared with the vault, but the signing key is the device's own, as the
  // next lines check.
  EXPECT_EQ(opened["encryption_public_key"], vault["encryption_public_key"]);
  // The messaging device's own signing key, not the vault's.
  EXPECT_EQ(opened["signing_public_key"].get<std::string>().size(), 44u);
  EXPECT_NE(opened["signing_public_key"], vault["signing_public_key"]);
  // Reopening without create describes the same device.
  EXPECT_EQ(replies[1].result, opened);
  EXPECT_EQ(permission_bits(root.file(device, ".sealed")), 0600u);
}

TEST(OpenMessagingDevice, OnlyJsonTrueCreates) {
  TempRoot root;
  const DeviceIds device = DeviceIds::fresh();
  // Only JSON true creates. The string "true", the number 1 and null all act as a plain open and
  // find nothing.
  for (const nlohmann::json& create : {nlohmann::json("true"), nlohmann::json(1), nlohmann::json(nullptr)}) {
    EXPECT_EQ(run_host_once(root.text(), request(device, "openMessagingDevice", {{"create", create}})).outcome,
              "Unavailable")
        << create.dump();
  }
  EXPECT_TRUE(fs::is_empty(root.path())) << "opening creates nothing";
}

TEST(OpenMessagingDevice, CreateWithADatabaseButNoVault) {
  TempRoot root;
  const DeviceIds device = DeviceIds::fresh();
  // Creates the device with its vault and database, then takes a backup of that vault.
  ASSERT_EQ(run_host_once(root.text(), request(device, "openMessagingDevice", {{"create", true}})).outcome, "ok");
  const HostReply backup = run_host_once(root.text(), request(device, "createRecoveryBackup"));
  ASSERT_EQ(backup.outcome, "ok");
  // Only the vault file is removed. The database stays behind.
  fs::remove(root.file(device, ".sealed"));

  const fs::path database = root.file(device, ".sqlite");
  // The database size is recorded so the check below can show the refused create left the database
  // unchanged.
  const auto size = fs::file_size(database);
  const auto replies = run_host(root.text(), {request(device, "openMessagingDevice", {{"create", true}}),
                                              request(device, "openMessagingDevice")});
  // The whole database answers before anything is written: no new vault
  // replaces the device's recovery identity.
  EXPECT_EQ(replies[0].outcome, "Unavailable");
  EXPECT_FALSE(fs::exists(root.file(device, ".sealed")));
  EXPECT_EQ(fs::file_size(database), size);
  // Without its vault the device does not open.
  EXPECT_EQ(replies[1].outcome, "Unavailable");

  // The vault restored from its backup takes its name again, and the device opens.
  const nlohmann::json restore =
      request(device, "restoreRecoveryBackup",
              {{"document", nlohmann::json::parse(backup.result["document"].get<std::string>())},
               {"code", backup.result["unlock_code"]},
               {"persist", true}});
  // A persisting restore writes the vault under its name again, and the device then opens from it.
  const auto restored = run_host(root.text(), {restore, request(device, "openMessagingDevice")});
  EXPECT_EQ(restored[0].outcome, "ok") << restored[0].line;
  EXPECT_EQ(restored[1].outcome, "ok") << restored[1].line;
}

TEST(OpenMessagingDevice, OpenWithoutADatabaseCreatesNone) {
  TempRoot root;
  const DeviceIds device = DeviceIds::fresh();
  // A vault exists but there is no database, and a plain open does not create one.
  const auto replies =
      run_host(root.text(), {request(device, "createRecoveryVault"), request(device, "openMessagingDevice")});
  EXPECT_EQ(replies[0].outcome, "ok");
  EXPECT_EQ(replies[1].outcome, "Unavailable");
  EXPECT_FALSE(fs::exists(root.file(device, ".sqlite")));
}

}  // namespace
}  // namespace vesk_test
