// bench_mls_commit: membership changes in groups of 2, 100 and 1,024 members.
//
// Each group is made by one bootstrap commit, so every parent but the
// creator's direct path is blank: a commit of the creator then encrypts its
// path secrets to nearly every other leaf, the worst case of an update path.
// For each size it prints:
//   - the time to create a commit that adds one member (update path and
//     Welcome), next to its floor measured in the same run: as many HPKE
//     encryptions (EncryptWithLabel, with their real recipients, contexts and
//     sizes) as that commit makes, done alone; and the ratio of the two;
//   - processing that commit on another member, and joining from its Welcome;
//   - protecting and unprotecting an application message of 1 KiB.
// Then one bootstrap commit that adds 1,023 members at once, with its floor
// (1,023 Welcome encryptions). Times are medians of repeated rounds; commit
// and floor rounds alternate, so a busy machine slows both alike.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "bench_support.h"
#include "mls/crypto/crypto.h"
#include "mls/wire/mls_message.h"
#include "mls_members.h"

namespace {

using namespace vesk_crypto;
using namespace vesk_crypto::mls;
using namespace vesk_bench;
// The benchmarks' Member, not the roster entry of the same name in mls.
using vesk_bench::Member;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One EncryptWithLabel batch: a label and context shared by every recipient,
// as a commit prepares them once.
struct EncryptionBatch {
  std::string_view label;
  Bytes context;
  std::vector<Bytes> recipients;  // HPKE public keys
  std::size_t plaintext_size = 0;
};

// The encryptions of a commit done alone; returns the elapsed milliseconds.
double time_encryptions(const std::vector<EncryptionBatch>& batches) {
  const auto start = Clock::now();
  for (const EncryptionBatch& batch : batches) {
    const SecretBytes plaintext(batch.plaintext_size, 0x5a);
    const hpke::PreparedInfo prepared = check(prepare_encrypt_context(batch.label, batch.context), "prepare");
    for (const Bytes& recipient : batch.recipients) {
      check(encrypt_with_label(recipient, prepared, view_of(plaintext)), "encrypt with label");
    }
  }
  return milliseconds_since(start);
}

std::size_t encryption_count(const std::vector<EncryptionBatch>& batches) {
  std::size_t count = 0;
  for (const EncryptionBatch& batch : batches) count += batch.recipients.size();
  return count;
}

// The encryptions a commit by `committer` made that added `newcomer`,
// read from the committer's tree once the commit is merged: one per node of
// each copath resolution along the filtered direct path (the new member
// left out), then one to the newcomer's init key under the encrypted
// GroupInfo of the Welcome.
std::vector<EncryptionBatch> commit_encryptions(const Group& committer, const Member& newcomer,
                                                const KeyPackage& package, const Bytes& welcome_bytes) {
  const RatchetTree& tree = committer.tree();
  const LeafIndex own = committer.own_leaf();
  const auto added = tree.find_member(newcomer.credential.content, newcomer.signer.public_key);
  if (!added.has_value()) fail("finding the new member");
  EncryptionBatch path{"UpdatePathNode", check(tls_encode(committer.context()), "context encoding"), {}, kHashSize};
  for (NodeIndex node : tree.filtered_direct_path(own)) {
    for (NodeIndex recipient : tree.resolution(tree.copath_child(node, own), {*added})) {
      path.recipients.push_back(*tree.encryption_key(recipient));
    }
  }
  const MLSMessage message = check(decode_mls_message(welcome_bytes), "welcome decoding");
  const Welcome& welcome = std::get<Welcome>(message.body);
  EncryptionBatch joiners{"Welcome", welcome.encrypted_group_info, {package.init_key}, 0};
  // GroupSecrets of a joiner with a path secret: joiner_secret, path_secret, no PSKs.
  joiners.plaintext_size = 1 + kHashSize + 1 + 1 + kHashSize + 1;
  return {path, joiners};
}

void protect_and_unprotect(Member& sender, Member& receiver, std::size_t size) {
  constexpr int kMessages = 200;
  const Bytes plaintext(1024, 0x61);
  std::vector<Bytes> sent;
  auto start = Clock::now();
  for (int i = 0; i < kMessages; ++i) {
    sent.push_back(check(sender.group->encrypt_application(sender.store, sender.signer, plaintext), "protect"));
  }
  const double protect_us = 1000 * milliseconds_since(start) / kMessages;
  std::vector<MLSMessage> decoded;
  for (const Bytes& bytes : sent) decoded.push_back(check(decode_mls_message(bytes), "message decoding"));
  start = Clock::now();
  for (const MLSMessage& message : decoded) {
    auto processed = check(receiver.group->process(receiver.store, message), "unprotect");
    if (!std::holds_alternative<ApplicationMessage>(processed)) fail("unprotect (not an application message)");
  }
  const double unprotect_us = 1000 * milliseconds_since(start) / kMessages;
  std::printf("%4zu members: protect 1 KiB %.1f us, unprotect 1 KiB %.1f us\n", size, protect_us, unprotect_us);
}

void add_one_member(std::size_t size) {
  auto alice = make_member("alice");
  auto bob = make_member("bob");
  alice->group = check(Group::create(alice->store, to_bytes(as_bytes("bench group")), alice->credential,
                                     alice->signer, GroupConfig{}, kNow),
                       "create");
  std::vector<KeyPackage> adds{key_package_of(*bob)};
  for (const KeyPackage& package : new_key_packages(size - 2)) adds.push_back(package);
  CommitOutput bootstrap = check(alice->group->commit(alice->store, alice->signer, adds, {}, kNow), "bootstrap");
  check(alice->group->merge_pending_commit(alice->store), "merge");
  bob->group = join(*bob, *bootstrap.welcome);

  // A commit adding one member, with path and Welcome. Its encryptions are
  // read from a copy of the group that merged it; then commit rounds (each
  // discarding the previous commit) alternate with floor rounds.
  constexpr int kRounds = 11;
  auto newcomer = make_member("newcomer");
  const KeyPackage package = key_package_of(*newcomer);
  CommitOutput output = check(alice->group->commit(alice->store, alice->signer, {package}, {}, kNow), "commit");
  KeyValueStore merged_store;
  merged_store.replace_all(alice->store.copy_all());
  Group merged = check(Group::load(merged_store, alice->group->group_id()), "load");
  check(merged.merge_pending_commit(merged_store), "merge");
  const std::vector<EncryptionBatch> encryptions = commit_encryptions(merged, *newcomer, package, *output.welcome);

  std::vector<double> commit_ms;
  std::vector<double> floor_ms;
  for (int i = 0; i < kRounds; ++i) {
    check(alice->group->discard_pending_commit(alice->store), "discard");
    const auto start = Clock::now();
    output = check(alice->group->commit(alice->store, alice->signer, {package}, {}, kNow), "commit");
    commit_ms.push_back(milliseconds_since(start));
    floor_ms.push_back(time_encryptions(encryptions));
  }

  // Processing it on another member (staging writes nothing, so it repeats).
  const MLSMessage commit = check(decode_mls_message(output.commit), "commit decoding");
  std::vector<double> process_ms;
  for (int i = 0; i < kRounds; ++i) {
    const auto start = Clock::now();
    auto processed = check(bob->group->process(bob->store, commit), "process");
    process_ms.push_back(milliseconds_since(start));
    if (!std::holds_alternative<StagedCommit>(processed)) fail("process (not a commit)");
  }

  // Joining from the Welcome, on a fresh copy of the newcomer's store each time.
  std::vector<double> join_ms;
  for (int i = 0; i < kRounds; ++i) {
    KeyValueStore copy;
    copy.replace_all(newcomer->store.copy_all());
    const auto start = Clock::now();
    MLSMessage welcome = check(decode_mls_message(*output.welcome), "welcome decoding");
    StagedWelcome staged = check(process_welcome(copy, std::get<Welcome>(welcome.body), GroupConfig{}), "join");
    check(std::move(staged).into_group(copy), "into group");
    join_ms.push_back(milliseconds_since(start));
  }

  const double commit_median = median(commit_ms);
  const double floor_median = median(floor_ms);
  std::printf(
      "%4zu members: commit adding one member %.2f ms, floor (%zu HPKE encryptions alone) %.2f ms, ratio %.2f; "
      "processing it %.2f ms, joining from its Welcome %.2f ms (welcome %zu bytes)\n",
      size, commit_median, encryption_count(encryptions), floor_median, commit_median / floor_median,
      median(process_ms), median(join_ms), output.welcome->size());
  protect_and_unprotect(*alice, *bob, size);
}

void bootstrap_commit() {
  constexpr std::size_t kAdded = 1023;
  constexpr int kRounds = 5;
  auto alice = make_member("alice");
  const std::vector<KeyPackage> adds = new_key_packages(kAdded);
  alice->group = check(Group::create(alice->store, to_bytes(as_bytes("bootstrap")), alice->credential, alice->signer,
                                     GroupConfig{}, kNow),
                       "create");
  // Alone in the group, the committer's path reaches no one: the commit's
  // encryptions are the GroupSecrets of each joiner.
  EncryptionBatch joiners{"Welcome", {}, {}, 1 + kHashSize + 1 + 1};
  for (const KeyPackage& package : adds) joiners.recipients.push_back(package.init_key);
  std::vector<double> commit_ms;
  std::vector<double> floor_ms;
  CommitOutput output;
  for (int i = 0; i < kRounds; ++i) {
    if (alice->group->has_pending_commit()) check(alice->group->discard_pending_commit(alice->store), "discard");
    const auto start = Clock::now();
    output = check(alice->group->commit(alice->store, alice->signer, adds, {}, kNow), "bootstrap commit");
    commit_ms.push_back(milliseconds_since(start));
    if (joiners.context.empty()) {
      const MLSMessage message = check(decode_mls_message(*output.welcome), "welcome decoding");
      joiners.context = std::get<Welcome>(message.body).encrypted_group_info;
    }
    floor_ms.push_back(time_encryptions({joiners}));
  }
  const double commit_median = median(commit_ms);
  const double floor_median = median(floor_ms);
  std::printf(
      "bootstrap commit adding 1,023 members: %.1f ms, floor (%zu HPKE encryptions alone) %.1f ms, ratio %.2f "
      "(commit %zu bytes, welcome %zu bytes)\n",
      commit_median, kAdded, floor_median, commit_median / floor_median, output.commit.size(),
      output.welcome->size());
}

}  // namespace

int main() {
  for (std::size_t size : {2u, 100u, 1024u}) add_one_member(size);
  bootstrap_commit();
  return 0;
}
