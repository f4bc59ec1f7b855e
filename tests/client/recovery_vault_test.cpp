// The recovery vault: creation, sealing and restoring (with the 64 MiB bound
// and every refusal of the sealed state), signing of actions, transfers and
// custodian enrollments, and reading and rewrapping history envelopes.
#include <gtest/gtest.h>

#include <string>

#include "base/base64.h"
#include "base/ed25519.h"
#include "base/seal.h"
#include "client/enrollment.h"
#include "client/recovery_vault.h"
#include "client/vault_aad.h"
#include "device/device_fixtures.h"
#include "json/record_writer.h"
#include "records/vault_state.h"
#include "recovery/envelope_encrypt.h"
#include "recovery/recovery_action.h"
#include "recovery/recovery_transfer.h"

namespace vesk_device_test {
namespace {

using client::RecoveryVault;

// The default id for created vaults; restoring under any other id is refused.
const std::string kId = "vault-1";
// Follows the vesk/recovery/v1/<installation>/<account>/<id> form, with "inst" and "acct" as the
// pieces the Enrollment statements below repeat; a label outside this form still creates a vault
// but signs no enrollment.
const std::string kLabelText = "vesk/recovery/v1/inst/acct/vault-1";
const Bytes kLabel = bytes_of(kLabelText);

// Fills a key of `size` bytes with `fill`; 32 is the length the vault accepts, and tests pass 31
// or 33 to hit the length check.
SecretBytes key_of(std::uint8_t fill, std::size_t size = 32) { return SecretBytes(size, fill); }

// The same fill as a fixed 32-byte key, for calling seal and open directly; the bound test opens a
// vault sealed under key_of(1) with key32_of(1), so the vault key serves as the seal key as it
// stands.
Key32 key32_of(std::uint8_t fill) {
  Key32 key;
  std::fill(key.data(), key.data() + Key32::kSize, fill);
  return key;
}

// Unwraps RecoveryVault::create, so each call gives a vault with fresh keys or throws.
RecoveryVault make_vault(const std::string& id = kId, const Bytes& label = kLabel) {
  return value_or_throw(RecoveryVault::create(id, label), "create vault");
}

// Seals a vault state text as seal_vault does, for states it never writes.
Bytes seal_state_text(ByteView text, std::uint8_t key_fill = 1, const std::string& id = kId,
                      const Bytes& label = kLabel) {
  // The AAD binds the id and label, so a state sealed here opens only for a restore given that
  // same id and label.
  return value_or_throw(seal(key32_of(key_fill), client::vault_aad(id, label), text), "seal");
}

// Writes a vault state record with any version, seed and signer, so the tests can build states
// restore must refuse, such as version 0 or a 31-byte seed.
Bytes vault_state_text(std::uint8_t version, ByteView seed, ByteView signer) {
  json::RecordWriter writer;
  write_vault_state_json(writer, version, seed, signer);
  return to_public_copy(writer.text_buffer());
}

// The sealed state of a signing device for `label` under the key of fill 1.
Bytes signer_state(const Bytes& label, bool with_group = false) {
  Device device = make_device(as_text(label));
  // A signing device that holds a group is a state the vault never writes, and restore refuses it.
  if (with_group) ok_or_throw(device.create_group(kGroup), "create_group");
  // Sealed under key32_of(1), the same key the vault states in these tests are sealed with.
  return value_or_throw(device.seal_state(key32_of(1)), "seal_state");
}

// Compares the public parts only: the recipient and the signing identity.
void expect_same_vault(const RecoveryVault& restored, const RecoveryVault& original) {
  EXPECT_EQ(*restored.recipient(), *original.recipient());
  EXPECT_EQ(*restored.signing_identity(), *original.signing_identity());
}

// Ids from 1 to 128 bytes and labels from 1 to 256 bytes are accepted; each bound is probed on
// both sides, and empty values are refused.
TEST(RecoveryVaultCreate, IdAndLabelBounds) {
  struct Case {
    std::string id;
    Bytes label;
    const char* expected;
  };
  const Case cases[] = {
      {"", kLabel, "Invalid"},
      {std::string(1, 'v'), kLabel, "ok"},
      {std::string(128, 'v'), kLabel, "ok"},
      {std::string(129, 'v'), kLabel, "Invalid"},
      {kId, Bytes{}, "Invalid"},
      {kId, Bytes(256, 'l'), "ok"},
      {kId, Bytes(257, 'l'), "Invalid"},
  };
  for (const Case& c : cases) {
    // The two sizes are streamed so a failing case shows which bound broke.
    EXPECT_EQ(outcome(RecoveryVault::create(c.id, c.label)), c.expected) << c.id.size() << "/" << c.label.size();
  }
}

TEST(RecoveryVaultCreate, IdentityAndRecipient) {
  const RecoveryVault vault = make_vault();
  EXPECT_EQ(vault.id(), kId);
  EXPECT_EQ(vault.label(), kLabel);
  const Recipient recipient = *vault.recipient();
  // The recipient is keyed by the vault id and the identity carries the label as its credential;
  // both public keys are 32 bytes.
  EXPECT_EQ(recipient.key_id, kId);
  EXPECT_EQ(recipient.public_key.size(), 32u);
  const IdentityPin identity = *vault.signing_identity();
  EXPECT_EQ(identity.credential, kLabel);
  EXPECT_EQ(identity.signing_key.size(), 32u);
  // Every vault has keys of its own.
  const RecoveryVault other = make_vault();
  // Two vaults with the same id and label get different keys, so the keys do not follow from id
  // and label.
  EXPECT_NE(other.recipient()->public_key, recipient.public_key);
  EXPECT_NE(other.signing_identity()->signing_key, identity.signing_key);
}

TEST(RecoveryVaultSeal, RoundTripGivesTheSameVault) {
  const RecoveryVault vault = make_vault();
  const Bytes first = *vault.seal_vault(key_of(1));
  const Bytes second = *vault.seal_vault(key_of(1));
  EXPECT_NE(first, second);  // fresh nonces
  for (const Bytes* sealed : {&first, &second}) {
    RecoveryVault restored = value_or_throw(RecoveryVault::restore(kId, kLabel, key_of(1), *sealed), "restore");
    expect_same_vault(restored, vault);
    // The restored vault seals again, and that restores too.
    const Bytes again = *restored.seal_vault(key_of(1));
    expect_same_vault(value_or_throw(RecoveryVault::restore(kId, kLabel, key_of(1), again), "again"), vault);
  }
  // The vault key must be exactly 32 bytes; 31 bytes, 33 bytes and an empty key are all refused.
  EXPECT_EQ(outcome(vault.seal_vault(key_of(1, 31))), "Invalid");
  EXPECT_EQ(outcome(vault.seal_vault(key_of(1, 33))), "Invalid");
  EXPECT_EQ(outcome(vault.seal_vault(SecretBytes{})), "Invalid");
}

TEST(RecoveryVaultRestore, RefusesAnotherIdLabelOrKey) {
  const RecoveryVault vault = make_vault();
  const Bytes sealed = *vault.seal_vault(key_of(1));
  Bytes other_label = kLabel;
  // Flipping the low bit of the last byte gives a label one byte away from kLabel.
  other_label.back() ^= 1;
  Bytes flipped = sealed;
  // One flipped byte inside the sealed bytes must fail authentication.
  flipped[20] ^= 1;
  struct Case {
    const char* name;
    std::string id;
    Bytes label;
    SecretBytes key;
    Bytes sealed;
  };
  const Case cases[] = {
      {"another id", "vault-2", kLabel, key_of(1), sealed},
      {"another label by one byte", kId, other_label, key_of(1), sealed},
      {"a 31-byte key", kId, kLabel, key_of(1, 31), sealed},
      {"a 33-byte key", kId, kLabel, key_of(1, 33), sealed},
      {"another key", kId, kLabel, key_of(2), sealed},
      {"a flipped byte", kId, kLabel, key_of(1), flipped},
      {"truncated", kId, kLabel, key_of(1), Bytes(sealed.begin(), sealed.end() - 1)},
      {"empty", kId, kLabel, key_of(1), Bytes{}},
  };
  // Every case fails with the same code, so a caller cannot tell a wrong key from a damaged or
  // cut-off blob.
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(RecoveryVault::restore(c.id, c.label, c.key, c.sealed)), "Invalid") << c.name;
  }
}

