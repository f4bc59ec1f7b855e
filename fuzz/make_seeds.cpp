// fuzz_make_seeds: makes the fixed group of the device targets and a small
// seed corpus for every target, written under the directory given as the only
// argument (the fuzz/ folder of the source tree):
//   fixtures/receiver.json, joiner.json, pins.json,  the fixed group
//     owner.json, joiner_key_package
//   corpus/<target>/<name>                           one file per seed
// Run it again only to replace the group: the device and recovery seeds are
// valid only with the fixtures written in the same run.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/base64.h"
#include "device/device.h"
#include "device/device_clock.h"
#include "fixed_group.h"
#include "json/record_writer.h"
#include "member_framing.h"
#include "mls/group/group_welcome.h"
#include "records/envelope.h"
#include "records/vault_state.h"
#include "records/wrapped_key.h"
#include "recovery/envelope_encrypt.h"

namespace {

using namespace vesk_crypto;

std::filesystem::path g_root;

void write_file(const std::filesystem::path& relative, ByteView bytes) {
  const std::filesystem::path path = g_root / relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  FUZZ_CHECK(out.good());
}

void write_text(const std::filesystem::path& relative, std::string_view text) { write_file(relative, as_bytes(text)); }

// A seed of a target whose first byte picks what the rest is.
void write_selected(const std::filesystem::path& relative, std::uint8_t selector, ByteView bytes) {
  Bytes seed{selector};
  seed.insert(seed.end(), bytes.begin(), bytes.end());
  write_file(relative, seed);
}

template <class T>
T must(Result<T> result, const char* what) {
  if (!result.ok()) {
    std::fprintf(stderr, "fuzz_make_seeds: %s failed\n", what);
    std::exit(1);
  }
  return std::move(result).value();
}

void must(const Status& status, const char* what) {
  if (!status.ok()) {
    std::fprintf(stderr, "fuzz_make_seeds: %s failed\n", what);
    std::exit(1);
  }
}

SecretBytes snapshot_text(const Device& device) {
  json::RecordWriter writer;
  write_snapshot_json(writer, must(device.snapshot(), "snapshot"));
  return std::move(writer).take();
}

PinnedPackage package_of(Device& device) {
  const IdentityPin pin = device.identity();
  return PinnedPackage{must(device.key_package(), "key_package"), pin.credential, pin.signing_key};
}

// The body of an MLSMessage (after its version and wire format).
ByteView message_body(const Bytes& message) { return ByteView(message).subspan(4); }

// Seeds of fuzz_member_commit: flags || Commit || tag, flags || Proposal.
void write_commit_seed(const std::string& name, std::uint8_t flags, const mls::Commit& commit, ByteView tag = {}) {
  Bytes seed = must(mls::tls_encode(commit), "encode commit");
  seed.insert(seed.end(), tag.begin(), tag.end());
  write_selected("corpus/member_commit/" + name, flags, seed);
}

void write_proposal_seed(const std::string& name, const mls::Proposal& proposal) {
  write_selected("corpus/member_commit/" + name, vesk_fuzz::kProposalOnly, must(mls::tls_encode(proposal), "encode"));
}

mls::Commit commit_of(std::vector<mls::Proposal> proposals) {
  mls::Commit commit;
  for (mls::Proposal& proposal : proposals) commit.proposals.push_back(mls::ProposalOrRef{std::move(proposal)});
  return commit;
}

mls::Proposal external_psk_proposal() {
  mls::PreSharedKeyID id;
  id.psk_id = to_bytes(as_bytes("psk"));
  id.psk_nonce = Bytes(32, 0x42);
  return mls::Proposal{mls::PreSharedKey{id}};
}

// The member_commit seeds: the owner's commits and proposals of its epoch,
// valid ones first (the commit that adds the joiner, with a fresh path or
// with a path and tag kept in the seed), then ones the receiver refuses at
// each later stage.
void write_member_commit_seeds(const vesk_fuzz::Owner& owner, const mls::KeyPackage& joiner) {
  using namespace vesk_fuzz;
  const auto add_joiner = [&] { return mls::Proposal{mls::Add{joiner}}; };
  const auto remove_receiver = [] { return mls::Proposal{mls::Remove{mls::LeafIndex{1}}}; };
  write_commit_seed("add_joiner_fresh_path", kFreshPath | kTrueTag, commit_of({add_joiner()}));
  write_commit_seed("add_joiner_later_generation", kFreshPath | kTrueTag | (3 << kSkipShift),
                    commit_of({add_joiner()}));
  // The whole commit with its path and true tag: the target signs the same
  // content again (Ed25519 signatures are deterministic), so the tag holds.
  CommitFraming fresh;
  fresh.fresh_path = true;
  fresh.true_tag = true;
  const auto content = owner_content(owner, commit_of({add_joiner()}), fresh);
  FUZZ_CHECK(content.has_value());
  write_commit_seed("add_joiner_path_kept", 0, std::get<mls::Commit>(content->content.body),
                    content->auth.confirmation_tag);
  write_commit_seed("add_joiner_path_kept_resigned", kResign, std::get<mls::Commit>(content->content.body),
                    content->auth.confirmation_tag);
  write_commit_seed("add_puppet_fresh_path", kFreshPath | kTrueTag | kPuppetPackages, commit_of({add_joiner()}));
  write_commit_seed("add_joiner_without_path", kTrueTag, commit_of({add_joiner()}));
  write_commit_seed("empty_fresh_path", kFreshPath | kTrueTag, commit_of({}));
  write_commit_seed("remove_receiver_fresh_path", kFreshPath | kTrueTag, commit_of({remove_receiver()}));
  write_commit_seed("add_and_remove_fresh_path", kFreshPath | kTrueTag, commit_of({add_joiner(), remove_receiver()}));
  write_commit_seed("extensions_fresh_path", kFreshPath | kTrueTag,
                    commit_of({mls::Proposal{mls::GroupContextExtensions{}}}));
  write_commit_seed("external_psk", kTrueTag, commit_of({external_psk_proposal()}));
  mls::ReInit reinit;
  reinit.group_id = to_bytes(as_bytes("vesk/installation/next"));
  write_commit_seed("reinit", kTrueTag, commit_of({mls::Proposal{reinit}}));
  write_commit_seed("add_joiner_wrong_tag", kFreshPath, commit_of({add_joiner()}), Bytes(32, 0x5A));
  write_proposal_seed("proposal_add_joiner", add_joiner());
  write_proposal_seed("proposal_remove_receiver", remove_receiver());
}

// The member_welcome seeds: the GroupSecrets and GroupInfo of the Welcome that
// adds the joiner (as it was sent, and with the owner's corrections on), then
// variants the joiner refuses at later stages.
void write_member_welcome_seeds(const Snapshot& joiner, ByteView welcome_message) {
  using namespace vesk_fuzz;
  mls::KeyValueStore store;
  for (const auto& [key, value] : joiner.storage) store.put(key, view_of(value));
  const mls::MLSMessage message = must(mls::decode_mls_message(welcome_message), "decode welcome");
  const mls::OpenedWelcome opened = must(mls::open_welcome(store, std::get<mls::Welcome>(message.body)), "open");
  const auto write_seed = [](const std::string& name, std::uint8_t flags, const mls::GroupSecrets& secrets,
                             const mls::GroupInfo& info) {
    Bytes seed = to_public_copy(must(mls::encode_secret(secrets), "encode secrets"));
    const Bytes encoded_info = must(mls::tls_encode(info), "encode info");
    seed.insert(seed.end(), encoded_info.begin(), encoded_info.end());
    write_selected("corpus/member_welcome/" + name, flags, seed);
  };
  write_seed("as_sent", 0, opened.secrets, opened.info);
  write_seed("corrected", kTrueTreeHash | kTrueTag, opened.secrets, opened.info);
  write_seed("resigned", kTrueTreeHash | kTrueTag | kResign, opened.secrets, opened.info);
  mls::GroupSecrets no_path = opened.secrets;
  no_path.path_secret.reset();
  write_seed("without_path_secret", kTrueTreeHash | kTrueTag, no_path, opened.info);
  mls::GroupSecrets with_psk = opened.secrets;
  with_psk.psks.push_back(*std::get<mls::PreSharedKey>(external_psk_proposal().body).psk);
  write_seed("external_psk", kTrueTreeHash | kTrueTag, with_psk, opened.info);
  mls::GroupInfo no_tree = opened.info;
  no_tree.extensions.clear();
  write_seed("without_tree", kTrueTag, opened.secrets, no_tree);
  mls::GroupInfo next_epoch = opened.info;
  next_epoch.group_context.epoch += 1;
  write_seed("other_epoch_true_tag", kTrueTreeHash | kTrueTag, opened.secrets, next_epoch);
  write_seed("own_signature", kKeepSignature, opened.secrets, opened.info);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_make_seeds <fuzz folder>\n");
    return 2;
  }
  g_root = argv[1];
  const ScopedDeviceClock clock(vesk_fuzz::kFixtureTime);
  const ByteView group = as_bytes(vesk_fuzz::kGroup);

