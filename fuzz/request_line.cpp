// fuzz_request_line: one request line through the whole request step of
// vesk-desktop-crypto (parse, envelope, dispatch, every method and messaging
// operation, reply line), exactly as the request loop serves a line of
// standard input.
//
// Every input meets the same state, the template: the device every seed
// speaks for and a peer of another user, each with its vault and database and
// the company key trusted, one conversation of the two, one front-end record.
// Its files are kept in
// fuzz/fixtures/request_line/ (VESK_FUZZ_WRITE_TEMPLATE=1 makes them anew)
// so that the seeds, written by fuzz/request_line_seeds.py with the device's
// real keys and deliveries, reach the operations' deepest steps; they are
// written over the request root before each input. The fixed ids, storage
// key and company key below are the seeds' too.
//
// Checked for every input: one reply line is produced, it is one compact JSON
// object holding either "result" or one of the three error messages; a result
// is only given to a request whose envelope names a readable "id", a vault
// description carries that id as its "key_id", and a "messagingCommand"
// result is a string holding JSON text; nothing appears beside the request
// root in its private parent directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/base64.h"
#include "base/bytes.h"
#include "base/ed25519.h"
#include "base/result.h"
#include "base/secret.h"
#include "bin/desktop/field_readers.h"
#include "bin/desktop/reply.h"
#include "bin/desktop/request_loop.h"
#include "fuzz_support.h"
#include "json/value.h"
#include "recovery/recovery_action.h"