TEST(RecoveryVaultRestore, SixtyFourMebibyteBound) {
  // A genuine vault padded to exactly 67,108,864 sealed bytes with the white
  // space that may follow the state: opened and restored. One more byte of
  // padding is refused before it is opened.
  const RecoveryVault vault = make_vault();
  // Opening with key32_of(1) and vault_aad yields the state text seal_vault wrote, which the test
  // then pads.
  SecretBytes text = *open(key32_of(1), client::vault_aad(kId, kLabel), *vault.seal_vault(key_of(1)));
  // Padding to the bound minus the seal overhead makes the sealed result exactly kMaxSealedVault
  // bytes, 64 × 1024 × 1024 = 67,108,864; the assert below checks it.
  text.resize(RecoveryVault::kMaxSealedVault - kSealOverhead, ' ');
  const Bytes at_bound = seal_state_text(view_of(text));
  ASSERT_EQ(at_bound.size(), RecoveryVault::kMaxSealedVault);
  // Spaces after the state are accepted, so the padded text restores to the same vault.
  auto restored = RecoveryVault::restore(kId, kLabel, key_of(1), at_bound);
  ASSERT_TRUE(restored.ok());
  expect_same_vault(*restored, vault);

  // One more space makes the sealed size kMaxSealedVault + 1.
  text.push_back(' ');
  const Bytes past_bound = seal_state_text(view_of(text));
  ASSERT_EQ(past_bound.size(), RecoveryVault::kMaxSealedVault + 1);
  EXPECT_EQ(outcome(RecoveryVault::restore(kId, kLabel, key_of(1), past_bound)), "Invalid");

  // Bytes of that size that are not a genuine vault are opened and fail to
  // authenticate.
  EXPECT_EQ(outcome(RecoveryVault::restore(kId, kLabel, key_of(1), Bytes(RecoveryVault::kMaxSealedVault, 7))),
            "Invalid");
}

