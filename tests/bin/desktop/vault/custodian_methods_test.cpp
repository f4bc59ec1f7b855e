// "signCustodianEnrollment", "signRecoveryAction" and "rewrapHistory" through
// the built program, where the order of checks decides the code; the
// signatures and the rewrapped envelope are checked with the core's own
// verification. check_expected_init in-process.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/base64.h"
#include "base/digest.h"
#include "base/ed25519.h"
#include "bin/desktop/vault/expected_init.h"
#include "bin/desktop/host_fixtures.h"
#include "json/parsed.h"
#include "records/identity_pin.h"
#include "recovery/envelope_encrypt.h"
#include "recovery/history_signing.h"
#include "recovery/recovery_action.h"
#include "recovery/recovery_key.h"
#include "recovery/recovery_transfer.h"

namespace vesk_test {
namespace {

using namespace vesk_crypto;

// Standard padded base64 of raw bytes or of a string's bytes, as request members carry them.
std::string b64(ByteView bytes) { return base64_encode(bytes); }
std::string b64(const std::string& text) { return base64_encode(as_bytes(text)); }

Bytes unb64(const std::string& text) {
  // No size limit. A malformed text fails the current test and yields empty bytes, so the caller
  // goes on and its own check fails.
  Result<Bytes> bytes = decode_public_base64(text, kNoBase64Limit);
  EXPECT_TRUE(bytes.ok()) << text;
  return bytes.ok() ? *bytes : Bytes();
}

Bytes text_bytes(const std::string& text) { return to_bytes(as_bytes(text)); }

std::string vault_label(const DeviceIds& device) {
  // The label is "vesk/recovery/v1/" followed by installation, account and device id joined by
  // slashes. vault_signer pins it as the credential next to the vault's signing key.
  return "vesk/recovery/v1/" + device.installation + "/" + device.account + "/" + device.id;
}

// The vault's signing identity as its description reports it.
IdentityPin vault_signer(const DeviceIds& device, const nlohmann::json& description) {
  return IdentityPin{text_bytes(vault_label(device)), unb64(description["signing_public_key"])};
}

// A recovery action about `subject` (its user and device) with the given keys.
nlohmann::json recovery_action(const DeviceIds& subject, const std::string& kind, const nlohmann::json& custodian_key,
                               const std::string& encryption_key, const std::string& signing_key) {
  // nlohmann::json keeps object members sorted by key, so dump() of this object always gives one
  // compact text. custodian_key is null for an action about the vault itself, and a device id when
  // it names a custodian.
  return nlohmann::json{{"action", kind},
                        {"custodian_key", custodian_key},
                        {"device", subject.id},
                        {"encryption_public_key", encryption_key},
                        {"expires_at", "2030-01-01T00:00:00Z"},
                        {"installation", subject.installation},
                        {"reason", "lost laptop"},
                        {"request", "request-1"},
                        {"signing_public_key", signing_key},
                        {"user", subject.account}};
}

nlohmann::json sign_action_request(const DeviceIds& device, const std::string& statement,
                                   const nlohmann::json& expected) {
  // The statement goes as base64 of its exact text and expectedInit as parsed JSON. The host must
  // sign the bytes and also match their meaning.
  return request(device, "signRecoveryAction", {{"statement", b64(statement)}, {"expectedInit", expected}});
}

TEST(CheckExpectedInit, StatementMustEqualTheExpectedValueAndNameTheInstallation) {
  const auto parse = [](const char* text) { return json::parse_json(std::string_view(text)).value(); };
  struct Case {
    const char* name;
    const char* statement;
    const char* expected;
    const char* outcome;
  };
  // The statement is parsed and compared with expectedInit by value, so white space and member
  // order do not matter but number kinds do. Its installation must also be the string "i" passed
  // in, so two equal statements naming "j" still fail.
  const Case cases[] = {
      {"equal", R"({"installation":"i","n":1})", R"({"n":1,"installation":"i"})", "ok"},
      {"white space does not matter", "{ \"installation\" : \"i\" }\n", R"({"installation":"i"})", "ok"},
      {"one member differs", R"({"installation":"i","n":1})", R"({"installation":"i","n":2})", "Invalid"},
      {"1 against 1.0", R"({"installation":"i","n":1})", R"({"installation":"i","n":1.0})", "Invalid"},
      {"a member more", R"({"installation":"i","n":1})", R"({"installation":"i"})", "Invalid"},
      {"another installation", R"({"installation":"j"})", R"({"installation":"j"})", "Invalid"},
      {"installation not a string", R"({"installation":1})", R"({"installation":1})", "Invalid"},
      {"not JSON", R"({"installation":"i")", R"({"installation":"i"})", "Invalid"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(host::check_expected_init("i", as_bytes(std::string_view(c.statement)), parse(c.expected))),
              c.outcome)
        << c.name;
  }
  // An absent "expectedInit" is JSON null: only a statement "null" would equal
  // it, and that names no installation.
  EXPECT_EQ(outcome(host::check_expected_init("i", as_bytes(std::string_view("null")), json::JsonView())),
            "Invalid");
}

class CustodianMethods : public ::testing::Test {
 protected:
  // Each test starts in a fresh root holding one created vault. description_ keeps the
  // createRecoveryVault result, whose public keys the statements below copy.
  void SetUp() override {
    device_ = DeviceIds::fresh();
    const HostReply created = run_host_once(root_.text(), request(device_, "createRecoveryVault"));
    ASSERT_EQ(created.outcome, "ok");
    description_ = created.result;
  }