  // The fixed group: the owner adds the receiver, sends one message, then
  // adds the joiner (a commit the receiver takes in, a Welcome for the joiner).
  Device owner = must(Device::create(to_bytes(as_bytes("vesk/mls/v1/i/a/owner"))), "owner");
  Device receiver = must(Device::create(to_bytes(as_bytes("vesk/mls/v1/i/a/receiver"))), "receiver");
  Device joiner = must(Device::create(to_bytes(as_bytes("vesk/mls/v1/i/a/joiner"))), "joiner");
  const std::vector<IdentityPin> pins = {owner.identity(), receiver.identity(), joiner.identity()};

  must(owner.create_group(group), "create_group");
  const std::vector<PinnedPackage> first = {package_of(receiver)};
  const MembershipCommit added = must(owner.reconfigure(group, first, {}), "reconfigure");
  must(owner.accept_commit(group), "accept_commit");
  const std::vector<IdentityPin> two = {pins[0], pins[1]};
  must(receiver.join(group, *added.welcome, two), "join");

  const Bytes application = must(owner.encrypt(group, as_bytes("hello")), "encrypt");
  // The owner as the member targets frame its messages: this epoch, no
  // pending commit, its handshake ratchet unused.
  const Snapshot owner_state = must(owner.snapshot(), "owner snapshot");
  const SecretBytes owner_text = snapshot_text(owner);
  const std::vector<PinnedPackage> second = {package_of(joiner)};
  const MembershipCommit grown = must(owner.reconfigure(group, second, {}), "reconfigure");

