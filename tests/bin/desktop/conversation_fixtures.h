// Conversation fixtures: whole conversations driven through the built
// vesk-desktop-crypto, one running program per test, as the front end drives
// it: devices made with "openMessagingDevice", the company key trusted with
// "trust", key packages, "membership", "send", delivery statements signed
// with "sign", "receive" and "import".
//
//   ConversationHost host;                    // root, running program, company key
//   Party a = host.add_party();               // a device of a new user, trusting the key
//   Party b = host.add_party(a.ids.account);  // a second device of a's user
//   Conversation talk = host.start({&a, &b}); // a bootstraps with b, both take it in
//   Delivery hello = host.send_message(talk, a, "hello");
//   auto got = host.receive(talk, b, hello);  // outcome "ok", value: base64 record
//
// The company key is a custodian's recovery vault made in-process
// (messaging_fixtures.h): it signs approvals and rewraps history the way the
// custodian's own program would. Every call checks nothing itself; tests
// compare outcomes ("ok", "Invalid", "Unverified", "Unavailable").
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/digest.h"
#include "child_process.h"
#include "host_fixtures.h"
#include "messaging_fixtures.h"

namespace vesk_test {

inline nlohmann::json to_nlohmann(const JsonValue& value) { return nlohmann::json::parse(compact_text(value)); }

inline std::string base64_of(std::string_view text) { return base64_text(text); }

inline std::string text_of_base64(const std::string& text) {
  const vesk_crypto::Result<vesk_crypto::SecretBytes> bytes =
      vesk_crypto::decode_secret_base64(text, vesk_crypto::kNoBase64Limit);
  if (!bytes.ok()) return "(not base64)";
  return std::string(vesk_crypto::text_of(*bytes));
}

inline std::string sha256_hex_of(std::string_view bytes) {
  return vesk_crypto::to_lower_hex(vesk_crypto::sha256(vesk_crypto::as_bytes(bytes)));
}

// The outcome of one "messagingCommand": "ok" and the operation's value (the
// result string parsed as JSON), or the error's name.
struct Outcome {
  std::string outcome;
  nlohmann::json value;
};

// One device of the root, with the entry other requests name it by.
struct Party {
  DeviceIds ids;
  EnrolledDevice enrolled;  // its real signing key and vault recovery key
  nlohmann::json entry;     // its device entry, enrolled by the host's company key
};

// A conversation and the devices its requests list.
struct Conversation {
  std::string id = random_uuid();
  nlohmann::json devices = nlohmann::json::array();
};

// One delivery as the front end relays it: what the sender produced and the
// statement it signed about it.
struct Delivery {
  std::string kind;
  std::string client_id;
  std::uint64_t epoch = 0;
  std::string ciphertext;                // base64
  std::optional<std::string> welcome;    // base64, absent when there is none
  std::string recovery;                  // base64 recovery envelope of a message
  nlohmann::json statement;              // the statement object that was signed
  std::string statement_text;            // its exact signed text
  std::string signature;                 // base64
  const Party* sender = nullptr;
};

// The roster digest a statement carries: SHA-256 hex of the compact JSON
// array of the listed ids, sorted.
inline std::string roster_digest_of(const nlohmann::json& devices) {
  std::vector<std::string> ids;
  for (const auto& entry : devices) ids.push_back(entry["id"].get<std::string>());
  std::sort(ids.begin(), ids.end());
  return sha256_hex_of(nlohmann::json(ids).dump());
}

class ConversationHost {
 public:
  ConversationHost()
      : installation_(random_uuid()),
        company_(make_company_key(installation_)),
        child_(std::make_unique<ChildProcess>(kHostBinary, std::vector<std::string>{root_.text()},
                                              refusals_.setup())) {}

  ~ConversationHost() {
    child_->close_input();
    const ChildOutcome end = child_->finish(std::chrono::seconds(60));
    EXPECT_TRUE(end.exited && end.exit_status == 0);
    EXPECT_EQ(end.errors, "");
  }

  const std::string& installation() const { return installation_; }
  const CompanyKey& company() const { return company_; }
  const TempRoot& root() const { return root_; }

  // Sends one request line and reads its reply.
  HostReply call(const nlohmann::json& request_line) {
    if (!child_->write_input(request_line.dump() + "\n")) return HostReply{"program gone", nullptr, ""};
    const std::optional<std::string> line = child_->read_output_line(std::chrono::seconds(60));
    if (!line) return HostReply{"no reply", nullptr, ""};
    std::string text = *line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    HostReply reply = parse_reply(text);
    refusals_.attach(reply, calls_++, refusals_.lines());
    return reply;
  }