  std::string encryption_key() const { return description_["encryption_public_key"]; }
  std::string signing_key() const { return description_["signing_public_key"]; }

  TempRoot root_;
  DeviceIds device_;
  nlohmann::json description_;
};

TEST_F(CustodianMethods, SignRecoveryActionComparesTheActionWithTheVault) {
  const DeviceIds other_device = device_.sibling();
  const auto own = [&](const std::string& kind) {
    return recovery_action(device_, kind, nullptr, encryption_key(), signing_key());
  };
  const auto approval = [&](const nlohmann::json& custodian_key) {
    // An action about another device that names custodian_key as custodian. Its key members are
    // fixed base64 texts, not this vault's keys.
    return recovery_action(other_device, "approved", custodian_key, "b3RoZXIga2V5", "c2lnbmluZyBrZXk=");
  };
  const auto with = [](nlohmann::json action, const char* member, const nlohmann::json& value) {
    action[member] = value;
    return action;
  };
  std::string unpadded = encryption_key();
  unpadded.pop_back();  // 32 bytes in base64 end in one "="

  struct Case {
    const char* name;
    std::string statement;
    nlohmann::json expected;
    const char* outcome;
  };
  // A statement sent as its compact text, with itself as "expectedInit".
  const auto matching = [](const char* name, const nlohmann::json& action, const char* result) {
    return Case{name, action.dump(), action, result};
  };
  // An action of the vault's own kind must carry this vault's device, user, installation and exact
  // key texts. An approval or rejection must instead name this vault as custodian_key, and its
  // subject's keys are not compared. Anything that breaks equality with expectedInit, such as 1
  // against 1.0, is Invalid.
  const std::vector<Case> cases = {
      matching("proved with the vault's keys", own("proved"), "ok"),
      matching("completed with the vault's keys", own("completed"), "ok"),
      {"statement in another layout, signed as received", own("proved").dump(2), own("proved"), "ok"},
      {"expectedInit differs in one member", own("proved").dump(), with(own("proved"), "reason", "other"), "Invalid"},
      {"expectedInit holds 1.0 for 1", with(own("proved"), "n", 1).dump(), with(own("proved"), "n", 1.0), "Invalid"},
      matching("key without its padding", with(own("proved"), "encryption_public_key", unpadded), "Invalid"),
      matching("another device's signing key", with(own("proved"), "signing_public_key", encryption_key()),
               "Invalid"),
      matching("another user", with(own("proved"), "user", random_uuid()), "Invalid"),
      matching("another device", with(own("proved"), "device", other_device.id), "Invalid"),
      matching("another installation", with(own("proved"), "installation", random_uuid()), "Invalid"),
      matching("approved with this vault as custodian", approval(device_.id), "ok"),
      matching("rejected with this vault as custodian", with(approval(device_.id), "action", "rejected"), "ok"),
      matching("approved with another custodian_key", approval(other_device.id), "Invalid"),
      matching("action not a string", with(own("proved"), "action", 1), "Invalid"),
  };
  std::vector<nlohmann::json> requests;
  for (const Case& c : cases) requests.push_back(sign_action_request(device_, c.statement, c.expected));
  // All cases run through one host process, one reply per request and in request order, so
  // replies[i] belongs to cases[i].
  const auto replies = run_host(root_.text(), requests);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // ASSERT stops at the first wrong outcome, since a signature is checked only when the outcome
    // is ok.
    ASSERT_EQ(replies[i].outcome, cases[i].outcome) << cases[i].name;
    if (replies[i].outcome != "ok") continue;
    // The signature covers the statement bytes exactly as received.
    EXPECT_EQ(outcome(recovery::verify_recovery_action(vault_signer(device_, description_),
                                                       text_bytes(cases[i].statement), unb64(replies[i].result))),
              "ok")
        << cases[i].name;
  }
}

TEST_F(CustodianMethods, OrderOfChecksWithAMissingVault) {
  const DeviceIds no_vault = device_.sibling();
  const nlohmann::json action = recovery_action(no_vault, "proved", nullptr, encryption_key(), signing_key());
  // This request has no expectedInit, yet it fails Invalid on its undecodable statement before the
  // missing vault matters.
  nlohmann::json bad_statement = request(no_vault, "signRecoveryAction", {{"statement", "not base64!"}});
  const auto replies = run_host(
      root_.text(), {request(no_vault, "signCustodianEnrollment", {{"statement", "not base64!"}}), bad_statement,
                     sign_action_request(no_vault, action.dump(), action)});
  // The enrollment opens the vault first; the action checks its statement first.
  EXPECT_EQ(replies[0].outcome, "Unavailable");
  EXPECT_EQ(replies[1].outcome, "Invalid");
  // A well-formed statement that equals expectedInit passes the statement checks and only then
  // fails on the missing vault.
  EXPECT_EQ(replies[2].outcome, "Unavailable");
}

TEST_F(CustodianMethods, SignCustodianEnrollment) {
  const DeviceIds other = device_.sibling();
  const HostReply other_vault = run_host_once(root_.text(), request(other, "createRecoveryVault"));
  ASSERT_EQ(other_vault.outcome, "ok");
  const auto statement = [&](const std::string& vault_id, const std::string& encryption) {
    // A JSON array in a fixed order: the label, installation, account, vault id, a display name,
    // an encryption key and this vault's signing key.
    return nlohmann::json::array({"vesk/custodian-key/v1", device_.installation, device_.account, vault_id,
                                  "Security desk", encryption, signing_key()})
        .dump();
  };
  struct Case {
    const char* name;
    std::string statement;
    const char* outcome;
  };
  // A real encryption key of another vault gives Unverified, whereas naming another vault id gives
  // Invalid. The host tells the two mismatches apart.
  const Case cases[] = {
      {"this vault and its keys", statement(device_.id, encryption_key()), "ok"},
      {"another vault's encryption key", statement(device_.id, other_vault.result["encryption_public_key"]),
       "Unverified"},
      {"another vault id", statement(other.id, encryption_key()), "Invalid"},
  };
  std::vector<nlohmann::json> requests;
  for (const Case& c : cases) {
    requests.push_back(request(device_, "signCustodianEnrollment", {{"statement", b64(c.statement)}}));
  }
  // An undecodable statement is added last and is checked through replies.back().
  requests.push_back(request(device_, "signCustodianEnrollment", {{"statement", "not base64!"}}));
  const auto replies = run_host(root_.text(), requests);
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(replies[i].outcome, cases[i].outcome) << cases[i].name;
  EXPECT_EQ(replies.back().outcome, "Invalid");
  ASSERT_EQ(replies[0].outcome, "ok");
  // The signed bytes come from labeled() with a 22-byte label: the 21 characters plus a trailing
  // zero byte. The explicit length keeps that zero, which a string_view built from the literal
  // alone would stop before.
  const Bytes signed_bytes = labeled(std::string_view("vesk/custodian-key/v1\0", 22), as_bytes(cases[0].statement));
  EXPECT_TRUE(ed25519::verify(unb64(signing_key()), signed_bytes, unb64(replies[0].result)));
}

// rewrapHistory: this fixture's vault is the custodian; a second vault of the
// same installation and account is the source the archived envelope was
// wrapped for; the target is a recovery key held by the test.
class RewrapHistory : public CustodianMethods {
 protected:
  void SetUp() override {
    // Sets up the source vault and a target recovery key made from 32 random seed bytes. It also
    // seals one signed history record twice, for the source vault and for this vault, and gets two
    // approvals signed by this vault through the host.
    CustodianMethods::SetUp();
    source_ = device_.sibling();
    const HostReply source_vault = run_host_once(root_.text(), request(source_, "createRecoveryVault"));
    ASSERT_EQ(source_vault.outcome, "ok");

    Key32 seed;
    std::copy_n(test_random_bytes(32).begin(), 32, seed.data());
    target_id_ = random_uuid();
    target_ = std::make_unique<recovery::RecoveryKey>(recovery::RecoveryKey::from_seed(target_id_, seed).value());
    target_key_ = b64(target_->recipient().value().public_key);

    sender_keys_ = ed25519::generate().value();
    sender_ = IdentityPin{text_bytes("vesk/mls/v1/" + device_.installation + "/" + device_.account + "/" + random_uuid()),
                          sender_keys_.public_key};
    // Revision 3 here. A rewrap request has to repeat this context exactly, so the case with
    // revision 4 is refused.
    context_ = Context{device_.installation, random_uuid(), "client-1", 3};
    // The record's audience is only this vault's account, which is why an approval for another
    // user later gives Unverified.
    const SignedRecord record = recovery::sign_history_record(sender_keys_.seed, sender_, context_, {device_.account},
                                                              as_bytes(std::string("archived message")))
                                    .value();
    const Recipient source_recipient{source_.id, unb64(source_vault.result["encryption_public_key"])};
    // envelope_ is wrapped only for the source vault's key, and own_envelope_ only for this
    // vault's.
    envelope_ = recovery::encrypt(record, std::vector<Recipient>{source_recipient}).value();
    const Recipient own_recipient{device_.id, unb64(encryption_key())};
    own_envelope_ = recovery::encrypt(record, std::vector<Recipient>{own_recipient}).value();

    // The approvals, signed by this vault through the program.
    approval_ = approval_for(device_.account);
    // Signed by this vault just like approval_, but it names a user outside the record's audience.
    stranger_approval_ = approval_for(random_uuid());
    const auto signatures =
        run_host(root_.text(), {sign_action_request(device_, approval_, nlohmann::json::parse(approval_)),
                                sign_action_request(device_, stranger_approval_, nlohmann::json::parse(stranger_approval_))});
    ASSERT_EQ(signatures[0].outcome, "ok");
    ASSERT_EQ(signatures[1].outcome, "ok");
    approval_signature_ = signatures[0].result;
    stranger_signature_ = signatures[1].result;
  }