namespace {

using vesk_crypto::ByteView;
using vesk_crypto::CryptoError;
using vesk_crypto::Result;
using vesk_crypto::SecretBytes;
using vesk_crypto::json::JsonValue;

// The template device: its envelope members.
constexpr std::string_view kInstallation = "00000000-0000-4000-8000-000000000001";
constexpr std::string_view kAccount = "00000000-0000-4000-8000-000000000002";
constexpr std::string_view kDeviceId = "00000000-0000-4000-8000-000000000003";
constexpr std::string_view kStorageKey = "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA=";  // bytes 1..32

// The trusted company key: Ed25519 seed 32 x 0x11, X25519 private key 32 x 0x22.
constexpr std::string_view kCompanyKeyId = "00000000-0000-4000-8000-00000000c0de";
constexpr std::uint8_t kCompanySeedByte = 0x11;
constexpr std::string_view kCompanySigningKey = "0EqyMnQrtKs6E2i9RhXk5tAiSrcaAWuvhSCjMsl3hzc=";
constexpr std::string_view kCompanyEncryptionKey = "D6poTtKIZ7l/Smot7l34zpdOdrcBjj8iocTPJnhXDyA=";

// The template conversation, the client id of its bootstrap and the one
// front-end record.
constexpr std::string_view kConversation = "00000000-0000-4000-8000-0000000000c1";
constexpr std::string_view kBootstrapClientId = "00000000-0000-4000-8000-0000000000b1";
constexpr std::string_view kAppRecordKey = "draft";
// The conversation the peer bootstraps with a Welcome for the device.
constexpr std::string_view kPeerConversation = "00000000-0000-4000-8000-0000000000c3";
// A device of the same account without files in the template.
constexpr std::string_view kOtherDeviceId = "00000000-0000-4000-8000-000000000004";

struct TemplateFile {
  std::string name;
  std::string bytes;
  mode_t mode;
};

struct Sandbox {
  std::filesystem::path parent;     // private directory holding only the root
  std::filesystem::path root;       // the root every input is served on
  std::vector<TemplateFile> files;  // the template: written into the root before each input
};

Sandbox* g_sandbox = nullptr;

JsonValue text(std::string_view value) { return JsonValue(std::string(value)); }

std::string compact(const JsonValue& value) {
  return std::string(vesk_crypto::text_of(vesk_crypto::json::compact_json(value)));
}

// One device of the template root: its envelope members.
struct DeviceIds {
  std::string_view account;
  std::string_view id;
  std::string_view storage_key;
};

constexpr DeviceIds kSelf{kAccount, kDeviceId, kStorageKey};
// A second device of another user, a member of the template conversation.
constexpr DeviceIds kPeer{"00000000-0000-4000-8000-0000000000f4", "00000000-0000-4000-8000-0000000000f5",
                          "ISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0A="};  // bytes 33..64

// A request of a template device, with further members added by the caller.
JsonValue envelope(std::string_view method, const DeviceIds& device = kSelf) {
  JsonValue request = JsonValue::empty_object();
  request.set("installation", text(kInstallation));
  request.set("account", text(device.account));
  request.set("id", text(device.id));
  request.set("storage_key", text(device.storage_key));
  request.set("method", text(method));
  return request;
}

// One request served on `root` as the loop serves it; the template steps must
// all succeed, so any failure stops the process.
JsonValue serve_or_stop(const std::filesystem::path& root, const JsonValue& request, const char* what) {
  const std::string line = compact(request) + "\n";
  Result<JsonValue> outcome = vesk_crypto::host::handle_request(root, vesk_crypto::as_bytes(line));
  if (!outcome.ok()) {
    std::fprintf(stderr, "fuzz_request_line: template step \"%s\" failed\n", what);
    std::abort();
  }
  return std::move(outcome).value();
}

// A "messagingCommand" of a template device; its value parsed back from the
// result's JSON text.
JsonValue messaging_or_stop(const std::filesystem::path& root, JsonValue payload, const char* what,
                            const DeviceIds& device = kSelf) {
  JsonValue request = envelope("messagingCommand", device);
  request.set("payload", std::move(payload));
  const JsonValue result = serve_or_stop(root, request, what);
  FUZZ_CHECK(result.is_string());
  Result<JsonValue> value = vesk_crypto::json::parse_json(result.as_string());
  FUZZ_CHECK(value.ok());
  return std::move(value).value();
}

JsonValue operation(std::string_view name) {
  JsonValue payload = JsonValue::empty_object();
  payload.set("operation", text(name));
  return payload;
}

JsonValue company_trusted_entry() {
  JsonValue key = JsonValue::empty_object();
  key.set("id", text(kCompanyKeyId));
  key.set("encryption_public_key", text(kCompanyEncryptionKey));
  key.set("signing_public_key", text(kCompanySigningKey));
  return key;
}

std::string base64_of(std::string_view bytes) { return vesk_crypto::base64_encode(vesk_crypto::as_bytes(bytes)); }

// A template device as a devices list names it: its keys, enrolled by the
// company key (the approval is signed here with the company's seed).
struct Member {
  DeviceIds ids;
  JsonValue entry;
  std::string signing_key;
  std::string encryption_key;
};

JsonValue enrolled_entry(const DeviceIds& device, const std::string& signing_key, const std::string& encryption_key,
                         std::string_view request_id) {
  JsonValue approval = JsonValue::empty_object();
  approval.set("action", text("approved"));
  approval.set("custodian_key", text(kCompanyKeyId));
  approval.set("device", text(device.id));
  approval.set("encryption_public_key", JsonValue(encryption_key));
  approval.set("expires_at", text("2099-01-01T00:00:00Z"));
  approval.set("installation", text(kInstallation));
  approval.set("reason", text("new device"));
  approval.set("request", text(request_id));
  approval.set("signing_public_key", JsonValue(signing_key));
  approval.set("user", text(device.account));
  const std::string approval_text = compact(approval);

  const SecretBytes company_seed(32, kCompanySeedByte);
  Result<vesk_crypto::Bytes> signature =
      vesk_crypto::recovery::sign_recovery_action(company_seed, vesk_crypto::as_bytes(approval_text));
  FUZZ_CHECK(signature.ok());

  JsonValue statements = JsonValue::empty_object();
  statements.set("approved", JsonValue(base64_of(approval_text)));
  JsonValue enrollment = JsonValue::empty_object();
  enrollment.set("id", text(request_id));
  enrollment.set("user", text(device.account));
  enrollment.set("device_id", text(device.id));
  enrollment.set("signing_public_key", JsonValue(signing_key));
  enrollment.set("encryption_public_key", JsonValue(encryption_key));
  enrollment.set("approved_key", text(kCompanyKeyId));
  enrollment.set("statements", std::move(statements));
  enrollment.set("approval_signature", JsonValue(vesk_crypto::base64_encode(*signature)));

  JsonValue entry = JsonValue::empty_object();
  entry.set("id", text(device.id));
  entry.set("user", text(device.account));
  entry.set("credential", JsonValue(base64_of("vesk/mls/v1/" + std::string(kInstallation) + "/" +
                                              std::string(device.account) + "/" + std::string(device.id))));
  entry.set("signing_public_key", JsonValue(signing_key));
  entry.set("enrollment", std::move(enrollment));
  return entry;
}

// Makes the device's two files, trusts the company key and enrolls it.
Member make_member(const std::filesystem::path& root, const DeviceIds& device, std::string_view request_id) {
  JsonValue open = envelope("openMessagingDevice", device);
  open.set("create", JsonValue(true));
  const JsonValue opened = serve_or_stop(root, open, "openMessagingDevice");
  Member member{device, JsonValue(), opened.find("signing_public_key")->as_string(),
                opened.find("encryption_public_key")->as_string()};
  member.entry = enrolled_entry(device, member.signing_key, member.encryption_key, request_id);

  JsonValue trust = operation("trust");
  JsonValue::Array keys;
  keys.push_back(company_trusted_entry());
  trust.set("keys", JsonValue(std::move(keys)));
  messaging_or_stop(root, std::move(trust), "trust", device);
  return member;
}

std::string sha256_hex_of_base64(const JsonValue& base64_text) {
  SecretBytes bytes;
  if (base64_text.is_string()) FUZZ_CHECK(vesk_crypto::base64_decode_canonical(base64_text.as_string(), bytes));
  return vesk_crypto::host::sha256_hex(vesk_crypto::view_of(bytes));
}

// The roster digest of a statement: SHA-256 of the sorted ids as a compact array.
std::string roster_digest(const std::vector<const Member*>& members) {
  std::set<std::string> ids;
  for (const Member* member : members) ids.insert(std::string(member->ids.id));
  JsonValue::Array sorted;
  for (const std::string& id : ids) sorted.push_back(JsonValue(id));
  return vesk_crypto::host::sha256_hex(vesk_crypto::as_bytes(compact(JsonValue(std::move(sorted)))));
}

JsonValue devices_of(const std::vector<const Member*>& members) {
  JsonValue::Array devices;
  for (const Member* member : members) devices.push_back(member->entry);
  return JsonValue(std::move(devices));
}

// What a sender hands over (the output of "send" or "membership"), as the
// "receive" payload of the given sequence, with the statement the sender
// signed about it.
JsonValue delivery(const std::filesystem::path& root, const Member& sender, const std::vector<const Member*>& members,
                   std::string_view conversation, std::string_view client_id, std::string_view kind,
                   const JsonValue& output, std::uint64_t sequence) {
  const JsonValue* welcome = output.find("welcome");
  const JsonValue* recovery = output.find("recovery");
  JsonValue statement = JsonValue::empty_object();
  statement.set("installation", text(kInstallation));
  statement.set("conversation", text(conversation));
  statement.set("device", text(sender.ids.id));
  statement.set("client_id", text(client_id));
  statement.set("kind", text(kind));
  statement.set("epoch", *output.find("epoch"));
  statement.set("roster", JsonValue(roster_digest(members)));
  statement.set("packages", JsonValue(JsonValue::Array{}));
  statement.set("attachments", JsonValue(JsonValue::Array{}));
  statement.set("ciphertext", JsonValue(sha256_hex_of_base64(*output.find("ciphertext"))));
  statement.set("welcome", JsonValue(sha256_hex_of_base64(welcome != nullptr ? *welcome : JsonValue())));
  statement.set("recovery", JsonValue(sha256_hex_of_base64(recovery != nullptr ? *recovery : JsonValue())));
  const std::string statement_text = compact(statement);
  JsonValue sign = operation("sign");
  sign.set("statement", JsonValue(base64_of(statement_text)));
  const JsonValue signature = messaging_or_stop(root, std::move(sign), "sign", sender.ids);

  JsonValue receive = operation("receive");
  receive.set("conversation", text(conversation));
  receive.set("devices", devices_of(members));
  receive.set("sender", sender.entry);
  receive.set("statement", JsonValue(base64_of(statement_text)));
  receive.set("ciphertext", *output.find("ciphertext"));
  if (welcome != nullptr && welcome->is_string()) receive.set("welcome", *welcome);
  receive.set("signature", signature);
  receive.set("kind", text(kind));
  receive.set("client_id", text(client_id));
  receive.set("sequence", JsonValue::unsigned_number(sequence));
  return receive;
}

// "membership" of `by` making the conversation's members `members`, adding
// those in `added` with a fresh key package of each; its delivery.
JsonValue change_members(const std::filesystem::path& root, const Member& by, const std::vector<const Member*>& members,
                         const std::vector<const Member*>& added, std::string_view conversation,
                         std::string_view client_id, std::uint64_t sequence) {
  JsonValue::Array packages;
  for (const Member* member : added) {
    JsonValue count = operation("packages");
    count.set("count", JsonValue::unsigned_number(1));
    const JsonValue made = messaging_or_stop(root, std::move(count), "packages", member->ids);
    JsonValue package = JsonValue::empty_object();
    package.set("device", text(member->ids.id));
    package.set("ciphertext", made.as_array().front());
    packages.push_back(std::move(package));
  }
  JsonValue membership = operation("membership");
  membership.set("conversation", text(conversation));
  membership.set("devices", devices_of(members));
  membership.set("packages", JsonValue(std::move(packages)));
  membership.set("client_id", text(client_id));
  const JsonValue prepared = messaging_or_stop(root, std::move(membership), "membership", by.ids);
  const std::string_view kind = prepared.find("bootstrap")->as_bool() ? "bootstrap" : "commit";
  return delivery(root, by, members, conversation, client_id, kind, prepared, sequence);
}

// The template: the device and a peer made with the company key trusted; the
// conversation bootstrapped by the device, the peer added by a commit that
// both took in; one front-end record. Returns what the seeds need to know of
// it: the device's keys and entry, the peer's entry, a message of the peer
// and a Welcome of the peer to a new conversation (both not taken in yet),
// the device's own last commit and an approval its vault signed.
JsonValue build_template(const std::filesystem::path& root) {
  // The company key the seeds sign with must be the one trusted here.
  const SecretBytes company_seed(32, kCompanySeedByte);
  Result<vesk_crypto::ed25519::SigningKey> company =
      vesk_crypto::ed25519::SigningKey::from_seed(vesk_crypto::view_of(company_seed));
  FUZZ_CHECK(company.ok());
  FUZZ_CHECK(vesk_crypto::base64_encode(company->public_key()) == kCompanySigningKey);

  const Member self = make_member(root, kSelf, "00000000-0000-4000-8000-0000000000e1");
  const Member peer = make_member(root, kPeer, "00000000-0000-4000-8000-0000000000e2");

  const JsonValue bootstrap = change_members(root, self, {&self}, {}, kConversation, kBootstrapClientId, 1);
  messaging_or_stop(root, bootstrap, "receive the bootstrap");
  const JsonValue add_peer =
      change_members(root, self, {&self, &peer}, {&peer}, kConversation, "00000000-0000-4000-8000-0000000000b2", 2);
  messaging_or_stop(root, add_peer, "receive the commit");
  messaging_or_stop(root, add_peer, "join by the commit's Welcome", kPeer);

  // Handed over but not taken in: a message of the peer and the peer's
  // bootstrap of another conversation with a Welcome for the device.
  JsonValue send = operation("send");
  send.set("conversation", text(kConversation));
  send.set("devices", devices_of({&self, &peer}));
  JsonValue::Array keys;
  keys.push_back(company_trusted_entry());
  send.set("keys", JsonValue(std::move(keys)));
  send.set("client_id", text("00000000-0000-4000-8000-0000000000b3"));
  send.set("body", text("hello from the peer"));
  const JsonValue sent = messaging_or_stop(root, std::move(send), "send", kPeer);
  const JsonValue peer_message =
      delivery(root, peer, {&self, &peer}, kConversation, "00000000-0000-4000-8000-0000000000b3", "message", sent, 3);
  const JsonValue peer_welcome =
      change_members(root, peer, {&peer, &self}, {&self}, kPeerConversation, "00000000-0000-4000-8000-0000000000b4", 1);

  JsonValue write = operation("write");
  write.set("key", text(kAppRecordKey));
  write.set("value", JsonValue(base64_of("a draft kept by the front end")));
  messaging_or_stop(root, std::move(write), "write");

  // An approval in the name of this device's vault, as a custodian: signing
  // it changes no file.
  JsonValue approval = JsonValue::empty_object();
  approval.set("action", text("approved"));
  approval.set("custodian_key", text(kDeviceId));
  approval.set("device", text(kOtherDeviceId));
  approval.set("encryption_public_key", text(kCompanyEncryptionKey));
  approval.set("expires_at", text("2099-01-01T00:00:00Z"));
  approval.set("installation", text(kInstallation));
  approval.set("reason", text("lost phone"));
  approval.set("request", text("00000000-0000-4000-8000-0000000000e7"));
  approval.set("signing_public_key", text(kCompanySigningKey));
  approval.set("user", text(kAccount));
  const std::string approval_text = compact(approval);
  JsonValue sign_action = envelope("signRecoveryAction");
  sign_action.set("statement", JsonValue(base64_of(approval_text)));
  sign_action.set("expectedInit", approval);
  const JsonValue approval_signature = serve_or_stop(root, sign_action, "signRecoveryAction");
  const JsonValue vault = serve_or_stop(root, envelope("openRecoveryVault"), "openRecoveryVault");

  JsonValue facts = JsonValue::empty_object();
  facts.set("signing_public_key", JsonValue(self.signing_key));
  facts.set("encryption_public_key", JsonValue(self.encryption_key));
  facts.set("vault_signing_public_key", *vault.find("signing_public_key"));
  facts.set("self_entry", self.entry);
  facts.set("peer_entry", peer.entry);
  facts.set("own_commit_receive", add_peer);
  facts.set("peer_message_receive", peer_message);
  facts.set("peer_welcome_receive", peer_welcome);
  facts.set("custodian_approval", JsonValue(approval_text));
  facts.set("custodian_approval_signature", approval_signature);
  return facts;
}

std::set<std::string> entry_names(const std::filesystem::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Writes one file of the template; interrupted calls (libFuzzer's timer
// signal) are retried.
void write_file(const std::filesystem::path& path, const std::string& bytes, mode_t mode) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  FUZZ_CHECK(fd >= 0);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    FUZZ_CHECK(wrote > 0);
    done += static_cast<std::size_t>(wrote);
  }
  FUZZ_CHECK(::close(fd) == 0 || errno == EINTR);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  FUZZ_CHECK(in.good());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Puts the template back: whatever the last input made or changed goes.
void restore_root(const Sandbox& sandbox) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(sandbox.root)) {
    std::filesystem::remove_all(entry.path(), error);
    FUZZ_CHECK(!error);
  }
  for (const TemplateFile& file : sandbox.files) write_file(sandbox.root / file.name, file.bytes, file.mode);
}

