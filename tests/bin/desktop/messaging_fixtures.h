// Messaging fixtures: company keys and enrolled device entries for tests that
// drive the messaging operations, in-process or through the built program.
//
// A company key here is a custodian's recovery vault made in-process
// (client::RecoveryVault), so its signing key signs approvals exactly as
// "signRecoveryAction" would, and its recovery key really receives history.
// An enrolled device entry is the object a "devices" list (or a "sender")
// holds: the device's id, user, credential (its identity label), signing key
// and the enrollment carrying the approval text and its signature.
//
// Typical use:
//   CompanyKey company = make_company_key(installation);
//   EnrolledDevice device = make_enrolled_device();
//   JsonValue entry = enrolled_entry(installation, device, company);
//   payload "devices": [entry], after "trust" with trust_keys({company}).
// To vary an approval: approval_for(...), change a member, then
// signed_enrollment(company, approval) and device_entry(...).
//
// MessagingDevice is one device's two files (vault and database) under a
// fresh temporary root, made in-process; `call` runs dispatch_messaging on
// them as "messagingCommand" would (on the payload's text, parsed, and giving
// the reply value's text, parsed), and `request_line` writes the same request
// for the built program (run_messaging_lines).
//
// Header only; every failure of the core here ends the test with a fatal
// gtest failure message through `expect_ok`.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/base64.h"
#include "base/bytes.h"
#include "base/digest.h"
#include "base/ed25519.h"
#include "base/random.h"
#include "base/result.h"
#include "bin/desktop/vault/device_files.h"
#include "bin/desktop/messaging/messaging.h"
#include "bin/desktop/request/reply.h"
#include "bin/desktop/request/request_context.h"
#include "child_process.h"
#include "support/outcome.h"
#include "client/local_seal.h"
#include "client/recovery_vault.h"
#include "json/parsed.h"
#include "json/value.h"