  std::string approval_for(const std::string& user) const {
    // The approved subject is the target recovery key acting as a device: its id is target_id_,
    // the user is given, the custodian is this vault, and the encryption key is target_key_. The
    // signing key is a fixed text.
    DeviceIds target = device_;
    target.id = target_id_;
    target.account = user;
    nlohmann::json action = recovery_action(target, "approved", device_.id, target_key_, "c2lnbmluZyBrZXk=");
    return action.dump();
  }

  nlohmann::json rewrap_request(const Bytes& envelope) const {
    // sourceDigest is the lowercase hex SHA-256 of the envelope bytes, and archiveId is a fresh
    // UUID on every call. source_storage_key sits beside the payload, not inside it.
    const nlohmann::json payload{
        {"approval", b64(approval_)},
        {"approvalSignature", approval_signature_},
        {"ciphertext", b64(envelope)},
        {"targetId", target_id_},
        {"targetKey", target_key_},
        {"context",
         {{"installation", context_.installation},
          {"conversation", context_.conversation},
          {"clientId", context_.client_id},
          {"revision", context_.revision}}},
        {"sourceDigest", to_lower_hex(sha256(envelope))},
        {"archiveId", random_uuid()},
        {"sourceKeyId", source_.id},
        {"senderCredential", b64(sender_.credential)},
        {"senderSigningKey", b64(sender_.signing_key)},
    };
    return request(device_, "rewrapHistory", {{"payload", payload}, {"source_storage_key", source_.storage_key}});
  }