TEST(RecoveryVaultRestore, RefusesStatesItWouldNeverWrite) {
  // The cases vary only the seed length, to 31 and 33, around this 32-byte seed.
  const Bytes seed(32, 9);
  const Bytes signer = signer_state(kLabel);
  // One byte past the 128-byte id bound that create enforces.
  const std::string long_id(129, 'v');
  struct Case {
    const char* name;
    Bytes sealed;
    std::string id;
    const char* expected;
  };
  const Bytes good = vault_state_text(1, seed, signer);
  Bytes unknown_key = good;
  // Drops the closing brace, then appends one more member and the brace, so the record differs
  // from a written one only by an unknown key.
  unknown_key.pop_back();
  append(unknown_key, as_bytes(R"(,"extra":1})"));
  // Each refused case changes one thing from the good state; the 129-byte id is also used in the
  // AAD, so that refusal cannot come from a mismatched AAD, and the signer cases show the sealed
  // signer inside is opened and checked against the vault label.
  const Case cases[] = {
      {"the state as written", seal_state_text(good), kId, "ok"},
      {"version 2", seal_state_text(vault_state_text(2, seed, signer)), kId, "Invalid"},
      {"version 0", seal_state_text(vault_state_text(0, seed, signer)), kId, "Invalid"},
      {"a 31-byte seed", seal_state_text(vault_state_text(1, Bytes(31, 9), signer)), kId, "Invalid"},
      {"a 33-byte seed", seal_state_text(vault_state_text(1, Bytes(33, 9), signer)), kId, "Invalid"},
      {"an unknown key", seal_state_text(unknown_key), kId, "Invalid"},
      {"not JSON", seal_state_text(bytes_of("vault")), kId, "Invalid"},
      {"an id of 129 bytes", seal_state_text(good, 1, long_id), long_id, "Invalid"},
      {"a signer sealed for another identity",
       seal_state_text(vault_state_text(1, seed, signer_state(bytes_of("vesk/recovery/v1/inst/acct/vault-2")))), kId,
       "Invalid"},
      {"a signer that is not a sealed state", seal_state_text(vault_state_text(1, seed, Bytes(40, 1))), kId,
       "Invalid"},
      {"a signing device that holds a group",
       seal_state_text(vault_state_text(1, seed, signer_state(kLabel, true))), kId, "Invalid"},
  };
  for (const Case& c : cases) {
    // All cases restore with kLabel and key_of(1); only the id and sealed bytes vary.
    EXPECT_EQ(outcome(RecoveryVault::restore(c.id, kLabel, key_of(1), c.sealed)), c.expected) << c.name;
  }
}

