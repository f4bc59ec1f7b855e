// "import" through the built program: a message's recovery envelope,
// rewrapped by the company key's vault for a new device of one of its users
// and bound to an approval by a signed transfer, becomes that device's
// history. The approval must name exactly this device and its keys and be
// signed by a trusted company key; the transfer must cover exactly this
// envelope.
#include <gtest/gtest.h>

#include <filesystem>

#include "bin/desktop/conversation_fixtures.h"

namespace vesk_test {
namespace {

using vesk_crypto::as_bytes;

// What the custodian hands a recovering device.
struct RecoveryDelivery {
  JsonValue approval;
  std::string approved_key;
  std::string request_id;
  std::string approval_text;
  Bytes approval_signature;
  std::string envelope;  // the rewrapped envelope's JSON text
  std::string archive = random_uuid();
  std::string source_digest;
  Bytes transfer_signature;
};

class ImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    a = host.add_party();
    b = host.add_party();
    newcomer = host.add_party(b.ids.account);
    talk = host.start({&a, &b});
    std::optional<Delivery> sent = host.send_message(a, talk, "worth recovering");
    ASSERT_TRUE(sent);
    message = *sent;
  }

  vesk_crypto::Context message_context() const {
    return vesk_crypto::Context{host.installation(), talk.id, message.client_id, 0};
  }

  // The envelope of the message rewrapped by `custodian` for `target`'s
  // vault key, with the approval signed by `approver` and the transfer
  // signed by `custodian` over `envelope_signed` (the delivered envelope when
  // empty).
  RecoveryDelivery recover_for(const EnrolledDevice& target, const JsonValue& approval, const CompanyKey& approver) {
    RecoveryDelivery out;
    out.approval = approval;
    out.approved_key = approver.id;
    out.approval_text = compact_text(approval);
    out.request_id = std::string(read_json(out.approval_text).view().member("request").string().value_or(""));
    out.approval_signature = approver.sign(out.approval_text);
    const std::string source = text_of_base64(message.recovery);
    out.source_digest = sha256_hex_of(source);
    const vesk_crypto::IdentityPin sender{
        vesk_crypto::to_bytes(as_bytes(identity_label(host.installation(), a.ids.account, a.ids.id))),
        a.enrolled.signing_public_key};
    const vesk_crypto::Recipient recipient{newcomer.ids.id, target.encryption_public_key};
    const Bytes rewrapped = expect_ok(
        host.company().vault->rewrap(message_context(), sender, as_bytes(source), recipient, newcomer.ids.account),
        "rewrap");
    out.envelope = std::string(vesk_crypto::as_text(rewrapped));
    out.transfer_signature = sign_transfer(approver, out, out.envelope);
    return out;
  }

  static Bytes sign_transfer(const CompanyKey& signer, const RecoveryDelivery& parts, const std::string& envelope) {
    return expect_ok(signer.vault->sign_transfer(as_bytes(parts.approval_text), parts.archive, parts.source_digest,
                                                 as_bytes(envelope)),
                     "sign the transfer");
  }

  // The usual case: the newcomer's own approval by the company key.
  RecoveryDelivery recover() {
    return recover_for(newcomer.enrolled, approval_for(host.company(), host.installation(), newcomer.enrolled),
                       host.company());
  }

  nlohmann::json import_payload(const RecoveryDelivery& parts, std::uint64_t sequence = 7) {
    return {{"operation", "import"},
            {"conversation", talk.id},
            {"request",
             {{"id", parts.request_id},
              {"approved_key", parts.approved_key},
              {"statements", {{"approved", base64_of(parts.approval_text)}}},
              {"approval_signature", base64_text(parts.approval_signature)}}},
            {"sender", a.entry},
            {"ciphertext", base64_of(parts.envelope)},
            {"archive", parts.archive},
            {"source_digest", parts.source_digest},
            {"signature", base64_text(parts.transfer_signature)},
            {"client_id", message.client_id},
            {"sequence", sequence}};
  }

  Outcome list(const Party& party, const char* name_space) {
    return host.messaging(party, {{"operation", "list"}, {"namespace", name_space}, {"after", ""}});
  }

  ConversationHost host;
  Party a;
  Party b;
  Party newcomer;  // a new device of b's user, outside the group
  Conversation talk;
  Delivery message;
};

TEST_F(ImportTest, RecoveredMessageBecomesHistoryWithoutAGroupAndMayBeImportedTwice) {
  const RecoveryDelivery parts = recover();
  ASSERT_EQ(host.messaging(newcomer, import_payload(parts, 7)).outcome, "ok");
  EXPECT_EQ(host.status(newcomer, talk)["epoch"], nullptr);

  const Outcome history = list(newcomer, "history");
  ASSERT_EQ(history.value.size(), 1u);
  const nlohmann::json record = nlohmann::json::parse(text_of_base64(history.value[0]["value"]));
  EXPECT_EQ(text_of_base64(record["body"]), "worth recovering");
  EXPECT_EQ(record["context"]["client_id"], message.client_id);

  ASSERT_EQ(host.messaging(newcomer, import_payload(parts, 9)).outcome, "ok");
  const Outcome pending = list(newcomer, "pending");
  ASSERT_EQ(pending.value.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(text_of_base64(pending.value[0]["value"]))["sequence"], 9);
}

