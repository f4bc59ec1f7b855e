// "createRecoveryBackup" and "restoreRecoveryBackup" through the built
// program: the document and the unlock code, their accepted and refused
// forms, and restoring with and without "persist".
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

#include "bin/desktop/vault/backup_methods.h"
#include "bin/desktop/host_fixtures.h"

namespace vesk_test {
namespace {

namespace fs = std::filesystem;

struct Backup {
  nlohmann::json description;  // the vault's description
  std::string document_text;   // as handed out
  nlohmann::json document;     // parsed, as the front end gives it back
  std::string code;
};

// A device with a vault in `root`, and one backup of it.
Backup make_backup(const TempRoot& root, const DeviceIds& device) {
  const auto replies =
      run_host(root.text(), {request(device, "createRecoveryVault"), request(device, "createRecoveryBackup")});
  Backup backup;
  EXPECT_EQ(replies[0].outcome, "ok");
  EXPECT_EQ(replies[1].outcome, "ok");
  backup.description = replies[0].result;
  backup.document_text = replies[1].result.value("document", "");
  backup.document = nlohmann::json::parse(backup.document_text, nullptr, false);
  backup.code = replies[1].result.value("unlock_code", "");
  return backup;
}

nlohmann::json restore_request(const DeviceIds& device, const nlohmann::json& document, const std::string& code) {
  return request(device, "restoreRecoveryBackup", {{"document", document}, {"code", code}});
}

// The vault is made in its own run and its file is read at once, so the vault file's bytes from
// before the backup can be compared with the bytes after it.
TEST(RecoveryBackup, DocumentAndCodeForm) {
  TempRoot root;
  const DeviceIds device = DeviceIds::fresh();
  const fs::path vault_file = root.file(device, ".sealed");
  ASSERT_EQ(run_host_once(root.text(), request(device, "createRecoveryVault")).outcome, "ok");
  const std::string sealed = file_bytes(vault_file);
  const HostReply reply = run_host_once(root.text(), request(device, "createRecoveryBackup"));
  ASSERT_EQ(reply.outcome, "ok");
  // The reply holds exactly two members, "document" and "unlock_code", and nothing else.
  EXPECT_EQ(reply.result.size(), 2u);
  const std::string text = reply.result["document"].get<std::string>();
  const nlohmann::json document = nlohmann::json::parse(text);
  // Compact text, members in byte order of their names.
  EXPECT_EQ(text, document.dump());
  // rfind with start position 0 returns 0 only when the text begins with this prefix. That fixes
  // account, installation, key_id and sealed as the first four members, in that order, and
  // requires the ids to be the device's own.
  EXPECT_EQ(text.rfind("{\"account\":\"" + device.account + "\",\"installation\":\"" + device.installation +
                           "\",\"key_id\":\"" + device.id + "\",\"sealed\":\"",
                       0),
            0u);
  EXPECT_TRUE(text.ends_with("\",\"version\":1}")) << text;
  const std::string code = reply.result["unlock_code"].get<std::string>();
  // The code must be 64 characters, each a digit or a lower-case letter from a to f.
  EXPECT_EQ(code.size(), 64u);
  EXPECT_TRUE(std::all_of(code.begin(), code.end(), [](char c) { return std::isdigit(c) || (c >= 'a' && c <= 'f'); }));
  EXPECT_EQ(file_bytes(vault_file), sealed) << "the vault file is only read";
}

// Both backups are taken from the one vault in the same root, so each must restore to the
// description that createRecoveryVault returned.
TEST(RecoveryBackup, TwoBackupsDifferAndBothRestore) {
  TempRoot root;
  const DeviceIds device = DeviceIds::fresh();
  const Backup first = make_backup(root, device);
  const HostReply second = run_host_once(root.text(), request(device, "createRecoveryBackup"));
  ASSERT_EQ(second.outcome, "ok");
  const nlohmann::json second_document = nlohmann::json::parse(second.result["document"].get<std::string>());
  // Two backups of one vault must differ in their code and in their sealed member.
  EXPECT_NE(first.code, second.result["unlock_code"]);
  EXPECT_NE(first.document["sealed"], second_document["sealed"]);

  // Both restores go in one run_host call, and the replies come back in request order.
  const auto restored =
      run_host(root.text(), {restore_request(device, first.document, first.code),
                             restore_request(device, second_document, second.result["unlock_code"])});
  for (const HostReply& reply : restored) {
    ASSERT_EQ(reply.outcome, "ok");
    EXPECT_EQ(reply.result, first.description);
  }
  // Each code opens only its own document.
  EXPECT_EQ(run_host_once(root.text(), restore_request(device, second_document, first.code)).outcome, "Invalid");
}

TEST(RecoveryBackup, DocumentMembersAreChecked) {
  TempRoot root;
  const DeviceIds device = DeviceIds::fresh();
  const Backup backup = make_backup(root, device);
  // Each call copies the good document and sets one member. A case therefore differs from an
  // accepted document in a single place.
  const auto changed = [&](const char* member, const nlohmann::json& value) {
    nlohmann::json document = backup.document;
    document[member] = value;
    return document;
  };
  nlohmann::json without_version = backup.document;
  without_version.erase("version");
  struct Case {
    const char* name;
    nlohmann::json document;
  };
  // Every case uses the backup's own code, so each refusal comes from the document alone. The
  // sibling case runs make_backup inside this array, which creates a second vault in the same
  // root. That document is well formed but belongs to another vault.
  const Case cases[] = {
      {"version 1.0", changed("version", 1.0)},
      {"version \"1\"", changed("version", "1")},
      {"version 2", changed("version", 2)},
      {"version -1", changed("version", -1)},
      {"no version", without_version},
      {"another device's key_id", changed("key_id", random_uuid())},
      {"another installation", changed("installation", random_uuid())},
      {"another account", changed("account", random_uuid())},
      {"sealed not base64", changed("sealed", "not base64!")},
      {"sealed of another vault", changed("sealed", make_backup(root, device.sibling()).document["sealed"])},
      {"the document as its text", nlohmann::json(backup.document_text)},
      {"no document", nullptr},
  };
  std::vector<nlohmann::json> requests;
  // All cases are sent in one run_host call, and the index i below pairs each reply with its case.
  for (const Case& c : cases) requests.push_back(restore_request(device, c.document, backup.code));
  const auto replies = run_host(root.text(), requests);
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(replies[i].outcome, "Invalid") << cases[i].name;
}

// Each char is cast to unsigned char first, because std::toupper is undefined for negative values
// other than EOF.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Splits the code into groups of four and puts the separator only between groups. For example,
// "01234567" with "-" gives "0123-4567", and 64 digits give 16 groups joined by 15 separators.
std::string grouped(const std::string& code, const std::string& separator) {
  std::string out;
  for (std::size_t i = 0; i < code.size(); i += 4) out += (i ? separator : "") + code.substr(i, 4);
  return out;
}

TEST(RecoveryBackup, UnlockCodeForms) {
  TempRoot root;
  const DeviceIds device = DeviceIds::fresh();
  const Backup backup = make_backup(root, device);
  const std::string& code = backup.code;
  struct Case {
    const char* name;
    nlohmann::json code;
    const char* outcome;
  };
  // The accepted forms differ from the handed-out code only in letter case and in spaces and
  // hyphens. A wrong length, any other separator, or a letter past f is refused.
  const Case cases[] = {
      {"as handed out", code, "ok"},
      {"upper case", upper(code), "ok"},
      {"groups with hyphens", grouped(code, "-"), "ok"},
      {"groups with spaces", grouped(upper(code), " "), "ok"},
      {"spaces and hyphens at both ends", " -" + code + "- ", "ok"},
      {"63 digits", code.substr(1), "Invalid"},
      {"65 digits", code + "0", "Invalid"},
      {"with an underscore", grouped(code, "_"), "Invalid"},
      {"with a plus", code.substr(0, 32) + "+" + code.substr(32), "Invalid"},
      {"a letter past f", "g" + code.substr(1), "Invalid"},
      {"another key's code", std::string(64, '0'), "Invalid"},
      {"a number", 12345, "Invalid"},
      {"absent", nullptr, "Invalid"},
  };
  std::vector<nlohmann::json> requests;
  for (const Case& c : cases) {
    // Each line starts from a restore request with an empty code. The case's code then replaces
    // it, or a null case removes the member, so that "absent" means no "code" member rather than
    // JSON null.
    nlohmann::json line = restore_request(device, backup.document, "");
    if (c.code.is_null()) {
      line.erase("code");
    } else {
      line["code"] = c.code;
    }
    requests.push_back(line);
  }
  const auto replies = run_host(root.text(), requests);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(replies[i].outcome, cases[i].outcome) << cases[i].name;
    // The result is compared only for accepted cases. Refused replies carry no description.
    if (replies[i].outcome == "ok") {
      EXPECT_EQ(replies[i].result, backup.description) << cases[i].name;
    }
  }
}

TEST(RecoveryBackup, NormalizeRemovesOnlySpacesAndHyphens) {
  // Only spaces and hyphens are dropped, anywhere in the text. Tab, underscore and plus stay and
  // letter case is kept, so " ab-CD -\t_+ef " becomes "abCD\t_+ef".
  EXPECT_EQ(vesk_crypto::text_of(vesk_crypto::host::normalize_unlock_code(" ab-CD -\t_+ef ")), "abCD\t_+ef");
  EXPECT_EQ(vesk_crypto::text_of(vesk_crypto::host::normalize_unlock_code("")), "");
}

TEST(RecoveryBackup, RestoreWithAndWithoutPersist) {
  TempRoot first_computer;
  const DeviceIds device = DeviceIds::fresh();
  const Backup backup = make_backup(first_computer, device);

  // Another computer: the same ids, its own storage key, no vault file yet.
  TempRoot second_computer;
  // Same ids but a new storage key, as on the second computer. The backup document and code still
  // open with it.
  DeviceIds moved = device;
  moved.storage_key = random_storage_key();
  nlohmann::json persisting = restore_request(moved, backup.document, backup.code);
  persisting["persist"] = true;
  // The same persisting request, but with the string "true" in place of JSON true.
  nlohmann::json persist_string = persisting;
  persist_string["persist"] = "true";

  const auto replies = run_host(second_computer.text(), {restore_request(moved, backup.document, backup.code),
                                                         persist_string, request(moved, "openRecoveryVault")});
  EXPECT_EQ(replies[0].outcome, "ok");
  EXPECT_EQ(replies[1].outcome, "ok");
  // Neither the plain restore nor the string-"true" restore wrote a vault file, so
  // openRecoveryVault finds none.
  EXPECT_EQ(replies[2].outcome, "Unavailable") << "without persist JSON true no file is written";
  EXPECT_TRUE(fs::is_empty(second_computer.path()));

  // The persisting restore writes the file. Opening it then works with the moved storage key. A
  // second persisting restore is refused now that the file exists, and the original device key is
  // Invalid for the file sealed under the new key.
  const auto persisted = run_host(second_computer.text(), {persisting, request(moved, "openRecoveryVault"),
                                                           persisting, request(device, "openRecoveryVault")});
  ASSERT_EQ(persisted[0].outcome, "ok");
  EXPECT_EQ(persisted[0].result, backup.description);
  // Sealed with the request's storage key: it opens with that key only.
  ASSERT_EQ(persisted[1].outcome, "ok");
  EXPECT_EQ(persisted[1].result, backup.description);
  EXPECT_EQ(persisted[2].outcome, "Unavailable") << "a second persisting restore";
  EXPECT_EQ(persisted[3].outcome, "Invalid") << "the first computer's key";
}

}  // namespace
}  // namespace vesk_test
