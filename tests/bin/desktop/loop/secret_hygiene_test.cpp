// Secret hygiene of the built program: after a whole scenario (devices and
// their vaults created and opened, a company key trusted, messages sent and
// received both ways between two devices of one root, a backup made and
// restored, once in memory and once onto a new computer's root), no file
// under the root holds a storage key, the unlock key, a recovery seed, a
// signing key seed or a message body in clear, in any encoding the system
// writes bytes in; every vault file has mode 0600; the program wrote nothing
// on standard error (ConversationHost and run_host check that for every run).
//
// The secrets that never travel in a request are learnt in-process from the
// files with the storage key, as the program itself opens them: the vault
// file gives its recovery seed and the signing seed of its signing device; a
// copy of the database file gives the messaging device's signing seed. Each
// learnt secret is checked against the public key the program reported, so
// the scan is known to look for the real secrets.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/digest.h"
#include "base/seal.h"
#include "client/vault_aad.h"
#include "bin/desktop/conversation_fixtures.h"
#include "device/device.h"
#include "durable/load_device.h"
#include "records/vault_state.h"
#include "recovery/recovery_key.h"
#include "bin/desktop/secret_scan.h"

namespace vesk_test {
namespace {

namespace fs = std::filesystem;
using vesk_crypto::Bytes;
using vesk_crypto::Key32;

// The 32 key bytes of a request's "storage_key".
Key32 storage_key_of(const DeviceIds& ids) {
  const vesk_crypto::Result<vesk_crypto::SecretBytes> bytes =
      vesk_crypto::decode_secret_base64(ids.storage_key, Key32::kSize);
  Key32 key;
  if (!bytes.ok() || !Key32::from_view(view_of(*bytes), key)) {
    ADD_FAILURE() << "storage key not 32 bytes of base64: " << ids.storage_key;
  }
  return key;
}

Bytes key_bytes(const Key32& key) { return Bytes(key.data(), key.data() + Key32::kSize); }

std::string vault_label(const DeviceIds& ids) {
  return "vesk/recovery/v1/" + ids.installation + "/" + ids.account + "/" + ids.id;
}

// What a vault file holds under its storage key.
struct VaultSecrets {
  Bytes recovery_seed;
  Bytes recovery_public_key;  // derived from the seed
  Bytes signing_seed;
  Bytes signing_public_key;
};

std::optional<VaultSecrets> open_vault_file(const fs::path& file, const DeviceIds& ids, const Key32& key) {
  const std::string label = vault_label(ids);
  const std::string sealed = file_bytes(file);
  auto plaintext = vesk_crypto::open(key, vesk_crypto::client::vault_aad(ids.id, vesk_crypto::as_bytes(label)),
                                     vesk_crypto::as_bytes(sealed));
  if (!plaintext.ok()) {
    ADD_FAILURE() << "the vault file does not open with its storage key: " << file;
    return std::nullopt;
  }
  auto state = vesk_crypto::VaultState::from_json(view_of(*plaintext));
  if (!state.ok()) {
    ADD_FAILURE() << "the vault file holds no vault state: " << file;
    return std::nullopt;
  }
  auto signer = vesk_crypto::Device::open_state(key, vesk_crypto::as_bytes(label), view_of(state->signer));
  Key32 seed;
  if (!signer.ok() || !Key32::from_view(view_of(state->seed), seed)) {
    ADD_FAILURE() << "the vault's signing device or seed does not load: " << file;
    return std::nullopt;
  }
  auto recovery_key = vesk_crypto::recovery::RecoveryKey::from_seed(ids.id, seed);
  auto recipient = recovery_key.ok() ? recovery_key->recipient()
                                     : vesk_crypto::Result<vesk_crypto::Recipient>(vesk_crypto::CryptoError::Invalid);
  if (!recipient.ok()) {
    ADD_FAILURE() << "no recovery key from the vault's seed: " << file;
    return std::nullopt;
  }
  VaultSecrets secrets;
  secrets.recovery_seed = vesk_crypto::to_public_copy(state->seed);
  secrets.recovery_public_key = recipient->public_key;
  secrets.signing_seed = vesk_crypto::to_public_copy(signer->signer().private_key);
  secrets.signing_public_key = signer->signer().public_key;
  return secrets;
}

// The messaging device's signature key pair, loaded from a copy of its
// database file (so the scanned file is only read).
struct DeviceSecrets {
  Bytes signing_seed;
  Bytes signing_public_key;
};

std::optional<DeviceSecrets> open_database_copy(const fs::path& file, const DeviceIds& ids, const Key32& key,
                                                const fs::path& scratch) {
  const fs::path copy = scratch / (ids.stem() + ".sqlite");
  fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
  sqlite3* connection = nullptr;
  if (sqlite3_open_v2(copy.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(connection);
    ADD_FAILURE() << "the database copy does not open: " << copy;
    return std::nullopt;
  }
  auto device = vesk_crypto::durable::load_device(
      connection, key, vesk_crypto::as_bytes(identity_label(ids.installation, ids.account, ids.id)));
  std::optional<DeviceSecrets> secrets;
  if (device.ok()) {
    secrets = DeviceSecrets{vesk_crypto::to_public_copy(device->signer().private_key), device->signer().public_key};
  } else {
    ADD_FAILURE() << "the device does not load from its database: " << file;
  }
  sqlite3_close(connection);
  return secrets;
}

Bytes decoded_base64(const std::string& text) {
  vesk_crypto::Result<Bytes> bytes = vesk_crypto::decode_public_base64(text, vesk_crypto::kNoBase64Limit);
  if (!bytes.ok()) ADD_FAILURE() << "not base64: " << text;
  return bytes.ok() ? *bytes : Bytes();
}

nlohmann::json restore_request(const DeviceIds& ids, const nlohmann::json& document, const std::string& code) {
  return request(ids, "restoreRecoveryBackup", {{"document", document}, {"code", code}});
}

TEST(SecretHygiene, NoSecretInClearUnderTheRootAfterAWholeScenario) {
  ConversationHost host;
  Party a = host.add_party();
  Party b = host.add_party();

  // Each device opened again, as every later session of the front end does.
  for (const Party* party : {&a, &b}) ASSERT_EQ(host.call(request(party->ids, "openMessagingDevice")).outcome, "ok");

  // Messages both ways, each received by the other device and settled by
  // its sender's own echo.
  Conversation talk = host.start({&a, &b});
  const std::vector<std::string> bodies = {"first hygiene message from a, " + random_uuid(),
                                           "hygiene answer from b to a, " + random_uuid(),
                                           "a second hygiene message from a, " + random_uuid()};
  std::uint64_t sequence = 1;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    const Party& from = i % 2 == 0 ? a : b;
    const Party& to = i % 2 == 0 ? b : a;
    const std::optional<Delivery> message = host.send_message(from, talk, bodies[i]);
    ASSERT_TRUE(message);
    ++sequence;
    ASSERT_EQ(host.receive(talk, to, *message, sequence).outcome, "ok") << bodies[i];
    ASSERT_EQ(host.receive(talk, from, *message, sequence).outcome, "ok") << "echo of " << bodies[i];
  }

  // A backup of a's vault, restored in memory on this computer...
  const HostReply backup = host.call(request(a.ids, "createRecoveryBackup"));
  ASSERT_EQ(backup.outcome, "ok");
  const nlohmann::json document = nlohmann::json::parse(backup.result["document"].get<std::string>());
  const std::string unlock_code = backup.result["unlock_code"].get<std::string>();
  const HostReply restored = host.call(restore_request(a.ids, document, unlock_code));
  ASSERT_EQ(restored.outcome, "ok");

  // ...and onto a new computer (a root of its own, inside this one so that
  // the scan covers it), where it is sealed with that computer's storage key.
  const fs::path new_computer = host.root().path() / "new-computer";
  fs::create_directory(new_computer);
  DeviceIds moved = a.ids;
  moved.storage_key = random_storage_key();
  nlohmann::json persisting = restore_request(moved, document, unlock_code);
  persisting["persist"] = true;
  const auto moved_replies = run_host(new_computer.string(), {persisting, request(moved, "openRecoveryVault")});
  ASSERT_EQ(moved_replies[0].outcome, "ok");
  ASSERT_EQ(moved_replies[1].result, restored.result);

  // The secrets, each checked against what the program reported of it.
  TempRoot scratch;
  std::vector<Secret> secrets;
  const auto add_vault = [&](const std::string& who, const fs::path& file, const DeviceIds& ids,
                             const nlohmann::json& description) {
    std::optional<VaultSecrets> vault = open_vault_file(file, ids, storage_key_of(ids));
    if (!vault) return vault;
    EXPECT_EQ(vault->recovery_public_key, decoded_base64(description.value("encryption_public_key", ""))) << who;
    EXPECT_EQ(vault->signing_public_key, decoded_base64(description.value("signing_public_key", ""))) << who;
    secrets.push_back({"recovery seed of " + who, vault->recovery_seed});
    secrets.push_back({"vault signing seed of " + who, vault->signing_seed});
    return vault;
  };
  std::optional<VaultSecrets> vault_of_a;
  for (const Party* party : {&a, &b}) {
    const std::string who = party == &a ? "a" : "b";
    const Key32 key = storage_key_of(party->ids);
    secrets.push_back({"storage key of " + who, key_bytes(key)});

    const HostReply description = host.call(request(party->ids, "openRecoveryVault"));
    ASSERT_EQ(description.outcome, "ok");
    const std::optional<VaultSecrets> vault =
        add_vault(who, host.root().file(party->ids, ".sealed"), party->ids, description.result);
    ASSERT_TRUE(vault);
    if (party == &a) vault_of_a = vault;

    const std::optional<DeviceSecrets> device =
        open_database_copy(host.root().file(party->ids, ".sqlite"), party->ids, key, scratch.path());
    ASSERT_TRUE(device);
    EXPECT_EQ(device->signing_public_key, party->enrolled.signing_public_key);
    secrets.push_back({"device signing seed of " + who, device->signing_seed});
  }
  secrets.push_back({"storage key of the new computer", key_bytes(storage_key_of(moved))});
  const std::optional<VaultSecrets> moved_vault =
      add_vault("the restored vault", new_computer / (moved.stem() + ".sealed"), moved, restored.result);
  ASSERT_TRUE(moved_vault);
  EXPECT_EQ(moved_vault->recovery_seed, vault_of_a->recovery_seed) << "the restored vault is a's";

  const std::optional<Bytes> unlock_key = vesk_crypto::from_hex(unlock_code);
  ASSERT_TRUE(unlock_key && unlock_key->size() == 32) << unlock_code;
  secrets.push_back({"unlock key", *unlock_key});
  secrets.push_back({"unlock code text", vesk_crypto::to_bytes(vesk_crypto::as_bytes(unlock_code))});
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    secrets.push_back(
        {"message body " + std::to_string(i + 1), vesk_crypto::to_bytes(vesk_crypto::as_bytes(bodies[i]))});
  }

