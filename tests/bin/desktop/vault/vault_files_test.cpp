// Per-device files in-process: the synchronised create-new write of the vault
// file (including a write that fails half way), the display text of paths,
// the file names and the labels.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bin/desktop/vault/device_files.h"
#include "bin/desktop/request/path_text.h"
#include "bin/desktop/host_fixtures.h"
#include "json/parsed.h"

namespace vesk_crypto::host {
namespace {

using vesk_test::file_bytes;
using vesk_test::outcome;
using vesk_test::TempRoot;

// Lists the names of a directory's entries, one level only. The iterator's order is unspecified,
// so these tests compare only against an empty list or a one-name list.
std::vector<std::string> names_in(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type.
// It returns 0 when stat fails, so a missing file never matches 0600.
unsigned permission_bits(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return 0;
  return status.st_mode & 07777;
}

TEST(WriteNewFileSynced, CreatesTheFileWithItsBytesAndMode0600AndNothingElse) {
  TempRoot root;
  const std::string path = (root.path() / "device.sealed").string();
  const std::string bytes = "sealed vault bytes";
  ASSERT_EQ(outcome(write_new_file_synced(path, as_bytes(bytes))), "ok");
  EXPECT_EQ(file_bytes(path), bytes);
  EXPECT_EQ(permission_bits(path), 0600u);
  // The temporary name is gone.
  EXPECT_EQ(names_in(root.path()), std::vector<std::string>{"device.sealed"});
}

TEST(WriteNewFileSynced, NeverReplacesAnExistingFileEvenAnEmptyOne) {
  TempRoot root;
  // Runs once with an existing empty file and once with a non-empty one. Each is made directly
  // with fopen, so the file exists before write_new_file_synced is called.
  for (const std::string& existing : {std::string(), std::string("earlier vault")}) {
    const std::filesystem::path path = root.path() / "device.sealed";
    {
      FILE* file = std::fopen(path.c_str(), "wb");
      ASSERT_NE(file, nullptr);
      std::fwrite(existing.data(), 1, existing.size(), file);
      std::fclose(file);
    }
    EXPECT_EQ(outcome(write_new_file_synced(path.string(), as_bytes(std::string("new")))), "Unavailable");
    EXPECT_EQ(file_bytes(path), existing);
    EXPECT_EQ(names_in(root.path()), std::vector<std::string>{"device.sealed"}) << "no temporary file left";
    // The file is removed so the next pass starts from an empty directory.
    std::filesystem::remove(path);
  }
}

TEST(WriteNewFileSynced, MissingDirectoryIsUnavailable) {
  TempRoot root;
  const std::string path = (root.path() / "absent" / "device.sealed").string();
  // With the parent directory missing the write is Unavailable, and nothing at all is made in the
  // root.
  EXPECT_EQ(outcome(write_new_file_synced(path, as_bytes(std::string("x")))), "Unavailable");
  EXPECT_TRUE(names_in(root.path()).empty());
}

// Writes 4,096 bytes with the process's file size limit at 1,000 bytes, so the
// write fails part way (EFBIG; SIGXFSZ ignored). Exit status 0 when the write
// answered Unavailable.
[[noreturn]] void write_past_file_size_limit(const std::string& path) {
  ::signal(SIGXFSZ, SIG_IGN);
  // Sets the soft and hard limits to 1000 bytes. Exit status 3 on a setrlimit failure keeps that
  // case apart from the 0 and 1 that report the write.
  rlimit limit{1000, 1000};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(3);
  const std::vector<std::uint8_t> bytes(4096, 0x5a);
  const Status written = write_new_file_synced(path, bytes);
  // std::_Exit ends the child without running atexit handlers or static destructors.
  std::_Exit(!written.ok() && written.error() == CryptoError::Unavailable ? 0 : 1);
}

TEST(WriteNewFileSynced, FailedWriteLeavesNoFileAndALaterCreateSucceeds) {
  TempRoot root;
  const std::string path = (root.path() / "device.sealed").string();
  // The "threadsafe" style runs the death-test child by re-executing the test binary. The file
  // size limit and the ignored SIGXFSZ therefore apply only to that child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(write_past_file_size_limit(path), ::testing::ExitedWithCode(0), "");
  // Neither a partial vault file nor its temporary file is left behind.
  EXPECT_TRUE(names_in(root.path()).empty());
  // The parent has no size limit, so the same 4096-byte size now writes in full.
  const std::string bytes(4096, 'v');
  ASSERT_EQ(outcome(write_new_file_synced(path, as_bytes(bytes))), "ok");
  EXPECT_EQ(file_bytes(path), bytes);
}

TEST(DisplayText, IllFormedSequencesBecomeOneReplacementEach) {
  // This is U+FFFD, the replacement character, encoded in UTF-8.
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"/tmp/plain", "/tmp/plain"},
      {"/tmp/caf\xC3\xA9", "/tmp/caf\xC3\xA9"},                      // well-formed two-byte sequence kept
      {"/tmp/\xFF" "dir", "/tmp/" + r + "dir"},                     // a byte that never leads
      {"/tmp/\x80\x80", "/tmp/" + r + r},                           // lone continuation bytes: one each
      {"/tmp/\xF0\x9F\x98/x", "/tmp/" + r + "/x"},                  // a cut-off four-byte sequence: one
      {"/tmp/\xE0\x80\x80", "/tmp/" + r + r + r},                   // overlong: no valid prefix beyond the lead
      {"/tmp/\xED\xA0\x80", "/tmp/" + r + r + r},                   // a UTF-16 surrogate
      {"/tmp/\xC3", "/tmp/" + r},                                   // cut off at the end
  };
  // On failure the message prints the raw input bytes.
  for (const Case& c : cases) EXPECT_EQ(display_text(c.bytes), c.text) << c.bytes;
}

// Fixed ids give a known stem. base_path is the root joined with that stem, so each device file is
// base_path plus a suffix.
RequestContext context_for(const std::filesystem::path& root) {
  RequestContext context;
  context.installation = "11111111-1111-4111-8111-111111111111";
  context.account = "22222222-2222-4222-8222-222222222222";
  context.id = "33333333-3333-4333-8333-333333333333";
  context.base_path = account_path(root, file_stem(context.installation, context.account, context.id));
  return context;
}

TEST(DeviceFiles, NamesAndLabels) {
  // The stem is installation, account and id, joined by dots in that order.
  const std::string stem =
      "11111111-1111-4111-8111-111111111111.22222222-2222-4222-8222-222222222222."
      "33333333-3333-4333-8333-333333333333";
  struct Case {
    std::string root;
    std::string vault_file;
  };
  const Case cases[] = {
      {"/data/root", "/data/root/" + stem + ".sealed"},
      {"/data/root/", "/data/root/" + stem + ".sealed"},  // a trailing slash changes nothing
      {"", stem + ".sealed"},                             // an empty root: the working directory
      {"relative", "relative/" + stem + ".sealed"},
      {"/data/r\xFF", "/data/r\xEF\xBF\xBD/" + stem + ".sealed"},
  };
  for (const Case& c : cases) {
    const RequestContext context = context_for(c.root);
    EXPECT_EQ(device_file_text(context, ".sealed"), c.vault_file) << c.root;
  }
  const RequestContext context = context_for("/data/root");
  EXPECT_EQ(device_file_text(context, ".sqlite"), "/data/root/" + stem + ".sqlite");
  // Both labels put the same three ids after their own prefix, joined by slashes.
  EXPECT_EQ(device_label(context),
            "vesk/mls/v1/11111111-1111-4111-8111-111111111111/22222222-2222-4222-8222-222222222222/"
            "33333333-3333-4333-8333-333333333333");
  EXPECT_EQ(recovery_label(context),
            "vesk/recovery/v1/11111111-1111-4111-8111-111111111111/22222222-2222-4222-8222-222222222222/"
            "33333333-3333-4333-8333-333333333333");
}

TEST(DeviceFiles, ConversationLabel) {
  const RequestContext context = context_for("/data/root");
  // value() assumes the text parses. Every payload here is well-formed JSON, including the refused
  // ones.
  const auto payload = [](std::string_view text) { return json::parse_json(text).value(); };
  const Result<Bytes> label =
      conversation_label(context, payload(R"({"conversation":"44444444-4444-4444-8444-444444444444"})"));
  ASSERT_EQ(outcome(label), "ok");
  // The conversation label holds the installation and the conversation id, but not the account or
  // the device id.
  EXPECT_EQ(as_text(*label), "vesk/11111111-1111-4111-8111-111111111111/44444444-4444-4444-8444-444444444444");

  const char* const refused[] = {
      R"({"conversation":"44444444-4444-4444-8444-44444444444A"})",  // upper case
      R"({"conversation":"4444444444444444844444444444444"})",       // no hyphens
      R"({"conversation":4})",
      "{}",
      R"("44444444-4444-4444-8444-444444444444")",  // not an object
  };
  for (const char* text : refused) EXPECT_EQ(outcome(conversation_label(context, payload(text))), "Invalid") << text;
}

}  // namespace
}  // namespace vesk_crypto::host
