// The template of fuzz_request_line: the fixed ids and keys that its seeds
// use too, the requests that build the template's state (two devices of two
// users, their vaults and databases, one conversation at epoch 2 and one
// front-end record) through the request step itself, and the facts about it
// that fuzz/request_line_seeds.py reads (build_template's value).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/base64.h"
#include "base/bytes.h"
#include "base/ed25519.h"
#include "base/result.h"
#include "base/secret.h"
#include "bin/desktop/request/field_readers.h"
#include "bin/desktop/request/reply.h"
#include "bin/desktop/loop/request_loop.h"
#include "fuzz_support.h"
#include "json/parsed.h"
#include "json/value.h"
#include "recovery/recovery_action.h"

namespace vesk_fuzz::request_template {

using vesk_crypto::ByteView;
using vesk_crypto::CryptoError;
using vesk_crypto::Result;
using vesk_crypto::SecretBytes;
using vesk_crypto::json::JsonValue;
using vesk_crypto::json::ParsedJson;

// The template device: its envelope members.
inline constexpr std::string_view kInstallation = "00000000-0000-4000-8000-000000000001";
inline constexpr std::string_view kAccount = "00000000-0000-4000-8000-000000000002";
inline constexpr std::string_view kDeviceId = "00000000-0000-4000-8000-000000000003";
inline constexpr std::string_view kStorageKey = "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA=";  // bytes 1..32

// The trusted company key: Ed25519 seed 32 x 0x11, X25519 private key 32 x 0x22.
inline constexpr std::string_view kCompanyKeyId = "00000000-0000-4000-8000-00000000c0de";
inline constexpr std::uint8_t kCompanySeedByte = 0x11;
inline constexpr std::string_view kCompanySigningKey = "0EqyMnQrtKs6E2i9RhXk5tAiSrcaAWuvhSCjMsl3hzc=";
inline constexpr std::string_view kCompanyEncryptionKey = "D6poTtKIZ7l/Smot7l34zpdOdrcBjj8iocTPJnhXDyA=";

// The template conversation, the client id of its bootstrap and the one
// front-end record.
inline constexpr std::string_view kConversation = "00000000-0000-4000-8000-0000000000c1";
inline constexpr std::string_view kBootstrapClientId = "00000000-0000-4000-8000-0000000000b1";
inline constexpr std::string_view kAppRecordKey = "draft";
// The conversation the peer bootstraps with a Welcome for the device.
inline constexpr std::string_view kPeerConversation = "00000000-0000-4000-8000-0000000000c3";
// A device of the same account without files in the template.
inline constexpr std::string_view kOtherDeviceId = "00000000-0000-4000-8000-000000000004";

inline JsonValue text(std::string_view value) { return JsonValue(std::string(value)); }

inline std::string compact(const JsonValue& value) {
  return std::string(vesk_crypto::text_of(vesk_crypto::json::compact_json(value)));
}

// A value as the front end reads it: its compact text, parsed.
inline ParsedJson read_back(const JsonValue& value) {
  Result<ParsedJson> parsed = vesk_crypto::json::parse_json(vesk_crypto::json::compact_json(value));
  FUZZ_CHECK(parsed.ok());
  return std::move(parsed).value();
}

// One device of the template root: its envelope members.
struct DeviceIds {
  std::string_view account;
  std::string_view id;
  std::string_view storage_key;
};

inline constexpr DeviceIds kSelf{kAccount, kDeviceId, kStorageKey};
// A second device of another user, a member of the template conversation.
inline constexpr DeviceIds kPeer{"00000000-0000-4000-8000-0000000000f4", "00000000-0000-4000-8000-0000000000f5",
                                 "ISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0A="};  // bytes 33..64

// A request of a template device, with further members added by the caller.
inline JsonValue envelope(std::string_view method, const DeviceIds& device = kSelf) {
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
inline vesk_crypto::host::ReplyValue serve_or_stop(const std::filesystem::path& root, const JsonValue& request,
                                                   const char* what) {
  const std::string line = compact(request) + "\n";
  Result<vesk_crypto::host::ReplyValue> outcome = vesk_crypto::host::handle_request(root, vesk_crypto::as_bytes(line));
  if (!outcome.ok()) {
    std::fprintf(stderr, "fuzz_request_line: template step \"%s\" failed\n", what);
    std::abort();
  }
  return std::move(outcome).value();
}

// A "messagingCommand" of a template device; its value parsed back from the
// result's JSON text.
inline ParsedJson messaging_or_stop(const std::filesystem::path& root, JsonValue payload, const char* what,
                                   const DeviceIds& device = kSelf) {
  JsonValue request = envelope("messagingCommand", device);
  request.set("payload", std::move(payload));
  // Read back from the reply line, as the front end reads it.
  const vesk_crypto::SecretBytes line = vesk_crypto::host::reply_line(serve_or_stop(root, request, what));
  Result<ParsedJson> reply = vesk_crypto::json::parse_json(vesk_crypto::view_of(line));
  FUZZ_CHECK(reply.ok());
  const std::optional<std::string_view> result = reply->view().member("result").string();
  FUZZ_CHECK(result.has_value());
  Result<ParsedJson> value = vesk_crypto::json::parse_json(*result);
  FUZZ_CHECK(value.ok());
  return std::move(value).value();
}

inline JsonValue operation(std::string_view name) {
  JsonValue payload = JsonValue::empty_object();
  payload.set("operation", text(name));
  return payload;
}

inline JsonValue company_trusted_entry() {
  JsonValue key = JsonValue::empty_object();
  key.set("id", text(kCompanyKeyId));
  key.set("encryption_public_key", text(kCompanyEncryptionKey));
  key.set("signing_public_key", text(kCompanySigningKey));
  return key;
}

inline std::string base64_of(std::string_view bytes) {
  return vesk_crypto::base64_encode(vesk_crypto::as_bytes(bytes));
}

// A template device as a devices list names it: its keys, enrolled by the
// company key (the approval is signed here with the company's seed).
struct Member {
  DeviceIds ids;
  JsonValue entry;
  std::string signing_key;
  std::string encryption_key;
};

inline JsonValue enrolled_entry(const DeviceIds& device, const std::string& signing_key,
                                const std::string& encryption_key, std::string_view request_id) {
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
inline Member make_member(const std::filesystem::path& root, const DeviceIds& device, std::string_view request_id) {
  JsonValue open = envelope("openMessagingDevice", device);
  open.set("create", JsonValue(true));
  const ParsedJson opened = read_back(serve_or_stop(root, open, "openMessagingDevice").value);
  Member member{device, JsonValue(), std::string(*opened.view().member("signing_public_key").string()),
                std::string(*opened.view().member("encryption_public_key").string())};
  member.entry = enrolled_entry(device, member.signing_key, member.encryption_key, request_id);

  JsonValue trust = operation("trust");
  JsonValue::Array keys;
  keys.push_back(company_trusted_entry());
  trust.set("keys", JsonValue(std::move(keys)));
  messaging_or_stop(root, std::move(trust), "trust", device);
  return member;
}

inline std::string sha256_hex_of_base64(vesk_crypto::json::JsonView base64_text) {
  if (!base64_text.is_string()) return vesk_crypto::host::sha256_hex(ByteView{});
  Result<vesk_crypto::Bytes> bytes = vesk_crypto::decode_public_base64(*base64_text.string(), vesk_crypto::kNoBase64Limit);
  FUZZ_CHECK(bytes.ok());
  return vesk_crypto::host::sha256_hex(*bytes);
}

// The roster digest of a statement: SHA-256 of the sorted ids as a compact array.
inline std::string roster_digest(const std::vector<const Member*>& members) {
  std::set<std::string> ids;
  for (const Member* member : members) ids.insert(std::string(member->ids.id));
  JsonValue::Array sorted;
  for (const std::string& id : ids) sorted.push_back(JsonValue(id));
  return vesk_crypto::host::sha256_hex(vesk_crypto::as_bytes(compact(JsonValue(std::move(sorted)))));
}

inline JsonValue devices_of(const std::vector<const Member*>& members) {
  JsonValue::Array devices;
  for (const Member* member : members) devices.push_back(member->entry);
  return JsonValue(std::move(devices));
}

// What a sender hands over (the output of "send" or "membership"), as the
// "receive" payload of the given sequence, with the statement the sender
// signed about it.
inline JsonValue delivery(const std::filesystem::path& root, const Member& sender,
                          const std::vector<const Member*>& members, std::string_view conversation,
                          std::string_view client_id, std::string_view kind, vesk_crypto::json::JsonView output,
                          std::uint64_t sequence) {
  const vesk_crypto::json::JsonView welcome = output.member("welcome");
  const vesk_crypto::json::JsonView recovery = output.member("recovery");
  JsonValue statement = JsonValue::empty_object();
  statement.set("installation", text(kInstallation));
  statement.set("conversation", text(conversation));
  statement.set("device", text(sender.ids.id));
  statement.set("client_id", text(client_id));
  statement.set("kind", text(kind));
  statement.set("epoch", JsonValue(output.member("epoch")));
  statement.set("roster", JsonValue(roster_digest(members)));
  statement.set("packages", JsonValue(JsonValue::Array{}));
  statement.set("attachments", JsonValue(JsonValue::Array{}));
  statement.set("ciphertext", JsonValue(sha256_hex_of_base64(output.member("ciphertext"))));
  statement.set("welcome", JsonValue(sha256_hex_of_base64(welcome)));
  statement.set("recovery", JsonValue(sha256_hex_of_base64(recovery)));
  const std::string statement_text = compact(statement);
  JsonValue sign = operation("sign");
  sign.set("statement", JsonValue(base64_of(statement_text)));
  const ParsedJson signature = messaging_or_stop(root, std::move(sign), "sign", sender.ids);

  JsonValue receive = operation("receive");
  receive.set("conversation", text(conversation));
  receive.set("devices", devices_of(members));
  receive.set("sender", sender.entry);
  receive.set("statement", JsonValue(base64_of(statement_text)));
  receive.set("ciphertext", JsonValue(output.member("ciphertext")));
  if (welcome.is_string()) receive.set("welcome", JsonValue(welcome));
  receive.set("signature", JsonValue(signature.view()));
  receive.set("kind", text(kind));
  receive.set("client_id", text(client_id));
  receive.set("sequence", JsonValue::unsigned_number(sequence));
  return receive;
}

// "membership" of `by` making the conversation's members `members`, adding
// those in `added` with a fresh key package of each; its delivery.
inline JsonValue change_members(const std::filesystem::path& root, const Member& by,
                                const std::vector<const Member*>& members, const std::vector<const Member*>& added,
                                std::string_view conversation, std::string_view client_id, std::uint64_t sequence) {
  JsonValue::Array packages;
  for (const Member* member : added) {
    JsonValue count = operation("packages");
    count.set("count", JsonValue::unsigned_number(1));
    const ParsedJson made = messaging_or_stop(root, std::move(count), "packages", member->ids);
    JsonValue package = JsonValue::empty_object();
    package.set("device", text(member->ids.id));
    package.set("ciphertext", JsonValue(*made.view().elements().begin()));
    packages.push_back(std::move(package));
  }
  JsonValue membership = operation("membership");
  membership.set("conversation", text(conversation));
  membership.set("devices", devices_of(members));
  membership.set("packages", JsonValue(std::move(packages)));
  membership.set("client_id", text(client_id));
  const ParsedJson prepared = messaging_or_stop(root, std::move(membership), "membership", by.ids);
  const std::string_view kind = prepared.view().member("bootstrap").boolean() == true ? "bootstrap" : "commit";
  return delivery(root, by, members, conversation, client_id, kind, prepared, sequence);
}

// The template: the device and a peer made with the company key trusted; the
// conversation bootstrapped by the device, the peer added by a commit that
// both took in; one front-end record. Returns what the seeds need to know of
// it: the device's keys and entry, the peer's entry, a message of the peer
// and a Welcome of the peer to a new conversation (both not taken in yet),
// the device's own last commit and an approval its vault signed.
inline JsonValue build_template(const std::filesystem::path& root) {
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
  const ParsedJson sent = messaging_or_stop(root, std::move(send), "send", kPeer);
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
  const JsonValue approval_signature = serve_or_stop(root, sign_action, "signRecoveryAction").value;
  const ParsedJson vault = read_back(serve_or_stop(root, envelope("openRecoveryVault"), "openRecoveryVault").value);

  JsonValue facts = JsonValue::empty_object();
  facts.set("signing_public_key", JsonValue(self.signing_key));
  facts.set("encryption_public_key", JsonValue(self.encryption_key));
  facts.set("vault_signing_public_key", JsonValue(vault.view().member("signing_public_key")));
  facts.set("self_entry", self.entry);
  facts.set("peer_entry", peer.entry);
  facts.set("own_commit_receive", add_peer);
  facts.set("peer_message_receive", peer_message);
  facts.set("peer_welcome_receive", peer_welcome);
  facts.set("custodian_approval", JsonValue(approval_text));
  facts.set("custodian_approval_signature", approval_signature);
  return facts;
}

}  // namespace vesk_fuzz::request_template
