// fuzz_member_commit: Device::receive on commits and proposals whose content
// the fuzzer chooses but which the fixed group's owner signs and encrypts
// with its true keys, so that the receiver gets past decryption, sender and
// signature checks into proposal validation, the update path, the key
// schedule, the confirmation tag, the pins and the merge.
//   input: flags || Commit (a Proposal with kProposalOnly) || tag (the rest)
// With kFreshPath the owner replaces the path by a valid one over the tree the
// proposals leave; with kTrueTag it sends the true confirmation tag when it
// knows the commit secret (no path or a fresh one), the input's tag otherwise;
// with kResign it signs a kept path's leaf again, with kPuppetPackages it
// makes every added key package its puppet's (a device of its own that nobody
// pinned), so that changed leaves and packages pass their signatures and meet
// the leaf and key package checks.
// A refused message leaves the receiver's state exactly as it was; an
// accepted one leaves a state that rebuilds to itself.
#include <cstddef>
#include <cstdint>

#include "base/bytes.h"
#include "device/device.h"
#include "device/device_clock.h"
#include "fixed_group.h"
#include "member_framing.h"

using namespace vesk_crypto;

namespace {

std::optional<Bytes> message_of(const vesk_fuzz::Owner& owner, ByteView data) {
  if (data.empty()) return std::nullopt;
  const std::uint8_t flags = data[0];
  mls::TlsReader reader(data.subspan(1));
  vesk_fuzz::CommitFraming framing;
  framing.fresh_path = (flags & vesk_fuzz::kFreshPath) != 0;
  framing.true_tag = (flags & vesk_fuzz::kTrueTag) != 0;
  framing.resign = (flags & vesk_fuzz::kResign) != 0;
  framing.puppet_packages = (flags & vesk_fuzz::kPuppetPackages) != 0;
  framing.skipped_generations = (flags >> vesk_fuzz::kSkipShift) & 3;
  if ((flags & vesk_fuzz::kProposalOnly) != 0) {
    mls::Proposal proposal;
    if (!read(reader, proposal) || !reader.at_end()) return std::nullopt;
    return vesk_fuzz::frame_content(owner, std::move(proposal), framing);
  }
  mls::Commit commit;
  if (!read(reader, commit)) return std::nullopt;
  const ByteView tag = data.subspan(1 + reader.position());
  framing.tag.assign(tag.begin(), tag.end());
  return vesk_fuzz::frame_content(owner, std::move(commit), framing);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ScopedDeviceClock clock(vesk_fuzz::kFixtureTime);
  static const Snapshot receiver = vesk_fuzz::snapshot_fixture("receiver.json");
  static const std::vector<IdentityPin> pins = vesk_fuzz::pins_fixture();
  static const vesk_fuzz::Owner owner = vesk_fuzz::load_owner(vesk_fuzz::snapshot_fixture("owner.json"));

  const std::optional<Bytes> message = message_of(owner, ByteView(data, size));
  if (!message.has_value()) return 0;
  auto device = Device::from_snapshot(receiver);
  FUZZ_CHECK(device.ok());
  auto received = device->receive(as_bytes(vesk_fuzz::kGroup), *message, pins);
  vesk_fuzz::check_outcome(received.ok(), *device, receiver);
  return 0;
}