// The template's files: each device's vault and database.
std::vector<std::string> template_file_names() {
  std::vector<std::string> names;
  for (const DeviceIds& device : {kSelf, kPeer}) {
    const std::string stem =
        std::string(kInstallation) + "." + std::string(device.account) + "." + std::string(device.id);
    names.push_back(stem + ".sealed");
    names.push_back(stem + ".sqlite");
  }
  return names;
}

const std::filesystem::path& fixture_directory() {
  static const std::filesystem::path directory = std::filesystem::path(VESK_FUZZ_FIXTURES_DIR) / "request_line";
  return directory;
}

Sandbox* make_sandbox() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vesk-fuzz-request-XXXXXX").string();
  FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
  auto* sandbox = new Sandbox{pattern, std::filesystem::path(pattern) / "root", {}};
  FUZZ_CHECK(std::filesystem::create_directory(sandbox->root));
  return sandbox;
}

// VESK_FUZZ_WRITE_TEMPLATE=1: builds the template, writes its files and
// device.json (what request_line_seeds.py reads) to fuzz/fixtures/request_line/
// and ends the process. Run it again only to replace the template; the seeds
// must then be written again too.
[[noreturn]] void write_template_fixtures(const Sandbox& sandbox) {
  const JsonValue facts = build_template(sandbox.root);
  std::filesystem::create_directories(fixture_directory());
  for (const std::string& name : template_file_names()) {
    std::filesystem::copy_file(sandbox.root / name, fixture_directory() / name,
                               std::filesystem::copy_options::overwrite_existing);
  }
  std::ofstream(fixture_directory() / "device.json", std::ios::binary | std::ios::trunc) << compact(facts) << "\n";
  std::fprintf(stderr, "fuzz_request_line: template written to %s\n", fixture_directory().c_str());
  std::error_code ignored;
  std::filesystem::remove_all(sandbox.parent, ignored);
  std::exit(0);
}