// A custodian enrollment statement for `vault` with the given strings.
struct Enrollment {
  // The statement is a JSON array of seven strings in this order: label, installation, account,
  // vault id, note, recovery key and signing key; the defaults match kLabel's pieces.
  std::string label = "vesk/custodian-key/v1";
  std::string installation = "inst";
  std::string account = "acct";
  std::string vault_id = kId;
  std::string note = "custodian";
  std::string recovery_key;
  std::string signing_key;
  std::string extra;  // raw elements appended

  // Encodes the vault's recipient and signing public keys in base64, so a default statement names
  // this vault's own keys.
  explicit Enrollment(const RecoveryVault& vault)
      : recovery_key(base64_encode(vault.recipient()->public_key)),
        signing_key(base64_encode(vault.signing_identity()->signing_key)) {}

  // Joins the fields with no escaping, so values must not hold quotes or backslashes; `extra`
  // lands after the seventh string, before the closing bracket.
  std::string text() const {
    return "[\"" + label + "\",\"" + installation + "\",\"" + account + "\",\"" + vault_id + "\",\"" + note +
           "\",\"" + recovery_key + "\",\"" + signing_key + "\"" + extra + "]";
  }
};

// The note, the fifth string, may be 1 to 100 bytes; the sixth and seventh must be this vault's
// keys, and mismatched keys give Unverified rather than Invalid.
TEST(RecoveryVaultEnrollment, StringsFiveToSevenAndTheForm) {
  const RecoveryVault vault = make_vault();
  const RecoveryVault other = make_vault();
  // Builds a default statement for `vault`, applies one change, and returns its text.
  auto with = [&](auto change) {
    Enrollment enrollment(vault);
    change(enrollment);
    return enrollment.text();
  };
  struct Case {
    const char* name;
    std::string statement;
    const char* expected;
  };
  // The last four cases change a piece that must match the vault: its id, the installation or
  // account from its label, or the statement label itself.
  const Case cases[] = {
      {"as expected", with([](Enrollment&) {}), "ok"},
      {"a note of 100 bytes", with([](Enrollment& e) { e.note = std::string(100, 'n'); }), "ok"},
      {"a note of 101 bytes", with([](Enrollment& e) { e.note = std::string(101, 'n'); }), "Invalid"},
      {"an empty note", with([](Enrollment& e) { e.note.clear(); }), "Invalid"},
      {"another recovery key",
       with([&](Enrollment& e) { e.recovery_key = base64_encode(other.recipient()->public_key); }), "Unverified"},
      {"another signing key",
       with([&](Enrollment& e) { e.signing_key = base64_encode(other.signing_identity()->signing_key); }),
       "Unverified"},
      {"an eighth string", with([](Enrollment& e) { e.extra = ",\"x\""; }), "Invalid"},
      {"a number in place of a string", "[\"vesk/custodian-key/v1\",1,\"acct\",\"vault-1\",\"n\",\"k\",\"s\"]",
       "Invalid"},
      {"another vault id", with([](Enrollment& e) { e.vault_id = "vault-2"; }), "Invalid"},
      {"another installation", with([](Enrollment& e) { e.installation = "other"; }), "Invalid"},
      {"another account", with([](Enrollment& e) { e.account = "other"; }), "Invalid"},
      {"another label", with([](Enrollment& e) { e.label = "vesk/custodian-key/v2"; }), "Invalid"},
  };
  for (const Case& c : cases) {
    // Each accepted statement must verify under the vault's signing key over
    // enrollment_signing_bytes of the exact statement bytes.
    auto signature = vault.sign_enrollment(as_bytes(c.statement));
    EXPECT_EQ(outcome(signature), c.expected) << c.name;
    if (signature.ok()) {
      EXPECT_TRUE(ed25519::verify(vault.signing_identity()->signing_key,
                                  client::enrollment_signing_bytes(as_bytes(c.statement)), *signature))
          << c.name;
    }
  }
}

