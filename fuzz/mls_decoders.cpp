// fuzz_mls_decoders: the MLS structure decoders. The first byte picks the
// structure, the rest is its encoding. A structure that decodes from the whole
// input encodes back to exactly the input (decoding accepts one encoding per
// value: minimal varints, presence octets of 0 or 1, no trailing bytes).
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "mls/tree/leaf_node_rules.h"
#include "mls/tree/ratchet_tree.h"
#include "mls/wire/codec.h"
#include "mls/wire/framing.h"
#include "mls/group/key_package_rules.h"
#include "mls/wire/messages.h"
#include "mls/wire/mls_message.h"
#include "mls/wire/types.h"

namespace {

using namespace vesk_crypto;
using namespace vesk_crypto::mls;

template <class T>
void round_trip(ByteView input) {
  TlsReader reader(input);
  T value{};
  if (!read(reader, value) || !reader.finish().ok()) return;
  TlsWriter writer;
  write(writer, value);
  auto encoded = std::move(writer).finish();
  FUZZ_CHECK(encoded.ok());
  FUZZ_CHECK(ByteView(*encoded).size() == input.size() && std::equal(input.begin(), input.end(), encoded->begin()));
}

// Group secrets and path secrets are written only into wiping buffers.
template <class T>
void secret_round_trip(ByteView input) {
  TlsReader reader(input);
  T value{};
  if (!read(reader, value) || !reader.finish().ok()) return;
  auto encoded = encode_secret(value);
  FUZZ_CHECK(encoded.ok());
  FUZZ_CHECK(encoded->size() == input.size() && std::equal(input.begin(), input.end(), encoded->begin()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ByteView input(data + 1, size - 1);
  switch (data[0] % 16) {
    case 0:
      round_trip<MLSMessage>(input);
      break;
    case 1:
      round_trip<KeyPackage>(input);
      break;
    case 2:
      round_trip<Welcome>(input);
      break;
    case 3:
      round_trip<GroupInfo>(input);
      break;
    case 4:
      round_trip<Commit>(input);
      break;
    case 5:
      round_trip<Proposal>(input);
      break;
    case 6:
      round_trip<LeafNode>(input);
      break;
    case 7:
      round_trip<RatchetTree>(input);
      break;
    case 8:
      secret_round_trip<GroupSecrets>(input);
      break;
    case 9:
      secret_round_trip<PathSecret>(input);
      break;
    case 10:
      round_trip<FramedContent>(input);
      break;
    case 11:
      round_trip<PrivateMessage>(input);
      break;
    case 12:
      round_trip<PublicMessage>(input);
      break;
    case 13:
      round_trip<GroupContext>(input);
      break;
    case 14:
      round_trip<SenderData>(input);
      break;
    default:
      round_trip<AuthenticatedContent>(input);
      break;
  }
  return 0;
}
