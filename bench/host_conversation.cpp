// bench_host_conversation: what "send" and "receive" cost through the request
// loop's handling of one line (parse, envelope, dispatch, reply text), next
// to DeviceDatabase::prepare_message and DeviceDatabase::receive alone on the
// same files in the same run. The difference is the host's share: opening
// the database and rebuilding the Device (every request does; the calls
// alone reuse one open database), verifying every listed device's enrollment
// (one Ed25519 check and one read of the trusted key list each), the roster
// digest, the statement checks and JSON. Printed for a group of 2 and one of
// 100 devices, as milliseconds per message and the ratio.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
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
#include "bin/desktop/device_files.h"
#include "bin/desktop/reply.h"
#include "bin/desktop/request_loop.h"
#include "client/local_seal.h"
#include "client/recovery_vault.h"
#include "device/device.h"
#include "json/value.h"

namespace {

using namespace vesk_crypto;
using namespace vesk_bench;
using json::JsonValue;

constexpr const char* kInstallation = "1b4e28ba-2fa1-41d2-883f-0016d3cca427";
constexpr const char* kCompanyAccount = "00000000-0000-4000-8000-00000000c0de";

std::string text_of_json(const JsonValue& value) { return std::string(text_of(json::compact_json(value))); }
std::string b64(ByteView bytes) { return base64_encode(bytes); }
std::string b64(std::string_view text) { return base64_encode(as_bytes(text)); }

Bytes unb64(const std::string& text) {
  SecretBytes bytes;
  if (!base64_decode_canonical(text, bytes)) fail("base64 in a reply");
  return to_public_copy(bytes);
}

std::string uuid(unsigned group, unsigned index) {
  char text[37];
  std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", group, index);
  return text;
}

JsonValue object(std::initializer_list<std::pair<const char*, JsonValue>> members) {
  JsonValue value = JsonValue::empty_object();
  for (const auto& [name, member] : members) value.set(name, member);
  return value;
}

struct Company {
  std::string id = uuid(0xc0, 1);
  std::unique_ptr<client::RecoveryVault> vault;
  JsonValue trusted;  // the element of "keys"
};

Company make_company() {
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
  std::string key_package;  // base64, for members added by the bootstrap
};

std::string label_of(const Member& member) {
  return std::string("vesk/mls/v1/") + kInstallation + "/" + member.account + "/" + member.id;
}

void enroll(Member& member, const Company& company) {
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

  JsonValue call(const Member& device, const char* method, JsonValue members) {
    members.set("installation", JsonValue(kInstallation));
    members.set("account", JsonValue(device.account));
    members.set("id", JsonValue(device.id));
    members.set("storage_key", JsonValue(device.storage_key));
    members.set("method", JsonValue(method));
    const std::string line = text_of_json(members) + "\n";
    Result<JsonValue> outcome = host::handle_request(root_, as_bytes(line));
    const SecretBytes reply = host::reply_line(outcome);
    if (!outcome.ok()) fail(method);
    return std::move(outcome).value();
  }

  // A messaging operation's value (the result string parsed back).
  JsonValue messaging(const Member& device, JsonValue payload) {
    const JsonValue text = call(device, "messagingCommand", object({{"payload", std::move(payload)}}));
    return check(json::parse_json(text.as_string()), "messaging result");
  }

  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

Member open_device(Loop& loop, const Company& company, unsigned index) {
  Member member;
  member.account = uuid(0xa0, index);
  member.id = uuid(0xd0, index);
  member.storage_key = b64(check(client::new_storage_key(), "storage key").view());
  const JsonValue opened = loop.call(member, "openMessagingDevice", object({{"create", JsonValue(true)}}));
  member.signing_key = unb64(opened.find("signing_public_key")->as_string());
  member.encryption_key = unb64(opened.find("encryption_public_key")->as_string());
  enroll(member, company);
  loop.messaging(member, object({{"operation", JsonValue("trust")},
                                 {"keys", JsonValue(JsonValue::Array{company.trusted})}}));
  return member;
}

// A member without files: only its key package takes part.
Member package_member(const Company& company, unsigned index) {
  Member member;
  member.account = uuid(0xa0, index);
  member.id = uuid(0xd0, index);
  Device device = check(Device::create(to_bytes(as_bytes(label_of(member)))), "member device");
  member.signing_key = device.identity().signing_key;
  member.encryption_key = check(ed25519::generate(), "member key").public_key;
  member.key_package = b64(check(device.key_package(), "key package"));
  enroll(member, company);
  return member;
}

std::string hex_digest(ByteView bytes) { return to_lower_hex(sha256(bytes)); }

std::string roster_digest(const std::vector<Member>& members) {
  std::vector<std::string> ids;
  for (const Member& member : members) ids.push_back(member.id);
  std::sort(ids.begin(), ids.end());
  JsonValue::Array array;
  for (const std::string& id : ids) array.emplace_back(id);
  return hex_digest(json::compact_json(JsonValue(std::move(array))));
}

struct Delivery {
  std::string kind;
  std::string client_id;
  std::uint64_t epoch = 0;
  Bytes ciphertext;
  Bytes welcome;
  std::string statement;
  std::string signature;
};

void sign(Loop& loop, const Member& sender, const std::string& conversation, const std::string& roster,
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
                           .as_string();
}

JsonValue devices_of(const std::vector<Member>& members) {
  JsonValue::Array devices;
  for (const Member& member : members) devices.push_back(member.entry);
  return JsonValue(std::move(devices));
}

JsonValue receive_payload(const std::string& conversation, const JsonValue& devices, const Member& sender,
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

std::unique_ptr<durable::DeviceDatabase> open_database_of(const std::filesystem::path& root, const Member& member) {
  host::RequestContext context;
  context.installation = kInstallation;
  context.account = member.account;
  context.id = member.id;
  context.base_path = host::account_path(root, host::file_stem(kInstallation, member.account, member.id));
  const Bytes key = unb64(member.storage_key);
  if (!Key32::from_view(key, context.storage_key)) fail("storage key");
  return check(host::open_database(context, false), "open database");
}

void run_group(unsigned size, int messages) {
  char root_template[] = "/tmp/vesk-bench-conversation-XXXXXX";
  const char* root_text = ::mkdtemp(root_template);
  if (root_text == nullptr) fail("mkdtemp");
  Loop loop(root_text);
  const Company company = make_company();

  std::vector<Member> members;
  members.push_back(open_device(loop, company, 1));  // the sender
  members.push_back(open_device(loop, company, 2));  // the receiver
  const std::string receiver_package =
      loop.messaging(members[1], object({{"operation", JsonValue("packages")}, {"count", JsonValue::unsigned_number(1)}}))
          .as_array()[0]
          .as_string();
  members[1].key_package = receiver_package;
  for (unsigned i = 3; i <= size; ++i) members.push_back(package_member(company, i));
  const Member& sender = members[0];
  const Member& receiver = members[1];
  const JsonValue devices = devices_of(members);
  const std::string roster = roster_digest(members);
  const std::string conversation = uuid(0xcc, size);

  // Bootstrap: the sender adds everyone else; sender and receiver take it in.
  JsonValue::Array packages;
  for (std::size_t i = 1; i < members.size(); ++i) {
    packages.push_back(object({{"device", JsonValue(members[i].id)}, {"ciphertext", JsonValue(members[i].key_package)}}));
  }
  const JsonValue prepared = loop.messaging(sender, object({{"operation", JsonValue("membership")},
                                                            {"conversation", JsonValue(conversation)},
                                                            {"devices", devices},
                                                            {"packages", JsonValue(std::move(packages))},
                                                            {"client_id", JsonValue("bootstrap")}}));
  Delivery bootstrap{"bootstrap", "bootstrap", prepared.find("epoch")->as_unsigned(),
                     unb64(prepared.find("ciphertext")->as_string()), unb64(prepared.find("welcome")->as_string()),
                     "", ""};
  sign(loop, sender, conversation, roster, bootstrap);
  loop.messaging(sender, receive_payload(conversation, devices, sender, bootstrap, 1));
  loop.messaging(receiver, receive_payload(conversation, devices, sender, bootstrap, 1));

  // "send" through the loop.
  std::vector<Delivery> sent;
  const auto send_start = Clock::now();
  for (int i = 0; i < messages; ++i) {
    const std::string client_id = uuid(0x5e, static_cast<unsigned>(i));
    const JsonValue value = loop.messaging(sender, object({{"operation", JsonValue("send")},
                                                           {"conversation", JsonValue(conversation)},
                                                           {"devices", devices},
                                                           {"keys", JsonValue(JsonValue::Array{company.trusted})},
                                                           {"client_id", JsonValue(client_id)},
                                                           {"body", JsonValue("a message of moderate length")}}));
    sent.push_back(Delivery{"message", client_id, value.find("epoch")->as_unsigned(),
                            unb64(value.find("ciphertext")->as_string()), Bytes(), "", ""});
  }
  const double send_ms = milliseconds_since(send_start) / messages;

  // DeviceDatabase::prepare_message alone on the sender's file.
  std::vector<IdentityPin> pins;
  for (const Member& member : members) pins.push_back(IdentityPin{to_bytes(as_bytes(label_of(member))), member.signing_key});
  std::vector<Delivery> prepared_alone;
  double prepare_ms = 0;
  {
    auto database = open_database_of(loop.root(), sender);
    const Bytes group_id = to_bytes(as_bytes(std::string("vesk/") + kInstallation + "/" + conversation));
    std::vector<std::string> audience;
    for (const Member& member : members) audience.push_back(member.account);
    std::sort(audience.begin(), audience.end());
    const Recipient recipient = check(company.vault->recipient(), "recipient");
    const auto start = Clock::now();
    for (int i = 0; i < messages; ++i) {
      const std::string client_id = uuid(0x5f, static_cast<unsigned>(i));
      const durable::PreparedMessage message = check(
          database->prepare_message(group_id, Context{kInstallation, conversation, client_id, 0}, audience,
                                    secret_copy(as_bytes("a message of moderate length")), {recipient}),
          "prepare_message");
      prepared_alone.push_back(Delivery{"message", client_id, message.epoch, message.ciphertext, Bytes(), "", ""});
    }
    prepare_ms = milliseconds_since(start) / messages;
  }

  for (Delivery& delivery : sent) sign(loop, sender, conversation, roster, delivery);

  // "receive" through the loop, in order after the bootstrap.
  std::uint64_t sequence = 1;
  const auto receive_start = Clock::now();
  for (const Delivery& delivery : sent) {
    loop.messaging(receiver, receive_payload(conversation, devices, sender, delivery, ++sequence));
  }
  const double receive_ms = milliseconds_since(receive_start) / messages;

  // DeviceDatabase::receive alone on the receiver's file, for the messages
  // prepared above.
  double database_receive_ms = 0;
  {
    auto database = open_database_of(loop.root(), receiver);
    const Bytes group_id = to_bytes(as_bytes(std::string("vesk/") + kInstallation + "/" + conversation));
    const IdentityPin sender_pin{to_bytes(as_bytes(label_of(sender))), sender.signing_key};
    const auto start = Clock::now();
    for (const Delivery& delivery : prepared_alone) {
      check(database->receive(group_id, delivery.client_id, ++sequence, delivery.ciphertext, pins,
                              Context{kInstallation, conversation, delivery.client_id, 0}, sender_pin,
                              receiver.account),
            "receive");
    }
    database_receive_ms = milliseconds_since(start) / messages;
  }

  std::printf("group of %3u devices, %d messages each way:\n", size, messages);
  std::printf("  send    through the loop %8.3f ms   prepare_message alone %8.3f ms   ratio %5.2f\n", send_ms,
              prepare_ms, send_ms / prepare_ms);
  std::printf("  receive through the loop %8.3f ms   receive alone         %8.3f ms   ratio %5.2f\n", receive_ms,
              database_receive_ms, receive_ms / database_receive_ms);
  std::filesystem::remove_all(root_text);
}

}  // namespace

int main() {
  run_group(2, 40);
  run_group(100, 20);
  return 0;
}