// The template's files as kept in the repository, so that the seeds' keys and
// deliveries match the state every input meets.
void load_template_fixtures(Sandbox& sandbox) {
  for (const std::string& name : template_file_names()) {
    const std::filesystem::path path = fixture_directory() / name;
    if (!std::filesystem::is_regular_file(path)) {
      std::fprintf(stderr, "fuzz_request_line: missing %s (make it with VESK_FUZZ_WRITE_TEMPLATE=1)\n", path.c_str());
      std::exit(1);
    }
    // Written as the host writes a device's files: readable by the owner only.
    sandbox.files.push_back(TemplateFile{path.filename().string(), read_file(path), 0600});
  }
  // A template the code no longer opens would leave every seed shallow.
  restore_root(sandbox);
  JsonValue status = operation("status");
  status.set("conversation", text(kConversation));
  const JsonValue value = messaging_or_stop(sandbox.root, std::move(status), "status of the template");
  const JsonValue* epoch = value.find("epoch");
  FUZZ_CHECK(epoch != nullptr && epoch->is_unsigned() && epoch->as_unsigned() == 2);
}

void remove_sandbox() {
  if (g_sandbox == nullptr) return;
  std::error_code ignored;
  std::filesystem::remove_all(g_sandbox->parent, ignored);
  delete g_sandbox;
  g_sandbox = nullptr;
}

