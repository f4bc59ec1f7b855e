// host_fixture.h: devices, enrollments and deliveries as the front end makes
// them, for the benchmarks that drive the request loop in-process
// (bench_host_conversation). A company whose vault approves every device; a
// Member is a device as requests name it (ids, keys, its enrolled entry),
// with files when it was opened through the loop, or only a device that
// makes key packages when it just takes part in groups; a Loop runs one
// request line through the loop's handling, reply text included.
#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/base64.h"
#include "base/digest.h"
#include "base/ed25519.h"
#include "bench_support.h"
#include "bin/desktop/vault/device_files.h"
#include "bin/desktop/request/reply.h"
#include "bin/desktop/loop/request_loop.h"
#include "client/local_seal.h"
#include "client/recovery_vault.h"
#include "device/device.h"
#include "json/parsed.h"
#include "json/value.h"

namespace vesk_bench::host_fixture {

using namespace vesk_crypto;
using json::JsonValue;
using json::JsonView;

inline constexpr const char* kInstallation = "1b4e28ba-2fa1-41d2-883f-0016d3cca427";
inline constexpr const char* kCompanyAccount = "00000000-0000-4000-8000-00000000c0de";

inline std::string text_of_json(const JsonValue& value) { return std::string(text_of(json::compact_json(value))); }
// A value as the front end reads it: its compact text, parsed.
inline json::ParsedJson read_back(const JsonValue& value) {
  return check(json::parse_json(json::compact_json(value)), "a value read back");
}
inline std::string b64(ByteView bytes) { return base64_encode(bytes); }
inline std::string b64(std::string_view text) { return base64_encode(as_bytes(text)); }

inline Bytes unb64(const std::string& text) { return check(decode_public_base64(text, kNoBase64Limit), "base64 in a reply"); }

// A lowercase UUID made of two numbers.
inline std::string uuid(unsigned group, unsigned index) {
  char text[37];
  std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", group, index);
  return text;
}

inline JsonValue object(std::initializer_list<std::pair<const char*, JsonValue>> members) {
  JsonValue value = JsonValue::empty_object();
  for (const auto& [name, member] : members) value.set(name, member);
  return value;
}

struct Company {
  std::string id = uuid(0xc0, 1);
  std::unique_ptr<client::RecoveryVault> vault;
  JsonValue trusted;  // the element of "keys"
};

inline Company make_company() {
  Company company;
  const std::string label = std::string("vesk/recovery/v1/") + kInstallation + "/" + kCompanyAccount + "/" + company.id;
  company.vault = std::make_unique<client::RecoveryVault>(
      check(client::RecoveryVault::create(company.id, to_bytes(as_bytes(label))), "company vault"));
  company.trusted = object({{"id", JsonValue(company.id)},
                            {"encryption_public_key", JsonValue(b64(check(company.vault->recipient(), "recipient").public_key))},
                            {"signing_public_key",
                             JsonValue(b64(check(company.vault->signing_identity(), "signing identity").signing_key))}});
  return company;
}

// A device as requests name it: ids, keys and its enrolled entry.
struct Member {
  std::string account;
  std::string id;
  std::string storage_key;  // base64; empty for members without files
  Bytes signing_key;
  Bytes encryption_key;
  JsonValue entry;
  std::shared_ptr<Device> packages;  // members without files: makes their key packages
};

inline std::string label_of(const Member& member) {
  return std::string("vesk/mls/v1/") + kInstallation + "/" + member.account + "/" + member.id;
}

inline void enroll(Member& member, const Company& company) {
  const std::string request_id = uuid(0xe0, static_cast<unsigned>(std::hash<std::string>{}(member.id) & 0xffffff));
  const JsonValue approval = object({{"action", JsonValue("approved")},
                                     {"custodian_key", JsonValue(company.id)},
                                     {"device", JsonValue(member.id)},
                                     {"encryption_public_key", JsonValue(b64(member.encryption_key))},
                                     {"expires_at", JsonValue("2099-01-01T00:00:00Z")},
                                     {"installation", JsonValue(kInstallation)},
                                     {"reason", JsonValue("benchmark")},
                                     {"request", JsonValue(request_id)},
                                     {"signing_public_key", JsonValue(b64(member.signing_key))},
                                     {"user", JsonValue(member.account)}});
  const std::string approval_text = text_of_json(approval);
  const Bytes signature = check(company.vault->sign_action(as_bytes(approval_text)), "sign approval");
  const JsonValue enrollment =
      object({{"id", JsonValue(request_id)},
              {"user", JsonValue(member.account)},
              {"device_id", JsonValue(member.id)},
              {"signing_public_key", JsonValue(b64(member.signing_key))},
              {"encryption_public_key", JsonValue(b64(member.encryption_key))},
              {"approved_key", JsonValue(company.id)},
              {"statements", object({{"approved", JsonValue(b64(approval_text))}})},
              {"approval_signature", JsonValue(b64(signature))}});
  member.entry = object({{"id", JsonValue(member.id)},
                         {"user", JsonValue(member.account)},
                         {"credential", JsonValue(b64(label_of(member)))},
                         {"signing_public_key", JsonValue(b64(member.signing_key))},
                         {"enrollment", enrollment}});
}

// The request loop's handling of one line, reply text included.
class Loop {
 public:
  explicit Loop(std::filesystem::path root) : root_(std::move(root)) {}