TEST(RecoveryVaultEnrollment, SignsTheBytesAsReceivedAndNeedsTheVaultLabelForm) {
  const RecoveryVault vault = make_vault();
  const std::string compact = Enrollment(vault).text();
  std::string spaced = compact;
  // A space after the opening bracket and a trailing newline still parse as the same seven
  // strings.
  spaced.insert(1, " ");
  spaced += "\n";
  const Bytes first = *vault.sign_enrollment(as_bytes(compact));
  const Bytes second = *vault.sign_enrollment(as_bytes(spaced));
  // Ed25519 signatures are deterministic, so different signatures show the signed bytes differ:
  // the vault signs what it received, not a re-serialized form.
  EXPECT_NE(first, second);
  EXPECT_TRUE(ed25519::verify(vault.signing_identity()->signing_key,
                              client::enrollment_signing_bytes(as_bytes(spaced)), second));

  // A vault whose label is not "vesk/recovery/v1/<installation>/<account>/<id>"
  // signs no enrollment.
  const RecoveryVault unlabelled = make_vault(kId, bytes_of("plain label"));
  // Enrollment still fills installation "inst" and account "acct", which a plain label does not
  // carry.
  EXPECT_EQ(outcome(unlabelled.sign_enrollment(as_bytes(Enrollment(unlabelled).text()))), "Invalid");
}

TEST(RecoveryVaultSigning, ActionsAndTransfersVerifyWithTheSigningIdentity) {
  const RecoveryVault vault = make_vault();
  // Builds an action statement whose kind and custodian_key vary; `custodian` is inserted raw, so
  // it can be a quoted string or null.
  auto action = [](const std::string& kind, const std::string& custodian) {
    return R"({"installation":"i","request":"r","user":"u","device":"d","encryption_public_key":"e",)"
           R"("signing_public_key":"s","reason":"x","expires_at":"t","action":")" +
           kind + R"(","custodian_key":)" + custodian + "}";
  };
  // An approved action names a custodian key; a proved one has null there.
  const std::string approved = action("approved", "\"k\"");
  const std::string proved = action("proved", "null");
  const IdentityPin signer = *vault.signing_identity();

  auto signature = vault.sign_action(as_bytes(proved));
  ASSERT_TRUE(signature.ok());
  EXPECT_TRUE(recovery::verify_action(signer, as_bytes(proved), *signature).ok());
  // A statement without the action fields is refused.
  EXPECT_EQ(outcome(vault.sign_action(bytes_of("{}"))), "Invalid");

  const std::string digest(64, 'a');
  const Bytes blob = bytes_of("envelope");
  // A transfer signs the approved action together with a name, a 64-character digest and the blob.
  auto transfer = vault.sign_transfer(as_bytes(approved), "archive", digest, blob);
  ASSERT_TRUE(transfer.ok());
  EXPECT_TRUE(recovery::verify_transfer(signer, as_bytes(approved), "archive", digest, blob, *transfer).ok());
  // A transfer needs an approved action, a lowercase digest and a non-empty blob; each refusal
  // below changes one of these.
  EXPECT_EQ(outcome(vault.sign_transfer(as_bytes(proved), "archive", digest, blob)), "Invalid");
  EXPECT_EQ(outcome(vault.sign_transfer(as_bytes(approved), "archive", std::string(64, 'A'), blob)), "Invalid");
  EXPECT_EQ(outcome(vault.sign_transfer(as_bytes(approved), "archive", digest, Bytes{})), "Invalid");
}

// A history record signed by a device for the audience {u1, u2}, in an
// envelope for `recipients`.
struct History {
  // A device with an mls identity label signs the record.
  Device sender = make_device("vesk/mls/v1/inst/acct/dev");
  // The revision, 4, is part of the context; reading with revision 5 fails with Invalid.
  Context context{"inst", "conv", "client-1", 4};
  // The audience is given out of order as u2, u1; reads for either succeed.
  SignedRecord record = value_or_throw(sender.sign_history(context, {"u2", "u1"}, bytes_of("secret body")), "sign");

