// fuzz_member_welcome: Device::join on Welcomes whose GroupSecrets and
// GroupInfo (with its ratchet tree) the fuzzer chooses but which the fixed
// group's owner signs and encrypts to the joiner's key package, so that the
// joiner gets past decryption and the GroupInfo signature into the checks of
// the tree (tree hash, parent hashes, leaves, unique keys), its own leaf, the
// path secret, the key schedule, the confirmation tag and the pins.
//   input: flags || GroupSecrets || GroupInfo (the rest)
// With kTrueTreeHash the owner sets the context's tree hash to the hash of the
// tree it sends, with kTrueTag the true confirmation tag for the joiner_secret
// and context; with kResign it signs again every leaf that carries its key (a
// changed leaf of its own then meets the leaf checks); with kKeepSignature the
// GroupInfo's own signature goes out instead of the owner's. A refused Welcome leaves the joiner's state exactly
// as it was; an accepted one leaves a state that rebuilds to itself.
#include <cstddef>
#include <cstdint>

#include "base/bytes.h"
#include "device/device.h"
#include "device/device_clock.h"
#include "fixed_group.h"
#include "member_framing.h"

using namespace vesk_crypto;

namespace {

std::optional<Bytes> welcome_of(const vesk_fuzz::Owner& owner, const mls::KeyPackage& joiner, ByteView data) {
  if (data.empty()) return std::nullopt;
  const std::uint8_t flags = data[0];
  mls::TlsReader reader(data.subspan(1));
  mls::GroupSecrets secrets;
  if (!read(reader, secrets)) return std::nullopt;
  auto info = mls::tls_decode_exact<mls::GroupInfo>(data.subspan(1 + reader.position()));
  if (!info.ok()) return std::nullopt;
  vesk_fuzz::WelcomeFraming framing;
  framing.true_tree_hash = (flags & vesk_fuzz::kTrueTreeHash) != 0;
  framing.true_tag = (flags & vesk_fuzz::kTrueTag) != 0;
  framing.keep_signature = (flags & vesk_fuzz::kKeepSignature) != 0;
  framing.resign = (flags & vesk_fuzz::kResign) != 0;
  return vesk_fuzz::frame_welcome(owner, joiner, secrets, std::move(info).value(), framing);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ScopedDeviceClock clock(vesk_fuzz::kFixtureTime);
  static const Snapshot joiner = vesk_fuzz::snapshot_fixture("joiner.json");
  static const std::vector<IdentityPin> pins = vesk_fuzz::pins_fixture();
  static const mls::KeyPackage key_package = vesk_fuzz::joiner_key_package_fixture();
  static const vesk_fuzz::Owner owner = vesk_fuzz::load_owner(vesk_fuzz::snapshot_fixture("owner.json"));

  const std::optional<Bytes> welcome = welcome_of(owner, key_package, ByteView(data, size));
  if (!welcome.has_value()) return 0;
  auto device = Device::from_snapshot(joiner);
  FUZZ_CHECK(device.ok());
  const Status joined = device->join(as_bytes(vesk_fuzz::kGroup), *welcome, pins);
  vesk_fuzz::check_outcome(joined.ok(), *device, joiner);
  return 0;
}