namespace vesk_test {

using vesk_crypto::Bytes;
using vesk_crypto::json::JsonValue;
using vesk_crypto::json::JsonView;
using vesk_crypto::json::ParsedJson;

// The value of a Result that the fixture needs; a failure aborts the process
// with a message naming `what` (fixtures cannot use ASSERT_* in functions
// that return values).
template <class T>
T expect_ok(vesk_crypto::Result<T> result, const char* what) {
  if (!result.ok()) {
    ADD_FAILURE() << "fixture step failed: " << what;
    std::abort();
  }
  return std::move(result).value();
}

// One JSON text parsed by the host's reader; a text that does not parse fails
// the test and reads as null.
inline ParsedJson read_json(std::string_view text) {
  vesk_crypto::Result<ParsedJson> value = vesk_crypto::json::parse_json(text);
  EXPECT_TRUE(value.ok()) << text;
  return value.ok() ? *value : ParsedJson();
}

// The same text as a value to build on (a payload with members to change).
inline JsonValue parse(std::string_view text) { return JsonValue(read_json(text).view()); }

// A fresh random lowercase canonical UUID (version 4 form).
inline std::string random_lowercase_uuid() {
  std::uint8_t bytes[16];
  if (!vesk_crypto::random_fill(bytes, sizeof bytes).ok()) std::abort();
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
  const std::string hex = vesk_crypto::to_lower_hex(vesk_crypto::ByteView(bytes, sizeof bytes));
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

inline std::string base64_text(vesk_crypto::ByteView bytes) { return vesk_crypto::base64_encode(bytes); }
inline std::string base64_text(std::string_view text) { return vesk_crypto::base64_encode(vesk_crypto::as_bytes(text)); }

// The compact JSON text of a value, as the host writes it.
inline std::string compact_text(const JsonValue& value) {
  return std::string(vesk_crypto::text_of(vesk_crypto::json::compact_json(value)));
}
inline std::string compact_text(JsonView value) { return compact_text(JsonValue(value)); }

// A built value as the other side of the pipe reads it: its compact text,
// parsed.
inline ParsedJson as_read(const JsonValue& value) { return read_json(compact_text(value)); }

// The elements of a parsed array, to index (none when not an array).
inline std::vector<JsonView> elements_of(JsonView array) {
  const JsonView::Elements elements = array.elements();
  return std::vector<JsonView>(elements.begin(), elements.end());
}

// "vesk/mls/v1/<installation>/<user>/<id>": the credential a device carries.
inline std::string identity_label(std::string_view installation, std::string_view user, std::string_view id) {
  return std::string("vesk/mls/v1/") + std::string(installation) + "/" + std::string(user) + "/" + std::string(id);
}

// A company key: a recovery vault of `installation` and `account` with the
// vault id `id`, its two public keys, and a signer of recovery actions.
struct CompanyKey {
  std::string id;
  std::shared_ptr<vesk_crypto::client::RecoveryVault> vault;
  Bytes signing_public_key;
  Bytes encryption_public_key;

  // {"encryption_public_key", "id", "signing_public_key"}: one element of
  // the "keys" of "trust".
  JsonValue trusted_entry() const {
    JsonValue entry = JsonValue::empty_object();
    entry.set("id", JsonValue(id));
    entry.set("encryption_public_key", JsonValue(base64_text(encryption_public_key)));
    entry.set("signing_public_key", JsonValue(base64_text(signing_public_key)));
    return entry;
  }

  // The vault's signature of a recovery action text (the vault checks the
  // action's form first, so a malformed action aborts the test).
  Bytes sign(std::string_view action) const {
    return expect_ok(vault->sign_action(vesk_crypto::as_bytes(action)), "company key signs an action");
  }
};

inline CompanyKey make_company_key(std::string_view installation,
                                   std::string_view account = "00000000-0000-4000-8000-00000000c0de",
                                   std::string id = random_lowercase_uuid()) {
  const std::string label =
      "vesk/recovery/v1/" + std::string(installation) + "/" + std::string(account) + "/" + id;
  auto vault = std::make_shared<vesk_crypto::client::RecoveryVault>(expect_ok(
      vesk_crypto::client::RecoveryVault::create(id, vesk_crypto::to_bytes(vesk_crypto::as_bytes(label))),
      "create a company vault"));
  CompanyKey key;
  key.id = std::move(id);
  key.signing_public_key = expect_ok(vault->signing_identity(), "company signing identity").signing_key;
  key.encryption_public_key = expect_ok(vault->recipient(), "company recipient").public_key;
  key.vault = std::move(vault);
  return key;
}

// The "keys" array of a "trust" payload.
inline JsonValue trust_keys(const std::vector<CompanyKey>& keys) {
  JsonValue::Array array;
  for (const CompanyKey& key : keys) array.push_back(key.trusted_entry());
  return JsonValue(std::move(array));
}

// A device as another device's request names it.
struct EnrolledDevice {
  std::string id;
  std::string user;
  Bytes signing_public_key;     // the key its MLS leaves carry
  Bytes encryption_public_key;  // its recovery key, named by the approval
};

// A device with a fresh id and fresh keys (not backed by a database), for
// checks that need only a well-formed enrollment.
inline EnrolledDevice make_enrolled_device(std::string user = random_lowercase_uuid()) {
  EnrolledDevice device;
  device.id = random_lowercase_uuid();
  device.user = std::move(user);
  device.signing_public_key = expect_ok(vesk_crypto::ed25519::generate(), "device key pair").public_key;
  device.encryption_public_key = expect_ok(vesk_crypto::ed25519::generate(), "device key bytes").public_key;
  return device;
}

// The approval `approver` gives to `device`: an "approved" recovery action
// with all ten members, naming the device, its user, its keys and the
// installation, in the name of the approving key.
inline JsonValue approval_for(const CompanyKey& approver, std::string_view installation,
                              const EnrolledDevice& device, std::string request_id = random_lowercase_uuid()) {
  JsonValue approval = JsonValue::empty_object();
  approval.set("action", JsonValue("approved"));
  approval.set("custodian_key", JsonValue(approver.id));
  approval.set("device", JsonValue(device.id));
  approval.set("encryption_public_key", JsonValue(base64_text(device.encryption_public_key)));
  approval.set("expires_at", JsonValue("2099-01-01T00:00:00Z"));
  approval.set("installation", JsonValue(std::string(installation)));
  approval.set("reason", JsonValue("new device"));
  approval.set("request", JsonValue(std::move(request_id)));
  approval.set("signing_public_key", JsonValue(base64_text(device.signing_public_key)));
  approval.set("user", JsonValue(device.user));
  return approval;
}

// What an enrollment object carries besides the device's own members.
struct Enrollment {
  std::string request_id;     // the enrollment's "id"
  std::string approved_key;   // the id of the approving company key
  std::string approval_text;  // the exact bytes that were signed
  Bytes approval_signature;
};

// `approval` as compact text, signed by `approver`; the request id is the
// approval's "request".
inline Enrollment signed_enrollment(const CompanyKey& approver, const JsonValue& approval) {
  Enrollment enrollment;
  enrollment.approval_text = compact_text(approval);
  enrollment.request_id = std::string(read_json(enrollment.approval_text).view().member("request").string().value_or(""));
  enrollment.approved_key = approver.id;
  enrollment.approval_signature = approver.sign(enrollment.approval_text);
  return enrollment;
}

// One device entry: {"id", "user", "credential", "signing_public_key",
// "enrollment": {"id", "user", "device_id", "signing_public_key",
// "encryption_public_key", "approved_key", "statements": {"approved"},
// "approval_signature"}}.
inline JsonValue device_entry(std::string_view installation, const EnrolledDevice& device,
                              const Enrollment& enrollment) {
  JsonValue statements = JsonValue::empty_object();
  statements.set("approved", JsonValue(base64_text(enrollment.approval_text)));

  JsonValue proof = JsonValue::empty_object();
  proof.set("id", JsonValue(enrollment.request_id));
  proof.set("user", JsonValue(device.user));
  proof.set("device_id", JsonValue(device.id));
  proof.set("signing_public_key", JsonValue(base64_text(device.signing_public_key)));
  proof.set("encryption_public_key", JsonValue(base64_text(device.encryption_public_key)));
  proof.set("approved_key", JsonValue(enrollment.approved_key));
  proof.set("statements", std::move(statements));
  proof.set("approval_signature", JsonValue(base64_text(enrollment.approval_signature)));

  JsonValue entry = JsonValue::empty_object();
  entry.set("id", JsonValue(device.id));
  entry.set("user", JsonValue(device.user));
  entry.set("credential", JsonValue(base64_text(identity_label(installation, device.user, device.id))));
  entry.set("signing_public_key", JsonValue(base64_text(device.signing_public_key)));
  entry.set("enrollment", std::move(proof));
  return entry;
}

// The entry of a device correctly enrolled by `approver`.
inline JsonValue enrolled_entry(std::string_view installation, const EnrolledDevice& device,
                                const CompanyKey& approver) {
  return device_entry(installation, device, signed_enrollment(approver, approval_for(approver, installation, device)));
}

// A fresh directory under the system's temporary directory, removed with
// everything in it when released.
class MessagingRoot {
 public:
  MessagingRoot() {
    path_ = std::filesystem::temp_directory_path() / ("vesk-messaging-" + random_lowercase_uuid());
    std::filesystem::create_directories(path_);
  }
  ~MessagingRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  MessagingRoot(const MessagingRoot&) = delete;
  MessagingRoot& operator=(const MessagingRoot&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The RequestContext of (installation, account, id) under `root` with `key`.
inline vesk_crypto::host::RequestContext make_request_context(const std::filesystem::path& root,
                                                             std::string installation, std::string account,
                                                             std::string id, const vesk_crypto::Key32& key) {
  vesk_crypto::host::RequestContext context;
  context.base_path = vesk_crypto::host::account_path(root, vesk_crypto::host::file_stem(installation, account, id));
  context.installation = std::move(installation);
  context.account = std::move(account);
  context.id = std::move(id);
  context.storage_key = key;
  return context;
}

// One device of a root: fresh ids and storage key; `create_files` makes its
// vault and database files (as "openMessagingDevice" with create does).
class MessagingDevice {
 public:
  explicit MessagingDevice(const std::filesystem::path& root, std::string installation = random_lowercase_uuid(),
                           bool create_files = true)
      : root_(root),
        key_(expect_ok(vesk_crypto::client::new_storage_key(), "storage key")),
        context_(make_request_context(root, std::move(installation), random_lowercase_uuid(),
                                      random_lowercase_uuid(), key_)) {
    if (create_files) {
      expect_ok(vesk_crypto::host::open_vault(context_, true), "create the vault file");
      expect_ok(vesk_crypto::host::open_database(context_, true), "create the database file");
    }
  }

  const vesk_crypto::host::RequestContext& context() const { return context_; }
  const std::string& installation() const { return context_.installation; }
  const std::filesystem::path& root() const { return root_; }

  // The same device as seen by a request of another installation (its files
  // are sought under that installation's names).
  vesk_crypto::host::RequestContext context_for_installation(std::string installation) const {
    return make_request_context(root_, std::move(installation), context_.account, context_.id, key_);
  }

  // {"operation": operation} with the members of `members` (an object).
  static JsonValue payload(std::string_view operation, JsonValue members = JsonValue::empty_object()) {
    members.set("operation", JsonValue(std::string(operation)));
    return members;
  }

  // dispatch_messaging on this device with a whole payload.
  vesk_crypto::Result<ParsedJson> run(const JsonValue& payload) const {
    const ParsedJson request = as_read(payload);
    vesk_crypto::Result<JsonValue> value = vesk_crypto::host::dispatch_messaging(context_, request);
    if (!value.ok()) return VESK_PROPAGATE_ERROR(value.error());
    return as_read(*value);
  }
  // The same with {"operation": operation} added to `members`.
  vesk_crypto::Result<ParsedJson> call(std::string_view operation, JsonValue members = JsonValue::empty_object()) const {
    return run(payload(operation, std::move(members)));
  }

  // This device's own entry, enrolled by `approver`: its real signing key
  // (from the database) and vault recovery key.
  EnrolledDevice enrolled_self() const {
    auto database = expect_ok(vesk_crypto::host::open_database(context_, false), "open the database");
    auto vault = expect_ok(vesk_crypto::host::open_vault(context_, false), "open the vault");
    EnrolledDevice device;
    device.id = context_.id;
    device.user = context_.account;
    device.signing_public_key = expect_ok(database->identity(), "device identity").signing_key;
    device.encryption_public_key = expect_ok(vault.recipient(), "vault recipient").public_key;
    return device;
  }

  // The request line of a "messagingCommand" with `payload`, newline included.
  std::string request_line(const JsonValue& payload) const {
    JsonValue request = JsonValue::empty_object();
    request.set("installation", JsonValue(context_.installation));
    request.set("account", JsonValue(context_.account));
    request.set("id", JsonValue(context_.id));
    request.set("storage_key", JsonValue(base64_text(key_.view())));
    request.set("method", JsonValue("messagingCommand"));
    request.set("payload", payload);
    return compact_text(request) + "\n";
  }

 private:
  std::filesystem::path root_;
  vesk_crypto::Key32 key_;
  vesk_crypto::host::RequestContext context_;
};

// One reply of the built program: "ok" with the value that the result string
// holds as JSON text, or the name of the error whose message it carries.
struct MessagingReply {
  std::string outcome;
  ParsedJson value;
  std::string line;  // the reply line as written, without its newline
};

inline MessagingReply read_messaging_reply(std::string_view line) {
  MessagingReply reply{"unreadable reply", ParsedJson(), std::string(line)};
  auto parsed = vesk_crypto::json::parse_json(line);
  if (!parsed.ok() || !parsed->view().is_object() || parsed->view().member_count() != 1) return reply;
  if (parsed->view().has_member("result")) {
    reply.outcome = "result not JSON text in a string";
    const std::optional<std::string_view> result = parsed->view().member("result").string();
    if (!result) return reply;
    auto inner = vesk_crypto::json::parse_json(*result);
    if (!inner.ok()) return reply;
    reply.outcome = "ok";
    reply.value = std::move(*inner);
    return reply;
  }
  const std::optional<std::string_view> error = parsed->view().member("error").string();
  reply.outcome = "unknown error";
  for (auto code : {vesk_crypto::CryptoError::Invalid, vesk_crypto::CryptoError::Unverified,
                    vesk_crypto::CryptoError::Unavailable}) {
    if (error == vesk_crypto::host::error_message(code)) {
      reply.outcome = error_name(code);
    }
  }
  return reply;
}

// Runs the built program on `root` with the request lines and returns one
// reply per line read back (fewer when the program stopped early).
inline std::vector<MessagingReply> run_messaging_lines(const std::filesystem::path& root,
                                                       const std::vector<std::string>& lines) {
  std::string input;
  for (const std::string& line : lines) input += line;
  const ChildOutcome outcome = run_child(VESK_DESKTOP_CRYPTO_BINARY, {root.string()}, input);
  EXPECT_TRUE(outcome.exited && outcome.exit_status == 0);
  EXPECT_EQ(outcome.errors, "");
  std::vector<MessagingReply> replies;
  std::size_t start = 0;
  while (start < outcome.output.size()) {
    const std::size_t end = outcome.output.find('\n', start);
    if (end == std::string::npos) break;
    replies.push_back(read_messaging_reply(std::string_view(outcome.output).substr(start, end - start)));
    start = end + 1;
  }
  EXPECT_EQ(replies.size(), lines.size());
  return replies;
}

}  // namespace vesk_test