  write_file("fixtures/receiver.json", view_of(snapshot_text(receiver)));
  write_file("fixtures/joiner.json", view_of(snapshot_text(joiner)));
  write_file("fixtures/owner.json", view_of(owner_text));
  write_file("fixtures/joiner_key_package", second[0].key_package);
  json::RecordWriter pin_writer;
  IdentityPin::serialize_list(pin_writer, pins);
  write_file("fixtures/pins.json", view_of(pin_writer.text_buffer()));

  write_file("corpus/device_receive/application", application);
  write_file("corpus/device_receive/commit_adding_joiner", grown.commit);
  write_file("corpus/device_join/welcome", *grown.welcome);
  const mls::KeyPackage joiner_package =
      must(mls::tls_decode_exact<mls::KeyPackage>(second[0].key_package), "decode key package");
  write_member_commit_seeds(vesk_fuzz::load_owner(owner_state), joiner_package);
  write_member_welcome_seeds(must(joiner.snapshot(), "joiner snapshot"), *grown.welcome);

  // The MLS structures, whole and as the bodies of their messages.
  write_selected("corpus/mls_decoders/message_application", 0, application);
  write_selected("corpus/mls_decoders/message_commit", 0, grown.commit);
  write_selected("corpus/mls_decoders/message_welcome", 0, *grown.welcome);
  write_selected("corpus/mls_decoders/key_package", 1, second[0].key_package);
  write_selected("corpus/mls_decoders/welcome", 2, message_body(*grown.welcome));
  write_selected("corpus/mls_decoders/private_message", 11, message_body(application));