TEST_F(ImportTest, ApprovalMustNameThisDeviceAndItsKeys) {
  const CompanyKey& company = host.company();
  EnrolledDevice other_vault_key = newcomer.enrolled;
  other_vault_key.encryption_public_key = b.enrolled.encryption_public_key;
  EnrolledDevice other_signing_key = newcomer.enrolled;
  other_signing_key.signing_public_key = b.enrolled.signing_public_key;
  JsonValue other_installation = approval_for(company, host.installation(), newcomer.enrolled);
  other_installation.set("installation", JsonValue(random_uuid()));
  JsonValue other_user = approval_for(company, host.installation(), newcomer.enrolled);
  other_user.set("user", JsonValue(a.ids.account));

  struct Case {
    const char* name;
    JsonValue approval;
  };
  const Case cases[] = {
      {"another device of the same user", approval_for(company, host.installation(), b.enrolled)},
      {"another vault key", approval_for(company, host.installation(), other_vault_key)},
      {"another signing key", approval_for(company, host.installation(), other_signing_key)},
      {"another installation", other_installation},
      {"another user", other_user},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The envelope itself is good for the newcomer; only the approval is off.
    RecoveryDelivery parts = recover();
    parts.approval_text = compact_text(c.approval);
    parts.request_id = std::string(read_json(parts.approval_text).view().member("request").string().value_or(""));
    parts.approval_signature = company.sign(parts.approval_text);
    parts.transfer_signature = sign_transfer(company, parts, parts.envelope);
    EXPECT_EQ(host.messaging(newcomer, import_payload(parts)).outcome, "Invalid");
  }
  EXPECT_EQ(list(newcomer, "history").value, nlohmann::json::array());
}

TEST_F(ImportTest, ApprovingKeyMustBeTrustedAndTheOneTheApprovalNames) {
  RecoveryDelivery untrusted = recover();
  untrusted.approved_key = random_uuid();
  EXPECT_EQ(host.messaging(newcomer, import_payload(untrusted)).outcome, "Unverified");

  // A second trusted key is named by the request, while the approval was
  // made by (and names) the first.
  const CompanyKey second = make_company_key(host.installation());
  ASSERT_EQ(host.trust(newcomer, {host.company(), second}).outcome, "ok");
  RecoveryDelivery mismatched = recover();
  mismatched.approved_key = second.id;
  EXPECT_EQ(host.messaging(newcomer, import_payload(mismatched)).outcome, "Invalid");
}

TEST_F(ImportTest, SignaturesMustCoverTheApprovalAndExactlyThisEnvelope) {
  RecoveryDelivery bad_approval_signature = recover();
  bad_approval_signature.approval_signature = host.company().sign(compact_text(
      approval_for(host.company(), host.installation(), newcomer.enrolled)));
  EXPECT_EQ(host.messaging(newcomer, import_payload(bad_approval_signature)).outcome, "Invalid");

  // Two rewraps of one record differ (fresh keys); a transfer signed over one
  // does not carry the other.
  RecoveryDelivery first = recover();
  const RecoveryDelivery second = recover_for(newcomer.enrolled, first.approval, host.company());
  first.envelope = second.envelope;
  EXPECT_EQ(host.messaging(newcomer, import_payload(first)).outcome, "Invalid");

  RecoveryDelivery other_archive = recover();
  other_archive.archive = random_uuid();
  EXPECT_EQ(host.messaging(newcomer, import_payload(other_archive)).outcome, "Invalid");
  EXPECT_EQ(list(newcomer, "history").value, nlohmann::json::array());
}

TEST_F(ImportTest, ContextAndSenderMustBeTheMessages) {
  nlohmann::json other_client = import_payload(recover());
  other_client["client_id"] = random_uuid();
  EXPECT_EQ(host.messaging(newcomer, other_client).outcome, "Invalid");
  nlohmann::json other_sender = import_payload(recover());
  other_sender["sender"] = b.entry;
  EXPECT_EQ(host.messaging(newcomer, other_sender).outcome, "Unverified");
  nlohmann::json fractional_sequence = import_payload(recover());
  fractional_sequence["sequence"] = 1.5;
  EXPECT_EQ(host.messaging(newcomer, fractional_sequence).outcome, "Invalid");
}

TEST_F(ImportTest, WithoutAVaultFileNothingIsImported) {
  const RecoveryDelivery parts = recover();
  std::filesystem::remove(host.root().file(newcomer.ids, ".sealed"));
  EXPECT_EQ(host.messaging(newcomer, import_payload(parts)).outcome, "Unavailable");
  // The approval's form is checked before the vault is looked for.
  nlohmann::json unreadable = import_payload(parts);
  unreadable["request"]["statements"]["approved"] = "not base64";
  EXPECT_EQ(host.messaging(newcomer, unreadable).outcome, "Invalid");
}

}  // namespace
}  // namespace vesk_test