  Outcome messaging(const DeviceIds& device, nlohmann::json payload) {
    nlohmann::json line = request(device, "messagingCommand");
    line["payload"] = std::move(payload);
    const HostReply reply = call(line);
    if (reply.outcome != "ok") return {reply.outcome, nullptr};
    if (!reply.result.is_string()) return {"result not a string", nullptr};
    return {"ok", nlohmann::json::parse(reply.result.get<std::string>())};
  }
  Outcome messaging(const Party& party, nlohmann::json payload) { return messaging(party.ids, std::move(payload)); }

  // A device of `account` (a new user when empty) with both files made and
  // the company key trusted.
  Party add_party(std::string account = "") {
    Party party;
    party.ids = DeviceIds{installation_, account.empty() ? random_uuid() : account, random_uuid(),
                          random_storage_key()};
    nlohmann::json open = request(party.ids, "openMessagingDevice");
    open["create"] = true;
    const HostReply opened = call(open);
    EXPECT_EQ(opened.outcome, "ok") << "openMessagingDevice";
    party.enrolled.id = party.ids.id;
    party.enrolled.user = party.ids.account;
    party.enrolled.signing_public_key = decoded(opened.result.value("signing_public_key", ""));
    party.enrolled.encryption_public_key = decoded(opened.result.value("encryption_public_key", ""));
    party.entry = to_nlohmann(enrolled_entry(installation_, party.enrolled, company_));
    EXPECT_EQ(trust(party, {company_}).outcome, "ok") << "trust";
    return party;
  }

  Outcome trust(const Party& party, const std::vector<CompanyKey>& keys) {
    return messaging(party, {{"operation", "trust"}, {"keys", trusted_keys(keys)}});
  }
  static nlohmann::json trusted_keys(const std::vector<CompanyKey>& keys) { return to_nlohmann(trust_keys(keys)); }

  std::string key_package(const Party& party) {
    const Outcome packages = messaging(party, {{"operation", "packages"}, {"count", 1}});
    EXPECT_EQ(packages.outcome, "ok") << "packages";
    return packages.outcome == "ok" ? packages.value[0].get<std::string>() : "";
  }

  // "membership" of `party` for the listed devices with the given packages
  // ({"device", "ciphertext"} objects).
  Outcome membership(const Party& party, const Conversation& talk, const std::string& client_id,
                     nlohmann::json packages = nlohmann::json::array()) {
    return messaging(party, {{"operation", "membership"},
                             {"conversation", talk.id},
                             {"devices", talk.devices},
                             {"packages", std::move(packages)},
                             {"client_id", client_id}});
  }

  // The statement `sender` signs about a delivery, with the listed devices'
  // roster digest; `adjust` may change any member before it is signed.
  Delivery sign_delivery(const Party& sender, const Conversation& talk, Delivery delivery,
                         const std::function<void(nlohmann::json&)>& adjust = {}) {
    delivery.sender = &sender;
    delivery.statement = {{"installation", installation_},
                          {"conversation", talk.id},
                          {"device", sender.ids.id},
                          {"client_id", delivery.client_id},
                          {"kind", delivery.kind},
                          {"epoch", delivery.epoch},
                          {"roster", roster_digest_of(talk.devices)},
                          {"packages", nlohmann::json::array()},
                          {"attachments", nlohmann::json::array()},
                          {"ciphertext", sha256_hex_of(text_of_base64(delivery.ciphertext))},
                          {"welcome", sha256_hex_of(delivery.welcome ? text_of_base64(*delivery.welcome) : "")},
                          {"recovery", sha256_hex_of(text_of_base64(delivery.recovery))}};
    if (adjust) adjust(delivery.statement);
    delivery.statement_text = delivery.statement.dump();
    const Outcome signed_statement =
        messaging(sender, {{"operation", "sign"}, {"statement", base64_of(delivery.statement_text)}});
    // A statement the sender refuses to sign still travels, with a signature
    // that cannot verify.
    delivery.signature = signed_statement.outcome == "ok" ? signed_statement.value.get<std::string>()
                                                          : base64_text(std::string(64, '\0'));
    return delivery;
  }