  // The scan covers both devices' vault and database files and the restored
  // vault, with whatever else the program left beside them.
  const std::vector<fs::path> files = files_under(host.root().path());
  for (const fs::path& expected :
       {host.root().file(a.ids, ".sealed"), host.root().file(a.ids, ".sqlite"), host.root().file(b.ids, ".sealed"),
        host.root().file(b.ids, ".sqlite"), new_computer / (moved.stem() + ".sealed")}) {
    EXPECT_NE(std::find(files.begin(), files.end(), expected), files.end()) << "not scanned: " << expected;
  }
  const std::vector<SecretFinding> found = scan_files(files, secrets);
  EXPECT_TRUE(found.empty()) << describe(found);

  for (const fs::path& file : files) {
    if (file.extension() != ".sealed") continue;
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0) << file;
    EXPECT_EQ(status.st_mode & 07777, 0600u) << file;
  }
}

// The scan itself: a secret planted in a file in each encoding, at each
// offset that changes its base64 characters, is found; a file without it is
// not reported.
TEST(SecretScan, FindsEverySystemEncodingOfAPlantedSecret) {
  const Bytes secret = test_random_bytes(32);
  const Bytes before = test_random_bytes(7);
  const Bytes after = test_random_bytes(5);
  const auto embedded = [&](std::size_t shift) {
    Bytes bytes(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(shift));
    bytes.insert(bytes.end(), secret.begin(), secret.end());
    bytes.insert(bytes.end(), after.begin(), after.end());
    return bytes;
  };
  const std::string secret_base64 = vesk_crypto::base64_encode(secret);
  struct Case {
    std::string name;
    std::string contents;
    bool holds_secret;
  };
  std::vector<Case> cases = {
      {"nothing of it",
       std::string(before.begin(), before.end()) + "{\"k\":\"" + vesk_crypto::base64_encode(after) + "\"}", false},
      {"raw bytes", "header" + std::string(secret.begin(), secret.end()) + "trailer", true},
      {"lowercase hex", "{\"digest\":\"" + vesk_crypto::to_lower_hex(secret) + "\"}", true},
      {"JSON byte array", "{\"key\":[" + decimal_byte_list(embedded(3)) + "]}", true},
      {"base64 in base64",
       "x" + vesk_crypto::base64_encode(vesk_crypto::as_bytes("{\"seed\":\"" + secret_base64 + "\"}")), true},
  };
  for (std::size_t shift = 0; shift < 3; ++shift) {
    cases.push_back({"base64 after " + std::to_string(shift) + " bytes",
                     "\"" + vesk_crypto::base64_encode(embedded(shift)) + "\"", true});
  }

  TempRoot root;
  fs::create_directory(root.path() / "nested");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const fs::path file = root.path() / "nested" / ("case-" + std::to_string(i));
    {
      std::FILE* out = std::fopen(file.c_str(), "wb");
      ASSERT_NE(out, nullptr);
      std::fwrite(cases[i].contents.data(), 1, cases[i].contents.size(), out);
      std::fclose(out);
    }
    const std::vector<SecretFinding> found = scan_files({file}, {{"planted", secret}});
    EXPECT_EQ(!found.empty(), cases[i].holds_secret) << describe(found);
  }
  EXPECT_EQ(files_under(root.path()).size(), cases.size()) << "files in subdirectories are listed";
}

}  // namespace
}  // namespace vesk_test
