// device_reconfigure.cpp: preparing a membership change as a pending commit
// from key packages that carry the expected identities, and merging or
// dropping it afterwards.
#include <utility>

#include "device/device.h"
#include "device/device_clock.h"
#include "mls/group/key_package_rules.h"

namespace vesk_crypto {

namespace {

// The checks of one package: the validated KeyPackage, or the code of the
// first rule it breaks.
Result<mls::KeyPackage> check_pinned_package(const PinnedPackage& pinned, std::uint64_t now) {
  // Bounded before decoding.
  if (pinned.key_package.size() > Device::kMaxMlsMessage) return CryptoError::Invalid;
  // Exactly one KeyPackage, nothing left over.
  auto key_package = mls::tls_decode_exact<mls::KeyPackage>(pinned.key_package);
  if (!key_package.ok()) return CryptoError::Invalid;
  // 1.3, 1.4 Version, leaf, extensions, signature and keys; the suite is
  //          judged last, as a package about the wrong party.
  const mls::KeyPackageCheck check = mls::check_key_package(*key_package, now);
  if (check.fault == mls::KeyPackageFault::CipherSuite) return CryptoError::Unverified;
  if (!check.ok()) return CryptoError::Invalid;
  if (key_package->cipher_suite != mls::kCipherSuite) return CryptoError::Unverified;
  // The leaf carries the expected credential content and signing key.
  const mls::LeafNode& leaf = key_package->leaf_node;
  if (!equal_bytes(leaf.credential.content, pinned.credential) ||
      !equal_bytes(leaf.signature_key, pinned.signing_key)) {
    return CryptoError::Unverified;
  }
  return key_package;
}

}  // namespace

Result<MembershipCommit> Device::reconfigure(ByteView group_id, std::span<const PinnedPackage> adds,
                                             std::span<const MemberPair> removals) {
  const std::uint64_t now = device_now();
  // Every package, in list order, before the group is looked up.
  std::vector<mls::KeyPackage> key_packages;
  key_packages.reserve(adds.size());
  for (const PinnedPackage& pinned : adds) {
    VESK_ASSIGN_OR_RETURN(mls::KeyPackage key_package, check_pinned_package(pinned, now));
    key_packages.push_back(std::move(key_package));
  }
  // A group not held.
  mls::Group* group = find_group(group_id);
  if (group == nullptr) return CryptoError::Unavailable;
  // Each removal names the first member (leaf order) that carries its pair.
  const std::vector<mls::Member> members = group->members();
  std::vector<mls::LeafIndex> removed_leaves;
  removed_leaves.reserve(removals.size());
  for (const MemberPair& removal : removals) {
    const mls::Member* named = nullptr;
    for (const mls::Member& member : members) {
      if (equal_bytes(member.credential.content, removal.credential) &&
          equal_bytes(member.signature_key, removal.signing_key)) {
        named = &member;
        break;
      }
    }
    if (named == nullptr) return CryptoError::Unverified;
    removed_leaves.push_back(named->leaf);
  }
  // Adds then Removes by value, with an update path, signed by us and
  //         kept as the group's pending commit; the commit as a PrivateMessage
  //         and the Welcome when members are added. Group information is not
  //         returned.
  auto output = group->commit(*store_, signer_, key_packages, removed_leaves, now);
  if (!output.ok()) return CryptoError::Invalid;
  // Not merged: epoch and members stay until accept_commit.
  return MembershipCommit{std::move(output->commit), std::move(output->welcome)};
}

Status Device::accept_commit(ByteView group_id) {
  // A group not held.
  mls::Group* group = find_group(group_id);
  if (group == nullptr) return CryptoError::Unavailable;
  // The pending commit is merged, or gone when the merge fails.
  if (group->has_pending_commit()) {
    if (group->merge_pending_commit(*store_).ok()) return ok_status();
    (void)group->discard_pending_commit(*store_);
    return CryptoError::Invalid;
  }
  // 3, 4. Nothing pending: fine for an active group; a group that a merged
  //       commit removed us from is not.
  if (!group->active()) return CryptoError::Invalid;
  return ok_status();
}

Status Device::discard_commit(ByteView group_id) {
  // A group not held.
  mls::Group* group = find_group(group_id);
  if (group == nullptr) return CryptoError::Unavailable;
  // 2, 3. Drop our own pending commit, if there is one.
  if (!group->discard_pending_commit(*store_).ok()) return CryptoError::Invalid;
  return ok_status();
}

}  // namespace vesk_crypto