  // A membership change of `party` as its delivery (signed, not yet received).
  std::optional<Delivery> change_members(const Party& party, const Conversation& talk, const std::string& client_id,
                                         nlohmann::json packages = nlohmann::json::array()) {
    const Outcome prepared = membership(party, talk, client_id, std::move(packages));
    EXPECT_EQ(prepared.outcome, "ok") << "membership";
    if (prepared.outcome != "ok") return std::nullopt;
    Delivery delivery;
    delivery.kind = prepared.value["bootstrap"].get<bool>() ? "bootstrap" : "commit";
    delivery.client_id = client_id;
    delivery.epoch = prepared.value["epoch"].get<std::uint64_t>();
    delivery.ciphertext = prepared.value["ciphertext"].get<std::string>();
    if (prepared.value["welcome"].is_string()) delivery.welcome = prepared.value["welcome"].get<std::string>();
    return sign_delivery(party, talk, std::move(delivery));
  }

  nlohmann::json send_payload(const Conversation& talk, const std::string& client_id, const std::string& body) {
    return {{"operation", "send"},
            {"conversation", talk.id},
            {"devices", talk.devices},
            {"keys", trusted_keys({company_})},
            {"client_id", client_id},
            {"body", body}};
  }

  // "send" of `body` by `party` as its delivery; nullopt when the send failed.
  std::optional<Delivery> send_message(const Party& party, const Conversation& talk, const std::string& body,
                                       const std::string& client_id = random_uuid()) {
    const Outcome sent = messaging(party, send_payload(talk, client_id, body));
    EXPECT_EQ(sent.outcome, "ok") << "send";
    if (sent.outcome != "ok") return std::nullopt;
    Delivery delivery;
    delivery.kind = "message";
    delivery.client_id = client_id;
    delivery.epoch = sent.value["epoch"].get<std::uint64_t>();
    delivery.ciphertext = sent.value["ciphertext"].get<std::string>();
    delivery.recovery = sent.value["recovery"].get<std::string>();
    return sign_delivery(party, talk, std::move(delivery));
  }

  nlohmann::json receive_payload(const Conversation& talk, const Delivery& delivery, std::uint64_t sequence) {
    nlohmann::json payload = {{"operation", "receive"},
                              {"conversation", talk.id},
                              {"devices", talk.devices},
                              {"sender", delivery.sender->entry},
                              {"statement", base64_of(delivery.statement_text)},
                              {"ciphertext", delivery.ciphertext},
                              {"signature", delivery.signature},
                              {"kind", delivery.kind},
                              {"client_id", delivery.client_id},
                              {"sequence", sequence}};
    if (delivery.welcome) payload["welcome"] = *delivery.welcome;
    return payload;
  }

  Outcome receive(const Conversation& talk, const Party& receiver, const Delivery& delivery,
                  std::uint64_t sequence) {
    return messaging(receiver, receive_payload(talk, delivery, sequence));
  }

  // {"epoch", "cursor"} of a conversation on one device.
  nlohmann::json status(const Party& party, const Conversation& talk) {
    return messaging(party, {{"operation", "status"}, {"conversation", talk.id}}).value;
  }

  // The conversation of `parties`: the first bootstraps it with the others'
  // key packages, then every party takes the bootstrap in as sequence 1.
  Conversation start(const std::vector<const Party*>& parties) {
    Conversation talk;
    for (const Party* party : parties) talk.devices.push_back(party->entry);
    nlohmann::json packages = nlohmann::json::array();
    for (std::size_t i = 1; i < parties.size(); ++i) {
      packages.push_back({{"device", parties[i]->ids.id}, {"ciphertext", key_package(*parties[i])}});
    }
    const std::optional<Delivery> bootstrap = change_members(*parties[0], talk, random_uuid(), packages);
    if (!bootstrap) return talk;
    for (const Party* party : parties) EXPECT_EQ(receive(talk, *party, *bootstrap, 1).outcome, "ok") << "bootstrap";
    return talk;
  }

  // The history record of a message as the receiver got it.
  static nlohmann::json record_of(const Outcome& received) {
    if (received.outcome != "ok" || !received.value.is_string()) return nullptr;
    return nlohmann::json::parse(text_of_base64(received.value.get<std::string>()), nullptr, false);
  }

 private:
  static Bytes decoded(const std::string& text) {
    vesk_crypto::Result<Bytes> bytes = vesk_crypto::decode_public_base64(text, vesk_crypto::kNoBase64Limit);
    if (!bytes.ok()) ADD_FAILURE() << "not base64: " << text;
    return bytes.ok() ? *bytes : Bytes();
  }

  TempRoot root_;
  std::string installation_;
  CompanyKey company_;
  RefusalReportFile refusals_;  // before the child, which writes to it
  std::size_t calls_ = 0;
  std::unique_ptr<ChildProcess> child_;
};

}  // namespace vesk_test