  // A history record of the owner, and its recovery envelope for the fixed key.
  const recovery::RecoveryKey key = vesk_fuzz::fixed_recovery_key();
  const Recipient recipient = must(key.recipient(), "recipient");
  const SignedRecord record = must(owner.sign_history(vesk_fuzz::fixed_context(), {"a", "b"}, as_bytes("body")),
                                   "sign_history");
  const std::vector<Recipient> recipients = {recipient};
  const Bytes envelope = must(recovery::encrypt(record, recipients), "encrypt envelope");
  write_file("corpus/recovery_decrypt/envelope", envelope);
  const Envelope parsed_envelope = must(Envelope::from_json(envelope), "envelope");

  // Records, each behind the selector of fuzz_records.
  write_selected("corpus/records/snapshot", 0, view_of(snapshot_text(receiver)));
  json::RecordWriter vault;
  const Bytes seed(32, 0x11);
  write_vault_state_json(vault, 1, seed, as_bytes("sealed signer"));
  write_selected("corpus/records/vault_state", 1, view_of(vault.text_buffer()));
  const std::string statement =
      R"({"installation":"i","conversation":"c","device":"d","client_id":"m1","kind":"message","epoch":3,)"
      R"("roster":"r","packages":["p"],"attachments":[],)"
      R"("ciphertext":"305531dcc50ebca31cf1d5b31e9fc76ed51f66b3b6dd5a030c6539ae6532f979",)"
      R"("welcome":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855","recovery":""})";
  write_selected("corpus/records/statement", 2, as_bytes(statement));
  write_selected("corpus/records/signed_record", 3, view_of(json::record_text(record)));
  write_selected("corpus/records/envelope", 4, envelope);
  write_selected("corpus/records/context", 5, view_of(json::record_text(record.context)));
  write_selected("corpus/records/identity_pin", 6, view_of(json::record_text(pins[0])));
  write_selected("corpus/records/recipient", 7, view_of(json::record_text(recipient)));
  write_selected("corpus/records/wrapped_key", 8, view_of(json::record_text(parsed_envelope.recipients[0])));
  write_selected("corpus/records/pin_list", 9, view_of(pin_writer.text_buffer()));
  json::RecordWriter wrapped_list;
  WrappedKey::serialize_list(wrapped_list, parsed_envelope.recipients);
  write_selected("corpus/records/wrapped_key_list", 10, view_of(wrapped_list.text_buffer()));

  // Texts of the other targets.
  write_text("corpus/delivery_statement/message", statement);
  write_text("corpus/recovery_action/approved",
             R"({"installation":"i","request":"r","user":"u","device":"d","encryption_public_key":"e",)"
             R"("signing_public_key":"s","reason":"why","expires_at":"2030-01-01T00:00:00Z",)"
             R"("action":"approved","custodian_key":"ck"})");
  write_text("corpus/base64/padded_two", "AAECAw==");
  write_text("corpus/base64/padded_one", "AAECAwQ=");
  write_text("corpus/base64/unpadded", "+/+/AAEC");
  write_text("corpus/base64/storage_key", base64_encode(Bytes(32, 0xA5)));
  write_text("corpus/json_value/request",
             R"({"installation":"00000000-0000-4000-8000-000000000001","account":"00000000-0000-4000-8000-)"
             R"(000000000002","id":"00000000-0000-4000-8000-000000000003","storage_key":"AAAAAAAAAAAAAAAAAAAAAA)"
             R"(AAAAAAAAAAAAAAAAAAAAA=","method":"messagingCommand","payload":{"operation":"send","keys":[1,2]}})"
             "\n");
  write_text("corpus/json_value/numbers",
             "[0,-1,18446744073709551615,-9223372036854775808,72057594037927936,-0,0.1,1e300,5e-324,1E+2]");
  write_text("corpus/json_value/strings", R"(["","a","\u00e9\ud83d\ude00\"\\\/\b\f\n\r\t","12345678",{"a":1,"a":2}])");
  write_text("corpus/json_value/nesting", R"({"a":[[{"b":[{}]}]],"c":{"d":{"e":null}},"":true,"z":false})");
  write_file("corpus/json_value/snapshot", view_of(snapshot_text(receiver)));
  std::printf("fuzz_make_seeds: fixtures and seeds written under %s\n", argv[1]);
  return 0;
}