  // Encrypts the signed record to each given recipient.
  Bytes envelope_for(std::vector<Recipient> recipients) const {
    return value_or_throw(recovery::encrypt(record, recipients), "encrypt");
  }
};

TEST(RecoveryVaultHistory, ReadHistoryFollowsTheAudience) {
  const RecoveryVault vault = make_vault();
  const History history;
  const Bytes envelope = history.envelope_for({*vault.recipient()});
  const IdentityPin sender = history.sender.identity();

  auto text = vault.read_history(history.context, sender, envelope, "u1");
  ASSERT_TRUE(text.ok());
  // The opened text is the record's own JSON text.
  EXPECT_EQ(to_public_copy(*text), to_public_copy(json::record_text(history.record)));
  EXPECT_TRUE(vault.read_history(history.context, sender, envelope, "u2").ok());
  // Membership is by exact match: another case, a prefix or a longer name is refused with
  // Unverified.
  for (const char* outsider : {"u3", "U1", "u", "u12"}) {
    EXPECT_EQ(outcome(vault.read_history(history.context, sender, envelope, outsider)), "Unverified") << outsider;
  }
  // Decryption failures keep their codes: another sender, another context,
  // an envelope for someone else.
  EXPECT_EQ(outcome(vault.read_history(history.context, make_device("x").identity(), envelope, "u1")),
            "Unverified");
  Context other_context = history.context;
  other_context.revision = 5;
  // A changed context gives Invalid, unlike the other failures here, which give Unverified.
  EXPECT_EQ(outcome(vault.read_history(other_context, sender, envelope, "u1")), "Invalid");
  // Encrypted only to another vault, so this vault cannot open it.
  const Bytes for_other = history.envelope_for({*make_vault("vault-2").recipient()});
  EXPECT_EQ(outcome(vault.read_history(history.context, sender, for_other, "u1")), "Unverified");
}

TEST(RecoveryVaultHistory, RewrapKeepsTheSenderSignatureForTheTargetOnly) {
  const RecoveryVault vault = make_vault();
  const RecoveryVault target = make_vault("vault-2");
  const History history;
  const Bytes envelope = history.envelope_for({*vault.recipient()});
  const IdentityPin sender = history.sender.identity();

  // The vault opens its envelope and encrypts the signed record anew to the target, for viewer u2,
  // who is in the audience.
  auto rewrapped = vault.rewrap(history.context, sender, envelope, *target.recipient(), "u2");
  ASSERT_TRUE(rewrapped.ok());
  // The target reads as u1, so the viewer named at rewrap does not narrow the audience, and the
  // record still checks against `sender`.
  auto read = target.read_history(history.context, sender, *rewrapped, "u1");
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(to_public_copy(*read), to_public_copy(json::record_text(history.record)));
  // Only the target can open the new envelope.
  EXPECT_EQ(outcome(vault.read_history(history.context, sender, *rewrapped, "u1")), "Unverified");

  // A viewer outside the audience cannot get a rewrap.
  EXPECT_EQ(outcome(vault.rewrap(history.context, sender, envelope, *target.recipient(), "u3")), "Unverified");
  Recipient short_key = *target.recipient();
  // A 31-byte recipient key is refused with Invalid.
  short_key.public_key.pop_back();
  EXPECT_EQ(outcome(vault.rewrap(history.context, sender, envelope, short_key, "u1")), "Invalid");
}

TEST(RecoveryVaultState, AMovedFromVaultIsUnavailable) {
  RecoveryVault vault = make_vault();
  // The moved-from vault keeps no keys; each call on it reports Unavailable.
  RecoveryVault moved = std::move(vault);
  EXPECT_TRUE(moved.recipient().ok());
  EXPECT_EQ(outcome(vault.recipient()), "Unavailable");  // NOLINT: use after move is the point
  EXPECT_EQ(outcome(vault.signing_identity()), "Unavailable");
  EXPECT_EQ(outcome(vault.seal_vault(key_of(1))), "Unavailable");
  EXPECT_EQ(outcome(vault.sign_action(bytes_of("{}"))), "Unavailable");
}

}  // namespace
}  // namespace vesk_device_test