bool is_error_message(const JsonValue& message) {
  if (!message.is_string()) return false;
  for (const CryptoError error : {CryptoError::Invalid, CryptoError::Unverified, CryptoError::Unavailable}) {
    if (message.as_string() == vesk_crypto::host::error_message(error)) return true;
  }
  return false;
}

// The request's "id" when the line is one JSON object whose "id" is a string.
const JsonValue* readable_id(const Result<JsonValue>& request) {
  if (!request.ok() || !request->is_object()) return nullptr;
  const JsonValue* id = request->find("id");
  return id != nullptr && id->is_string() ? id : nullptr;
}

void check_reply(ByteView line, ByteView reply) {
  // Exactly one line: a newline at the end and nowhere else.
  FUZZ_CHECK(!reply.empty() && reply.back() == '\n');
  for (std::size_t i = 0; i + 1 < reply.size(); ++i) FUZZ_CHECK(reply[i] != '\n');

  Result<JsonValue> parsed = vesk_crypto::json::parse_json(reply.first(reply.size() - 1));
  FUZZ_CHECK(parsed.ok());
  FUZZ_CHECK(parsed->is_object() && parsed->as_object().size() == 1);
  // Written compactly: writing it again gives the same bytes.
  FUZZ_CHECK(compact(*parsed) + "\n" == std::string_view(reinterpret_cast<const char*>(reply.data()), reply.size()));

  if (const JsonValue* error = parsed->find("error")) {
    FUZZ_CHECK(is_error_message(*error));
    return;
  }
  const JsonValue* result = parsed->find("result");
  FUZZ_CHECK(result != nullptr);

  // A result answers only a request whose envelope was readable.
  const Result<JsonValue> request = vesk_crypto::json::parse_json(line);
  const JsonValue* id = readable_id(request);
  FUZZ_CHECK(id != nullptr && vesk_crypto::host::is_lowercase_uuid(id->as_string()));
  if (result->is_object()) {
    if (const JsonValue* key_id = result->find("key_id"))
      FUZZ_CHECK(key_id->is_string() && key_id->as_string() == id->as_string());
  }
  const JsonValue* method = request->find("method");
  if (method != nullptr && method->is_string() && method->as_string() == "messagingCommand") {
    FUZZ_CHECK(result->is_string());
    FUZZ_CHECK(vesk_crypto::json::parse_json(result->as_string()).ok());
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  g_sandbox = make_sandbox();
  if (std::getenv("VESK_FUZZ_WRITE_TEMPLATE") != nullptr) write_template_fixtures(*g_sandbox);
  load_template_fixtures(*g_sandbox);
  std::atexit(remove_sandbox);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The loop hands a line with its newline and never one over the limit.
  SecretBytes line(data, data + size);
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  if (line.size() > vesk_crypto::host::kMaxRequestLine) return 0;

  restore_root(*g_sandbox);
  const SecretBytes reply =
      vesk_crypto::host::reply_line(vesk_crypto::host::handle_request(g_sandbox->root, vesk_crypto::view_of(line)));
  check_reply(vesk_crypto::view_of(line), vesk_crypto::view_of(reply));
  // For looking at how far the seeds get: VESK_FUZZ_SHOW_REPLIES=1 prints every reply.
  static const bool show_replies = std::getenv("VESK_FUZZ_SHOW_REPLIES") != nullptr;
  if (show_replies) {
    std::fprintf(stderr, "reply: %.*s", static_cast<int>(reply.size()), vesk_crypto::text_of(reply).data());
  }

  // Nothing written beside the root.
  FUZZ_CHECK(entry_names(g_sandbox->parent) == (std::set<std::string>{"root"}));
  return 0;
}
