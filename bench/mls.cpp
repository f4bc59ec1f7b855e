// bench_mls: the MLS layer's everyday costs. Prints key package creation per
// second; application messages (1 KiB plaintext) encrypted and decrypted per
// second in a two-member group; the time to load a 1,024-member group from
// its storage entries; and the bytes of that group's entries and of the
// entries that one sent message rewrites.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "bench_support.h"
#include "mls/wire/mls_message.h"
#include "mls_members.h"

namespace {

using namespace vesk_crypto;
using namespace vesk_crypto::mls;
using namespace vesk_bench;
// The benchmarks' Member, not the roster entry of the same name in mls.
using vesk_bench::Member;

// Creates a group of `size` members: `creator` commits the Adds of
// `joiner` (who joins for real) and of size - 2 others at once.
void make_group(Member& creator, Member& joiner, std::size_t size) {
  const Bytes group_id = to_bytes(as_bytes("bench group"));
  creator.group = check(Group::create(creator.store, group_id, creator.credential, creator.signer, GroupConfig{}, kNow),
                        "create");
  std::vector<KeyPackage> adds{key_package_of(joiner)};
  for (const KeyPackage& package : new_key_packages(size - 2, 2)) adds.push_back(package);
  CommitOutput output = check(creator.group->commit(creator.store, creator.signer, adds, {}, kNow), "commit");
  check(creator.group->merge_pending_commit(creator.store), "merge");
  joiner.group = join(joiner, *output.welcome);
}

void key_packages_per_second() {
  auto member = make_member("publisher");
  constexpr int kCount = 300;
  const auto start = Clock::now();
  for (int i = 0; i < kCount; ++i) key_package_of(*member);
  std::printf("key package creation: %.0f per second\n", kCount / seconds_since(start));
}

void application_messages() {
  auto alice = make_member("alice");
  auto bob = make_member("bob");
  make_group(*alice, *bob, 2);
  const Bytes plaintext(1024, 0x61);
  constexpr int kCount = 2000;
  std::vector<Bytes> sent;
  sent.reserve(kCount);
  auto start = Clock::now();
  for (int i = 0; i < kCount; ++i) {
    sent.push_back(check(alice->group->encrypt_application(alice->store, alice->signer, plaintext), "encrypt"));
  }
  std::printf("application message encrypt (1 KiB): %.0f per second\n", kCount / seconds_since(start));
  std::vector<MLSMessage> decoded;
  decoded.reserve(kCount);
  for (const Bytes& bytes : sent) decoded.push_back(check(decode_mls_message(bytes), "decode"));
  start = Clock::now();
  for (const MLSMessage& message : decoded) {
    auto processed = check(bob->group->process(bob->store, message), "decrypt");
    if (!std::holds_alternative<ApplicationMessage>(processed)) std::exit(1);
  }
  std::printf("application message decrypt (1 KiB): %.0f per second\n", kCount / seconds_since(start));
}

// Bytes (keys and values) of the entries that differ between two copies.
std::size_t changed_bytes(const StorageEntries& before, const StorageEntries& after) {
  std::map<Bytes, const SecretBytes*> old_entries;
  for (const auto& entry : before) old_entries[to_public_copy(entry.key)] = &entry.value;
  std::size_t total = 0;
  for (const auto& entry : after) {
    auto found = old_entries.find(to_public_copy(entry.key));
    if (found == old_entries.end() || *found->second != entry.value) total += entry.key.size() + entry.value.size();
  }
  return total;
}

void large_group() {
  auto alice = make_member("alice");
  auto bob = make_member("bob");
  make_group(*alice, *bob, 1024);
  const Bytes prefix = check(group_prefix(alice->group->group_id()), "prefix");

  constexpr int kLoads = 50;
  const auto start = Clock::now();
  for (int i = 0; i < kLoads; ++i) check(Group::load(alice->store, alice->group->group_id()), "load");
  std::printf("loading a 1,024-member group from its entries: %.2f ms\n", 1000 * seconds_since(start) / kLoads);

  // The first message derives the sender's ratchets; the second is the usual case.
  const Bytes plaintext(1024, 0x61);
  check(alice->group->encrypt_application(alice->store, alice->signer, plaintext), "encrypt");
  std::printf("1,024-member group: %zu bytes in %zu entries\n", alice->store.byte_size(prefix),
              alice->store.entries_with_prefix(prefix).size());
  const StorageEntries before = alice->store.copy_all();
  check(alice->group->encrypt_application(alice->store, alice->signer, plaintext), "encrypt");
  std::printf("entries rewritten by one sent message: %zu bytes\n", changed_bytes(before, alice->store.copy_all()));
}

}  // namespace

int main() {
  key_packages_per_second();
  application_messages();
  large_group();
  return 0;
}