  // The rewrapped envelope opens with the target key to the same record, and
  // the transfer signature verifies with this vault's key.
  void expect_rewrapped(const nlohmann::json& request_line, const HostReply& reply, const Bytes& envelope) {
    ASSERT_EQ(reply.outcome, "ok") << reply.line;
    // The result holds exactly two members: the rewrapped ciphertext and the transfer signature.
    ASSERT_EQ(reply.result.size(), 2u);
    const Bytes rewrapped = unb64(reply.result["ciphertext"]);
    // Opening with the same context and sender pin used at signing proves the record survived the
    // rewrap unchanged.
    const Result<SignedRecord> record = target_->decrypt(rewrapped, context_, sender_);
    ASSERT_EQ(outcome(record), "ok");
    EXPECT_EQ(as_text(view_of(record->body)), "archived message");
    const nlohmann::json& payload = request_line["payload"];
    // The transfer signature covers the approval text, archiveId, the digest of the original
    // envelope and the rewrapped bytes.
    EXPECT_EQ(outcome(recovery::verify_recovery_transfer(vault_signer(device_, description_), text_bytes(approval_),
                                                         payload["archiveId"], to_lower_hex(sha256(envelope)),
                                                         rewrapped, unb64(reply.result["signature"]))),
              "ok");
  }

