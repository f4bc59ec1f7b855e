// mls_members.h: the members of the MLS benchmarks, each with its own store,
// Ed25519 signer and basic credential, and the steps those benchmarks repeat:
// publishing key packages at one fixed time and joining from a Welcome. A
// failed step ends the program (bench_support.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bench_support.h"
#include "mls/group/group.h"
#include "mls/group/group_welcome.h"
#include "mls/group/key_package_store.h"
#include "mls/group/key_value_store.h"
#include "mls/wire/mls_message.h"

namespace vesk_bench {

// The time at which every key package is made and checked.
inline constexpr std::uint64_t kNow = 1'700'000'000;

struct Member {
  vesk_crypto::mls::KeyValueStore store;
  vesk_crypto::mls::SignatureKeyPair signer;
  vesk_crypto::mls::Credential credential;
  std::optional<vesk_crypto::mls::Group> group;
};

inline std::unique_ptr<Member> make_member(const std::string& name) {
  auto member = std::make_unique<Member>();
  member->signer = check(vesk_crypto::mls::generate_signature_key_pair(), "signature key");
  member->credential.content = vesk_crypto::to_bytes(vesk_crypto::as_bytes(name));
  return member;
}

inline vesk_crypto::mls::KeyPackage key_package_of(Member& member) {
  return check(vesk_crypto::mls::publish_key_package(member.store, member.credential.content, member.signer, kNow),
               "key package")
      .key_package;
}

// Key packages of `count` members made for them alone, named "member <first>",
// "member <first + 1>" and so on.
inline std::vector<vesk_crypto::mls::KeyPackage> new_key_packages(std::size_t count, std::size_t first = 0) {
  std::vector<vesk_crypto::mls::KeyPackage> packages;
  for (std::size_t i = first; i < first + count; ++i) {
    auto other = make_member("member " + std::to_string(i));
    packages.push_back(key_package_of(*other));
  }
  return packages;
}

// The group `member` joins from a Welcome (an MLSMessage), its tree taken from
// the GroupInfo.
inline vesk_crypto::mls::Group join(Member& member, const vesk_crypto::Bytes& welcome_bytes) {
  using namespace vesk_crypto::mls;
  MLSMessage welcome = check(decode_mls_message(welcome_bytes), "welcome decoding");
  StagedWelcome staged = check(process_welcome(member.store, std::get<Welcome>(welcome.body), GroupConfig{}), "join");
  return check(std::move(staged).into_group(member.store), "into group");
}

}  // namespace vesk_bench
