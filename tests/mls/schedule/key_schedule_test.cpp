/*
 * Checks the cipher-suite-1 key schedule against JSON test vectors and against its own refusals.
 * The key-schedule vector chains five epochs: each epoch's init_secret is the input of the next
 * advance_key_schedule call. Each epoch is also cross-checked so that a joiner who starts only
 * from joiner_secret and the GroupContext reaches the same secrets. The psk_secret and welcome
 * vectors cover compute_psk_secret and the joiner's path from an encrypted GroupSecrets to a
 * verified GroupInfo. The remaining tests pin the exact input sizes, the random first epoch, the
 * stored EpochSecrets encoding and the bound on the PSK count.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mls/protection/group_info_signature.h"
#include "mls/crypto/crypto.h"
#include "mls/schedule/key_schedule.h"
#include "mls/wire/messages.h"
#include "mls/wire/types.h"
#include "mls/suite_vectors.h"
#include "support/vectors.h"

namespace vesk_crypto::mls {
namespace {

using testing::suite_one_entries;
using vesk_test::hex;
using vesk_test::Json;
using vesk_test::TrackedVector;

// key-schedule.json, suite 1: five epochs chained through init_secret, every
// derived secret, the external public key and one exporter output per epoch.
TEST(KeyScheduleVector, SuiteOneEveryEpoch) {
  const Json all = vesk_test::load_json("mls/key-schedule.json");
  int checked = 0;
  for (const Json* entry : suite_one_entries(all)) {
    ++checked;
    TrackedVector v(*entry, "key-schedule");
    EXPECT_EQ(v.number("cipher_suite"), kCipherSuite);
    const Bytes group_id = v.bytes("group_id");
    SecretBytes init_secret = secret_copy(v.bytes("initial_init_secret"));

    // The epoch number goes into the GroupContext. The vector lists epochs from 0 upward, so the
    // counter must reach exactly 5 after the loop.
    std::uint64_t epoch_number = 0;
    for (const Json& epoch_entry : v.at("epochs")) {
      TrackedVector e(epoch_entry, "epoch " + std::to_string(epoch_number));
      GroupContext context;
      context.cipher_suite = kCipherSuite;
      context.group_id = group_id;
      context.epoch = epoch_number;
      context.tree_hash = e.bytes("tree_hash");
      context.confirmed_transcript_hash = e.bytes("confirmed_transcript_hash");
      auto encoded_context = tls_encode(context);
      ASSERT_TRUE(encoded_context.ok());
      EXPECT_EQ(hex(*encoded_context), hex(e.bytes("group_context")));

      const Bytes commit_secret = e.bytes("commit_secret");
      const Bytes psk_secret = e.bytes("psk_secret");
      // One call takes the previous init_secret, this epoch's commit_secret and psk_secret, and
      // the context. It returns joiner_secret, welcome_secret and the full EpochSecrets together,
      // so a single wrong input shows up in every comparison below.
      auto schedule = advance_key_schedule(view_of(init_secret), commit_secret, psk_secret, context);
      ASSERT_TRUE(schedule.ok());
      const EpochSecrets& secrets = schedule->epoch;
      EXPECT_EQ(hex(schedule->joiner_secret), hex(e.bytes("joiner_secret")));
      EXPECT_EQ(hex(schedule->welcome_secret), hex(e.bytes("welcome_secret")));
      EXPECT_EQ(hex(secrets.init_secret), hex(e.bytes("init_secret")));
      EXPECT_EQ(hex(secrets.sender_data_secret), hex(e.bytes("sender_data_secret")));
      EXPECT_EQ(hex(secrets.encryption_secret), hex(e.bytes("encryption_secret")));
      EXPECT_EQ(hex(secrets.exporter_secret), hex(e.bytes("exporter_secret")));
      EXPECT_EQ(hex(secrets.epoch_authenticator), hex(e.bytes("epoch_authenticator")));
      EXPECT_EQ(hex(secrets.external_secret), hex(e.bytes("external_secret")));
      EXPECT_EQ(hex(secrets.confirmation_key), hex(e.bytes("confirmation_key")));
      EXPECT_EQ(hex(secrets.membership_key), hex(e.bytes("membership_key")));
      EXPECT_EQ(hex(secrets.resumption_psk), hex(e.bytes("resumption_psk")));

      // Only the public half of the key pair derived from external_secret is in the vector, so
      // only that half is compared.
      auto external = derive_external_key_pair(view_of(secrets.external_secret));
      ASSERT_TRUE(external.ok());
      EXPECT_EQ(hex(external->public_key), hex(e.bytes("external_pub")));

      // The exporter label is a text string (it happens to look like hex); the context is hex bytes.
      TrackedVector x(e.at("exporter"), "exporter");
      const std::string label = x.text("label");
      auto exported =
          mls_exporter(view_of(secrets.exporter_secret), as_bytes(label), x.bytes("context"), x.number("length"));
      ASSERT_TRUE(exported.ok());
      EXPECT_EQ(hex(*exported), hex(x.bytes("secret")));
      x.expect_all_read();

      // A joiner reaches the same epoch from joiner_secret and GroupContext alone.
      auto joined = derive_epoch_secrets(view_of(schedule->joiner_secret), psk_secret, context);
      ASSERT_TRUE(joined.ok());
      auto ours = encode_epoch_secrets(secrets);
      auto theirs = encode_epoch_secrets(*joined);
      ASSERT_TRUE(ours.ok() && theirs.ok());
      EXPECT_EQ(hex(*theirs), hex(*ours));
      auto welcome = derive_welcome_secret(view_of(schedule->joiner_secret), psk_secret);
      ASSERT_TRUE(welcome.ok());
      EXPECT_EQ(hex(*welcome), hex(schedule->welcome_secret));

      // This fails if the epoch entry holds a field that no line above read, so new vector fields
      // cannot go unchecked.
      e.expect_all_read();
      // The next epoch starts from this epoch's init_secret. A wrong derivation therefore also
      // breaks every later epoch of the chain.
      init_secret = secrets.init_secret;
      ++epoch_number;
    }
    EXPECT_EQ(epoch_number, 5u);
    v.expect_all_read();
  }
  // The file must hold exactly one suite-1 entry; zero entries would otherwise pass silently.
  EXPECT_EQ(checked, 1);
}

// psk_secret.json, suite 1: external PSKs chained in order (section 8.4).
TEST(PskSecretVector, SuiteOneExternalPsks) {
  const Json all = vesk_test::load_json("mls/psk_secret.json");
  int checked = 0;
  for (const Json* entry : suite_one_entries(all)) {
    TrackedVector v(*entry, "psk_secret");
    EXPECT_EQ(v.number("cipher_suite"), kCipherSuite);
    // Each input pairs the TLS encoding of an External PreSharedKeyID with its PSK value. The
    // inputs keep the vector's order, because the chaining depends on order.
    std::vector<PskInput> inputs;
    for (const Json& psk_entry : v.at("psks")) {
      TrackedVector p(psk_entry, "psk");
      PreSharedKeyID id;
      id.psk_type = PskType::External;
      id.psk_id = p.bytes("psk_id");
      id.psk_nonce = p.bytes("psk_nonce");
      auto encoded = tls_encode(id);
      ASSERT_TRUE(encoded.ok());
      inputs.push_back(PskInput{*encoded, secret_copy(p.bytes("psk"))});
      p.expect_all_read();
    }
    auto secret = compute_psk_secret(inputs);
    ASSERT_TRUE(secret.ok());
    EXPECT_EQ(hex(*secret), hex(v.bytes("psk_secret"))) << inputs.size() << " PSKs";
    // An empty PSK list must give the same value as zero_secret(). The welcome test relies on this
    // when GroupSecrets carries no PSKs.
    if (inputs.empty()) {
      EXPECT_EQ(*secret, zero_secret());
    }
    v.expect_all_read();
    ++checked;
  }
  // At least two suite-1 entries are required, so the test covers more than one list length.
  EXPECT_GT(checked, 1);
}

// welcome.json, suite 1: the joiner's path through the key schedule. The
// joiner_secret from the Welcome's GroupSecrets gives the welcome key and
// nonce that open the GroupInfo, and the epoch's confirmation_key that
// reproduces its confirmation tag.
TEST(WelcomeVector, JoinerKeyPathOpensGroupInfo) {
  const Json all = vesk_test::load_json("mls/welcome.json");
  int checked = 0;
  for (const Json* entry : suite_one_entries(all)) {
    TrackedVector v(*entry, "welcome");
    EXPECT_EQ(v.number("cipher_suite"), kCipherSuite);
    const SecretBytes init_private_key = secret_copy(v.bytes("init_priv"));
    const Bytes key_package_message = v.bytes("key_package");
    const Bytes welcome_message = v.bytes("welcome");

    // Both are MLSMessages: version mls10, then wire format KeyPackage (5) or Welcome (3).
    ASSERT_GT(key_package_message.size(), 4u);
    ASSERT_GT(welcome_message.size(), 4u);
    EXPECT_EQ(hex(ByteView(key_package_message).first(4)), "00010005");
    EXPECT_EQ(hex(ByteView(welcome_message).first(4)), "00010003");
    // The KeyPackage ref is hashed over the KeyPackage without its 4-byte MLSMessage header. It
    // picks out the EncryptedGroupSecrets addressed to this joiner.
    const Bytes key_package_ref = make_key_package_ref(ByteView(key_package_message).subspan(4));
    auto welcome = tls_decode_exact<Welcome>(ByteView(welcome_message).subspan(4));
    ASSERT_TRUE(welcome.ok());

    const EncryptedGroupSecrets* ours = nullptr;
    // If several entries match, the last one wins. If none match, the pointer stays null and the
    // assertion below stops the test.
    for (const EncryptedGroupSecrets& secrets : welcome->secrets) {
      if (secrets.new_member == key_package_ref) ours = &secrets;
    }
    ASSERT_NE(ours, nullptr);
    // The GroupSecrets are opened with the joiner's init private key under the "Welcome" label.
    // The encrypted GroupInfo bytes are passed in as well.
    auto group_secrets_bytes =
        decrypt_with_label(init_private_key, "Welcome", welcome->encrypted_group_info,
                           ours->encrypted_group_secrets.kem_output, ours->encrypted_group_secrets.ciphertext);
    ASSERT_TRUE(group_secrets_bytes.ok());
    auto group_secrets = tls_decode_exact<GroupSecrets>(view_of(*group_secrets_bytes));
    ASSERT_TRUE(group_secrets.ok());
    // This vector's GroupSecrets carry no PSKs, so psk_secret is zero_secret(). A Welcome with
    // PSKs would need compute_psk_secret over them instead.
    ASSERT_TRUE(group_secrets->psks.empty());
    const SecretBytes psk_secret = zero_secret();

    // The chain runs from joiner_secret and psk_secret to welcome_secret, then to the welcome key
    // and nonce. The GroupInfo is opened with these and empty associated data.
    auto welcome_secret = derive_welcome_secret(view_of(group_secrets->joiner_secret), view_of(psk_secret));
    ASSERT_TRUE(welcome_secret.ok());
    auto welcome_key = derive_welcome_key(view_of(*welcome_secret));
    ASSERT_TRUE(welcome_key.ok());
    auto group_info_bytes =
        aead_open(view_of(welcome_key->key), view_of(welcome_key->nonce), ByteView{}, welcome->encrypted_group_info);
    ASSERT_TRUE(group_info_bytes.ok());
    auto group_info = tls_decode_exact<GroupInfo>(view_of(*group_info_bytes));
    ASSERT_TRUE(group_info.ok());
    // The signature is checked with the signer's public key from the vector before any field of
    // the GroupInfo is trusted for the epoch derivation.
    EXPECT_TRUE(verify_group_info(*group_info, v.bytes("signer_pub")).ok());

    // The epoch secrets come from joiner_secret and the decrypted GroupContext. The confirmation
    // tag is the MAC of confirmed_transcript_hash under confirmation_key, so matching it proves
    // the joiner reached the sender's epoch.
    auto epoch = derive_epoch_secrets(view_of(group_secrets->joiner_secret), view_of(psk_secret),
                                      group_info->group_context);
    ASSERT_TRUE(epoch.ok());
    const Bytes confirmation_tag =
        mac(view_of(epoch->confirmation_key), group_info->group_context.confirmed_transcript_hash);
    EXPECT_EQ(hex(confirmation_tag), hex(group_info->confirmation_tag));
    v.expect_all_read();
    ++checked;
  }
  EXPECT_EQ(checked, 1);
}

// Each of the nine entry points takes secrets of exactly kHashSize bytes. The test puts a secret
// one byte short or one byte long into each position in turn, keeping the others good, and expects
// Invalid every time.
TEST(KeySchedule, RefusesSecretsOfTheWrongSize) {
  const GroupContext context;
  const SecretBytes good(kHashSize, 1);
  const SecretBytes short_secret(kHashSize - 1, 1);
  const SecretBytes long_secret(kHashSize + 1, 1);
  for (const SecretBytes* bad : {&short_secret, &long_secret}) {
    const std::vector<CryptoError> errors = {
        advance_key_schedule(view_of(*bad), view_of(good), view_of(good), context).error(),
        advance_key_schedule(view_of(good), view_of(*bad), view_of(good), context).error(),
        advance_key_schedule(view_of(good), view_of(good), view_of(*bad), context).error(),
        derive_epoch_secrets(view_of(*bad), view_of(good), context).error(),
        derive_welcome_secret(view_of(good), view_of(*bad)).error(),
        derive_welcome_key(view_of(*bad)).error(),
        derive_from_epoch_secret(view_of(*bad)).error(),
        derive_external_key_pair(view_of(*bad)).error(),
        mls_exporter(view_of(*bad), as_bytes("l"), ByteView{}, 16).error(),
    };
    for (CryptoError error : errors) EXPECT_EQ(error, CryptoError::Invalid);
  }
}

// Two calls must draw different init secrets. The encoding holds nine secrets, each counted as 1 +
// kHashSize bytes; with kHashSize 32 that is 297 bytes.
TEST(KeySchedule, FirstEpochIsFreshAndComplete) {
  auto first = create_first_epoch_secrets();
  auto second = create_first_epoch_secrets();
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_NE(first->init_secret, second->init_secret);
  auto encoded = encode_epoch_secrets(*first);
  ASSERT_TRUE(encoded.ok());
  EXPECT_EQ(encoded->size(), 9 * (1 + kHashSize));
}

// Encoding, decoding and encoding again must give identical bytes. This shows decode keeps every
// secret and its order.
TEST(EpochSecretsStorage, RoundTripAndRefusals) {
  auto secrets = create_first_epoch_secrets();
  ASSERT_TRUE(secrets.ok());
  auto encoded = encode_epoch_secrets(*secrets);
  ASSERT_TRUE(encoded.ok());
  auto decoded = decode_epoch_secrets(view_of(*encoded));
  ASSERT_TRUE(decoded.ok());
  auto again = encode_epoch_secrets(*decoded);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *encoded);

  // The encryption secret may be dropped once the secret tree holds it.
  EpochSecrets without_tree_root = *secrets;
  without_tree_root.encryption_secret.clear();
  auto shorter = encode_epoch_secrets(without_tree_root);
  ASSERT_TRUE(shorter.ok());
  auto shorter_decoded = decode_epoch_secrets(view_of(*shorter));
  ASSERT_TRUE(shorter_decoded.ok());
  EXPECT_TRUE(shorter_decoded->encryption_secret.empty());

  // Any other secret missing, a truncation or a trailing byte is refused.
  EpochSecrets without_membership_key = *secrets;
  without_membership_key.membership_key.clear();
  auto missing = encode_epoch_secrets(without_membership_key);
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(decode_epoch_secrets(view_of(*missing)).error(), CryptoError::Invalid);
  // The cuts start at 0 and step by 7 bytes, so they land both inside length prefixes and inside
  // secret bodies. Every prefix must be refused.
  for (std::size_t cut = 0; cut < encoded->size(); cut += 7) {
    EXPECT_EQ(decode_epoch_secrets(ByteView(encoded->data(), cut)).error(), CryptoError::Invalid) << cut;
  }
  SecretBytes longer = *encoded;
  longer.push_back(0);
  EXPECT_EQ(decode_epoch_secrets(view_of(longer)).error(), CryptoError::Invalid);
}

// 0x10000 inputs is one more than a 16-bit PSK count can hold, so compute_psk_secret must refuse
// the list outright.
TEST(KeySchedule, PskLabelCountIsBounded) {
  std::vector<PskInput> too_many(0x10000);
  auto refused = compute_psk_secret(too_many);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), CryptoError::Invalid);
}

}  // namespace
}  // namespace vesk_crypto::mls
