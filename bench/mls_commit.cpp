// bench_mls_commit: membership changes in groups of 2, 100 and 1,024 members.
// For each size: creating a commit that adds one member (with its update
// path and Welcome) and processing it on another member; joining from that
// Welcome; and, separately, one bootstrap commit that adds 1,023 members to
// a new group at once.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "bench_support.h"
#include "mls_members.h"

namespace {

using namespace vesk_crypto;
using namespace vesk_crypto::mls;
using namespace vesk_bench;
// The benchmarks' Member, not the roster entry of the same name in mls.
using vesk_bench::Member;

void bootstrap_commit() {
  auto alice = make_member("alice");
  const std::vector<KeyPackage> adds = new_key_packages(1023);
  alice->group = check(Group::create(alice->store, to_bytes(as_bytes("bootstrap")), alice->credential, alice->signer,
                                     GroupConfig{}, kNow),
                       "create");
  const auto start = Clock::now();
  CommitOutput output = check(alice->group->commit(alice->store, alice->signer, adds, {}, kNow), "bootstrap commit");
  const double elapsed = milliseconds_since(start);
  std::printf("bootstrap commit adding 1,023 members: %.1f ms (commit %zu bytes, welcome %zu bytes)\n", elapsed,
              output.commit.size(), output.welcome->size());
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

  // Commit adding one member, with path and Welcome; discarded and made again.
  constexpr int kRounds = 10;
  auto newcomer = make_member("newcomer");
  const KeyPackage package = key_package_of(*newcomer);
  CommitOutput output;
  double commit_ms = 0;
  for (int i = 0; i < kRounds; ++i) {
    const auto start = Clock::now();
    output = check(alice->group->commit(alice->store, alice->signer, {package}, {}, kNow), "commit");
    commit_ms += milliseconds_since(start);
    if (i + 1 < kRounds) check(alice->group->discard_pending_commit(alice->store), "discard");
  }

  // Processing it on another member (staging writes nothing, so it repeats).
  const MLSMessage commit = check(decode_mls_message(output.commit), "commit decoding");
  double process_ms = 0;
  for (int i = 0; i < kRounds; ++i) {
    const auto start = Clock::now();
    auto processed = check(bob->group->process(bob->store, commit), "process");
    if (!std::holds_alternative<StagedCommit>(processed)) std::exit(1);
    process_ms += milliseconds_since(start);
  }
  auto processed = check(bob->group->process(bob->store, commit), "process");
  const auto merge_start = Clock::now();
  check(bob->group->merge_staged_commit(bob->store, std::get<StagedCommit>(std::move(processed))), "merge");
  const double merge_ms = milliseconds_since(merge_start);

  // Joining from the Welcome, on a fresh copy of the newcomer's store each time.
  double join_ms = 0;
  for (int i = 0; i < kRounds; ++i) {
    KeyValueStore copy;
    copy.replace_all(newcomer->store.copy_all());
    Member joiner;
    joiner.signer = newcomer->signer;
    const auto start = Clock::now();
    MLSMessage welcome = check(decode_mls_message(*output.welcome), "welcome decoding");
    StagedWelcome staged = check(process_welcome(copy, std::get<Welcome>(welcome.body), GroupConfig{}), "join");
    check(std::move(staged).into_group(copy), "into group");
    join_ms += milliseconds_since(start);
  }
  std::printf(
      "%4zu members: commit adding one member %.2f ms, processing it %.2f ms (merge %.2f ms), "
      "joining from its Welcome %.2f ms (welcome %zu bytes)\n",
      size, commit_ms / kRounds, process_ms / kRounds, merge_ms, join_ms / kRounds, output.welcome->size());
}

}  // namespace

int main() {
  for (std::size_t size : {2u, 100u, 1024u}) add_one_member(size);
  bootstrap_commit();
  return 0;
}