  // The request line of `method` for `device`, with `members` besides the
  // envelope's.
  static std::string line(const Member& device, const char* method, JsonValue members) {
    members.set("installation", JsonValue(kInstallation));
    members.set("account", JsonValue(device.account));
    members.set("id", JsonValue(device.id));
    members.set("storage_key", JsonValue(device.storage_key));
    members.set("method", JsonValue(method));
    return text_of_json(members) + "\n";
  }
  static std::string messaging_line(const Member& device, JsonValue payload) {
    return line(device, "messagingCommand", object({{"payload", std::move(payload)}}));
  }

  // What the loop does with one line: handle it and write the reply text.
  // The request's value, or nothing when it failed.
  std::optional<JsonValue> run(const std::string& line) const {
    Result<host::ReplyValue> outcome = host::handle_request(root_, as_bytes(line));
    const SecretBytes reply = host::reply_line(outcome);
    if (!outcome.ok()) return std::nullopt;
    return std::move(outcome).value().value;
  }

  json::ParsedJson call(const Member& device, const char* method, JsonValue members) {
    std::optional<JsonValue> value = run(line(device, method, std::move(members)));
    if (!value) fail(method);
    return read_back(*value);
  }

  // A messaging operation's value (the reply line carries it as text).
  static json::ParsedJson messaging_value(const std::optional<JsonValue>& result) {
    if (!result) fail("messagingCommand");
    return read_back(*result);
  }
  json::ParsedJson messaging(const Member& device, JsonValue payload) {
    return messaging_value(run(messaging_line(device, std::move(payload))));
  }

  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

// A fresh root directory under the system's temporary directory, removed
// with everything in it when the value goes.
class TemporaryRoot {
 public:
  explicit TemporaryRoot(const char* name) {
    std::string path = (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    if (::mkdtemp(path.data()) == nullptr) fail("mkdtemp");
    path_ = path;
  }
  ~TemporaryRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TemporaryRoot(const TemporaryRoot&) = delete;
  TemporaryRoot& operator=(const TemporaryRoot&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A device with files, opened through the loop, that trusts the company.
inline Member open_device(Loop& loop, const Company& company, unsigned index) {
  Member member;
  member.account = uuid(0xa0, index);
  member.id = uuid(0xd0, index);
  member.storage_key = b64(check(client::new_storage_key(), "storage key").view());
  const json::ParsedJson opened = loop.call(member, "openMessagingDevice", object({{"create", JsonValue(true)}}));
  member.signing_key = unb64(std::string(*opened.view().member("signing_public_key").string()));
  member.encryption_key = unb64(std::string(*opened.view().member("encryption_public_key").string()));
  enroll(member, company);
  loop.messaging(member, object({{"operation", JsonValue("trust")},
                                 {"keys", JsonValue(JsonValue::Array{company.trusted})}}));
  return member;
}

// A member without files: only its key packages take part.
inline Member package_member(const Company& company, unsigned index) {
  Member member;
  member.account = uuid(0xa0, index);
  member.id = uuid(0xd0, index);
  member.packages = std::make_shared<Device>(check(Device::create(to_bytes(as_bytes(label_of(member)))), "member device"));
  member.signing_key = member.packages->identity().signing_key;
  member.encryption_key = check(ed25519::generate(), "member key").public_key;
  enroll(member, company);
  return member;
}

// `count` fresh key packages of a member: from its device when it has no
// files, else through the loop's "packages" operation.
inline std::vector<std::string> key_packages(Loop& loop, const Member& member, unsigned count) {
  std::vector<std::string> packages;
  if (member.packages) {
    for (unsigned i = 0; i < count; ++i) packages.push_back(b64(check(member.packages->key_package(), "key package")));
    return packages;
  }
  while (packages.size() < count) {
    const unsigned batch = std::min(count - static_cast<unsigned>(packages.size()), 50u);
    const json::ParsedJson made = loop.messaging(
        member, object({{"operation", JsonValue("packages")}, {"count", JsonValue::unsigned_number(batch)}}));
    for (const JsonView package : made.view().elements()) packages.push_back(std::string(*package.string()));
  }
  return packages;
}

inline std::string hex_digest(ByteView bytes) { return to_lower_hex(sha256(bytes)); }

inline std::string roster_digest(const std::vector<Member>& members) {
  std::vector<std::string> ids;
  for (const Member& member : members) ids.push_back(member.id);
  std::sort(ids.begin(), ids.end());
  JsonValue::Array array;
  for (const std::string& id : ids) array.emplace_back(id);
  return hex_digest(json::compact_json(JsonValue(std::move(array))));
}

inline JsonValue devices_of(const std::vector<Member>& members) {
  JsonValue::Array devices;
  for (const Member& member : members) devices.push_back(member.entry);
  return JsonValue(std::move(devices));
}

// One delivery of a conversation, with the statement its sender signed.
struct Delivery {
  std::string kind;
  std::string client_id;
  std::uint64_t epoch = 0;
  Bytes ciphertext;
  Bytes welcome;
  std::string statement;
  std::string signature;
};

inline void sign(Loop& loop, const Member& sender, const std::string& conversation, const std::string& roster,
                 Delivery& delivery) {
  const JsonValue statement = object({{"installation", JsonValue(kInstallation)},
                                      {"conversation", JsonValue(conversation)},
                                      {"device", JsonValue(sender.id)},
                                      {"client_id", JsonValue(delivery.client_id)},
                                      {"kind", JsonValue(delivery.kind)},
                                      {"epoch", JsonValue::unsigned_number(delivery.epoch)},
                                      {"roster", JsonValue(roster)},
                                      {"packages", JsonValue::empty_array()},
                                      {"attachments", JsonValue::empty_array()},
                                      {"ciphertext", JsonValue(hex_digest(delivery.ciphertext))},
                                      {"welcome", JsonValue(hex_digest(delivery.welcome))},
                                      {"recovery", JsonValue("")}});
  delivery.statement = text_of_json(statement);
  delivery.signature = loop.messaging(sender, object({{"operation", JsonValue("sign")},
                                                      {"statement", JsonValue(b64(delivery.statement))}}))
                           .view()
                           .string()
                           .value_or("");
}

inline JsonValue receive_payload(const std::string& conversation, const JsonValue& devices, const Member& sender,
                                 const Delivery& delivery, std::uint64_t sequence) {
  JsonValue payload = object({{"operation", JsonValue("receive")},
                              {"conversation", JsonValue(conversation)},
                              {"devices", devices},
                              {"sender", sender.entry},
                              {"statement", JsonValue(b64(delivery.statement))},
                              {"ciphertext", JsonValue(b64(delivery.ciphertext))},
                              {"signature", JsonValue(delivery.signature)},
                              {"kind", JsonValue(delivery.kind)},
                              {"client_id", JsonValue(delivery.client_id)},
                              {"sequence", JsonValue::unsigned_number(sequence)}});
  if (!delivery.welcome.empty()) payload.set("welcome", JsonValue(b64(delivery.welcome)));
  return payload;
}

inline JsonValue send_payload(const std::string& conversation, const JsonValue& devices, const Company& company,
                              const std::string& client_id) {
  return object({{"operation", JsonValue("send")},
                 {"conversation", JsonValue(conversation)},
                 {"devices", devices},
                 {"keys", JsonValue(JsonValue::Array{company.trusted})},
                 {"client_id", JsonValue(client_id)},
                 {"body", JsonValue("a message of moderate length")}});
}

// One conversation: its members (the first is the one that started it), the
// devices list, the roster digest, and the sequence number of its last
// delivery.
struct Conversation {
  std::string id;
  std::vector<Member> members;
  JsonValue devices;
  std::string roster;
  std::uint64_t sequence = 0;
};

// Starts a conversation: members[0] adds everyone else with the given key
// packages (one per other member, in order); it takes in its own bootstrap,
// and so does every other member with files.
inline Conversation start_conversation(Loop& loop, std::string id, std::vector<Member> members,
                                       const std::vector<std::string>& packages) {
  Conversation conversation{std::move(id), std::move(members), JsonValue(), "", 0};
  conversation.devices = devices_of(conversation.members);
  conversation.roster = roster_digest(conversation.members);
  const Member& starter = conversation.members[0];
  JsonValue::Array listed;
  for (std::size_t i = 1; i < conversation.members.size(); ++i) {
    listed.push_back(
        object({{"device", JsonValue(conversation.members[i].id)}, {"ciphertext", JsonValue(packages[i - 1])}}));
  }
  const json::ParsedJson prepared = loop.messaging(starter, object({{"operation", JsonValue("membership")},
                                                             {"conversation", JsonValue(conversation.id)},
                                                             {"devices", conversation.devices},
                                                             {"packages", JsonValue(std::move(listed))},
                                                             {"client_id", JsonValue("bootstrap")}}));
  Delivery bootstrap{"bootstrap", "bootstrap", *prepared.view().member("epoch").unsigned_integer(),
                     unb64(std::string(*prepared.view().member("ciphertext").string())), unb64(std::string(*prepared.view().member("welcome").string())),
                     "", ""};
  sign(loop, starter, conversation.id, conversation.roster, bootstrap);
  conversation.sequence = 1;
  for (const Member& member : conversation.members) {
    if (member.storage_key.empty()) continue;
    loop.messaging(member, receive_payload(conversation.id, conversation.devices, starter, bootstrap, 1));
  }
  return conversation;
}

inline std::unique_ptr<durable::DeviceDatabase> open_database_of(const std::filesystem::path& root,
                                                                 const Member& member) {
  host::RequestContext context;
  context.installation = kInstallation;
  context.account = member.account;
  context.id = member.id;
  context.base_path = host::account_path(root, host::file_stem(kInstallation, member.account, member.id));
  const Bytes key = unb64(member.storage_key);
  if (!Key32::from_view(key, context.storage_key)) fail("storage key");
  return check(host::open_database(context, false), "open database");
}

// The path of a member's database file.
inline std::filesystem::path database_path(const std::filesystem::path& root, const Member& member) {
  return host::account_path(root, host::file_stem(kInstallation, member.account, member.id)).string() + ".sqlite";
}

}  // namespace vesk_bench::host_fixture