  DeviceIds source_;
  std::string target_id_;
  std::unique_ptr<recovery::RecoveryKey> target_;
  std::string target_key_;
  ed25519::KeyPair sender_keys_;
  IdentityPin sender_;
  Context context_;
  Bytes envelope_;
  Bytes own_envelope_;
  std::string approval_;
  std::string approval_signature_;
  std::string stranger_approval_;
  std::string stranger_signature_;
};

TEST_F(RewrapHistory, RewrapsForTheTargetAndSignsTheTransfer) {
  const nlohmann::json from_source = rewrap_request(envelope_);
  // sourceKeyId naming the request's own vault opens it a second time as the source.
  nlohmann::json from_own_vault = rewrap_request(own_envelope_);
  from_own_vault["payload"]["sourceKeyId"] = device_.id;
  from_own_vault["source_storage_key"] = device_.storage_key;
  const auto replies = run_host(root_.text(), {from_source, from_own_vault});
  expect_rewrapped(from_source, replies[0], envelope_);
  expect_rewrapped(from_own_vault, replies[1], own_envelope_);
}

// The source vault's name comes from the request: a FIFO there is refused as
// an unreadable vault instead of stalling the program.
TEST_F(RewrapHistory, ASourceVaultThatIsAFifoIsRefusedWithoutHanging) {
  const std::filesystem::path source_vault = root_.file(source_, ".sealed");
  std::filesystem::remove(source_vault);
  // A FIFO with no writer would block a plain open. run_host_within bounds the run at 10 seconds,
  // and the second reply shows the host still serves requests afterwards.
  ASSERT_EQ(::mkfifo(source_vault.c_str(), 0600), 0);
  const auto replies =
      run_host_within(root_.text(), {rewrap_request(envelope_), request(device_, "openRecoveryVault")},
                      std::chrono::seconds(10));
  EXPECT_EQ(replies[0].outcome, "Unavailable");
  EXPECT_EQ(replies[1].outcome, "ok");
}

TEST_F(RewrapHistory, RefusedRequests) {
  const nlohmann::json good = rewrap_request(envelope_);
  const auto payload_with = [&](const char* member, const nlohmann::json& value) {
    nlohmann::json line = good;
    line["payload"][member] = value;
    return line;
  };
  const std::string upper_digest = [&] {
    std::string digest = to_lower_hex(sha256(envelope_));
    for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return digest;
  }();
  // An approval of the same content signed by a key that is not this vault's.
  const SecretBytes stranger_seed = secret_copy(test_random_bytes(32));
  // Correct bytes but a signature from a random seed, so only the signer is wrong.
  const std::string foreign_signature =
      b64(recovery::sign_recovery_action(stranger_seed, as_bytes(approval_)).value());
  nlohmann::json key_in_payload_only = payload_with("source_storage_key", source_.storage_key);
  // The key is added inside the payload and removed from the top level, so it exists only where it
  // is not read.
  key_in_payload_only.erase("source_storage_key");
  nlohmann::json short_source_key = good;
  // 31 random bytes, one short of a storage key.
  short_source_key["source_storage_key"] = b64(test_random_bytes(31));
  nlohmann::json wrong_source_key = good;
  wrong_source_key["source_storage_key"] = random_storage_key();
  nlohmann::json other_revision = good;
  other_revision["payload"]["context"]["revision"] = 4;
  nlohmann::json other_context_installation = good;
  other_context_installation["payload"]["context"]["installation"] = random_uuid();
  nlohmann::json stranger = payload_with("approval", b64(stranger_approval_));
  stranger["payload"]["approvalSignature"] = stranger_signature_;
  // A good request except for a source vault that does not exist. Adding an upper-case digest
  // shows which check comes first.
  nlohmann::json missing_source_bad_digest = payload_with("sourceKeyId", random_uuid());
  missing_source_bad_digest["payload"]["sourceDigest"] = upper_digest;
  DeviceIds no_vault = device_.sibling();
  nlohmann::json own_vault_missing = payload_with("approval", "not base64!");
  // Retargets the whole request to a device without a vault. The bad approval then shows that the
  // own vault is opened first.
  own_vault_missing["id"] = no_vault.id;

  struct Case {
    const char* name;
    nlohmann::json line;
    const char* outcome;
  };
  const Case cases[] = {
      {"approval signed by another key", payload_with("approvalSignature", foreign_signature), "Invalid"},
      {"approval not base64", payload_with("approval", "not base64!"), "Invalid"},
      {"sourceDigest in upper case", payload_with("sourceDigest", upper_digest), "Invalid"},
      {"source_storage_key inside the payload only", key_in_payload_only, "Invalid"},
      {"source_storage_key of 31 bytes", short_source_key, "Invalid"},
      {"source_storage_key of another vault", wrong_source_key, "Invalid"},
      {"targetId other than the approved device", payload_with("targetId", random_uuid()), "Invalid"},
      {"targetKey other than the approved key", payload_with("targetKey", b64(test_random_bytes(32))), "Invalid"},
      {"context of another installation", other_context_installation, "Invalid"},
      {"context of another revision", other_revision, "Invalid"},
      {"archiveId not a lowercase UUID", payload_with("archiveId", "ARCHIVE"), "Invalid"},
      {"sourceKeyId not a lowercase UUID", payload_with("sourceKeyId", upper_digest.substr(0, 36)), "Invalid"},
      {"user outside the record's audience", stranger, "Unverified"},
      {"source vault missing", payload_with("sourceKeyId", random_uuid()), "Unavailable"},
      // The source vault is opened only after the payload members were checked.
      {"source vault missing and a bad sourceDigest", missing_source_bad_digest, "Invalid"},
      // The own vault is opened before anything is read.
      {"own vault missing and a bad approval", own_vault_missing, "Unavailable"},
  };
  std::vector<nlohmann::json> requests;
  for (const Case& c : cases) requests.push_back(c.line);
  // All cases go through one host process in order, one reply each.
  const auto replies = run_host(root_.text(), requests);
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(replies[i].outcome, cases[i].outcome) << cases[i].name;
}

}  // namespace
}  // namespace vesk_test
