// fuzz_durable_records: the readers of the device database's own records and
// the opening of a stored row. The first byte picks the path, the rest is its
// input:
//   0-4  a record text (Metadata, PreparedMessage, PreparedMembership,
//        PendingMessage, PendingMembership). A text that reads is written;
//        the written text reads back to the same value and writes the same
//        bytes again.
//   5    a stored value of the metadata row, opened with a fixed key: hostile
//        bytes are refused with CryptoError::Invalid.
//   6    two position bytes, then a plaintext: sealed as the metadata row,
//        it opens to itself only under its own row; the blob with one bit
//        flipped is refused. A plaintext that reads as Metadata round-trips.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "base/seal.h"
#include "base/secret.h"
#include "durable/metadata.h"
#include "durable/pending_records.h"
#include "durable/prepared_packets.h"
#include "durable/record_aad.h"
#include "fuzz_support.h"
#include "json/record_reader.h"
#include "json/record_writer.h"

namespace {

using namespace vesk_crypto;
using namespace vesk_crypto::durable;

// Reads `text` with `read` (every refusal is CryptoError::Invalid), writes the
// record, and checks that `write` and `serialize` give the same bytes, that
// those bytes read back to a value `same` as the first, and that writing that
// value gives the same bytes again.
template <class Read, class Same>
void round_trip(ByteView text, Read read, Same same) {
  auto first = read(text);
  if (!first.ok()) {
    FUZZ_CHECK(first.error() == CryptoError::Invalid);
    return;
  }
  const auto written = first->serialize();  // Bytes, or SecretBytes for a text with a message body
  FUZZ_CHECK(written.ok());
  const ByteView written_view(written->data(), written->size());
  json::RecordWriter writer;
  first->write(writer);
  FUZZ_CHECK(equal_bytes(view_of(writer.text_buffer()), written_view));
  auto second = read(written_view);
  FUZZ_CHECK(second.ok());
  FUZZ_CHECK(same(*first, *second));
  const auto again = second->serialize();
  FUZZ_CHECK(again.ok() && equal_bytes(ByteView(again->data(), again->size()), written_view));
}

// The prepared packets have no whole-text reader of their own: the store reads
// them only nested in the pending records.
template <class Packet>
Result<Packet> read_packet(ByteView text) {
  return json::read_whole_text(text, &Packet::deserialize);
}

// The metadata is written with its group ids ascending bytewise, so the second
// read holds the first's groups in that order.
bool same_metadata(const Metadata& first, const Metadata& second) {
  std::vector<Bytes> sorted = first.groups;
  std::sort(sorted.begin(), sorted.end());
  return first.version == second.version && first.identity == second.identity && sorted == second.groups;
}

bool same_pending_message(const PendingMessage& first, const PendingMessage& second) {
  return first.packet == second.packet && first.record == second.record && first.recipients == second.recipients;
}

bool same_pending_membership(const PendingMembership& first, const PendingMembership& second) {
  return first.packet == second.packet && first.pins == second.pins;
}

void metadata_round_trip(ByteView text) { round_trip(text, &Metadata::from_json, same_metadata); }

// The row every sealed input stands for: the metadata record of device "ab"
// (the worked example of the record associated data).
const Key32& fixed_key() {
  static const Key32 key = [] {
    std::array<std::uint8_t, Key32::kSize> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
    return Key32(bytes);
  }();
  return key;
}

const Bytes kIdentity = to_bytes(as_bytes("ab"));

Bytes metadata_row() { return record_associated_data(kIdentity, "meta", "device"); }

// What load_device does with the stored value of the metadata row.
void open_stored_value(ByteView sealed) {
  const Result<SecretBytes> plaintext = vesk_crypto::open(fixed_key(), metadata_row(), sealed);
  if (!plaintext.ok()) {
    FUZZ_CHECK(plaintext.error() == CryptoError::Invalid);
    return;
  }
  metadata_round_trip(view_of(*plaintext));
}

// Seals `plaintext` as the metadata row and checks that it opens to itself,
// that another row, device or key does not open it, and that the blob with the
// bit at `position` flipped is refused.
void seal_and_tamper(std::size_t position, ByteView plaintext) {
  const Result<Bytes> sealed = seal(fixed_key(), metadata_row(), plaintext);
  FUZZ_CHECK(sealed.ok() && sealed->size() == plaintext.size() + kSealOverhead);

  const Result<SecretBytes> opened = vesk_crypto::open(fixed_key(), metadata_row(), *sealed);
  FUZZ_CHECK(opened.ok() && equal_bytes(view_of(*opened), plaintext));

  const Bytes other_rows[] = {record_associated_data(kIdentity, "mls", "device"),
                              record_associated_data(kIdentity, "meta", "devic"),
                              record_associated_data(as_bytes("ac"), "meta", "device")};
  for (const Bytes& row : other_rows) {
    const Result<SecretBytes> misplaced = vesk_crypto::open(fixed_key(), row, *sealed);
    FUZZ_CHECK(!misplaced.ok() && misplaced.error() == CryptoError::Invalid);
  }
  const Result<SecretBytes> wrong_key = vesk_crypto::open(Key32(), metadata_row(), *sealed);
  FUZZ_CHECK(!wrong_key.ok() && wrong_key.error() == CryptoError::Invalid);

  Bytes flipped = *sealed;
  const std::size_t bit = position % (flipped.size() * 8);
  flipped[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
  const Result<SecretBytes> tampered = vesk_crypto::open(fixed_key(), metadata_row(), flipped);
  FUZZ_CHECK(!tampered.ok() && tampered.error() == CryptoError::Invalid);

  Bytes shortened(sealed->begin(), sealed->end() - 1);
  const Result<SecretBytes> truncated = vesk_crypto::open(fixed_key(), metadata_row(), shortened);
  FUZZ_CHECK(!truncated.ok() && truncated.error() == CryptoError::Invalid);

  metadata_round_trip(view_of(*opened));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ByteView text(data + 1, size - 1);
  switch (data[0] % 7) {
    case 0:
      metadata_round_trip(text);
      return 0;
    case 1:
      round_trip(text, &read_packet<PreparedMessage>, std::equal_to<PreparedMessage>());
      return 0;
    case 2:
      round_trip(text, &read_packet<PreparedMembership>, std::equal_to<PreparedMembership>());
      return 0;
    case 3:
      round_trip(text, &PendingMessage::from_json, same_pending_message);
      return 0;
    case 4:
      round_trip(text, &PendingMembership::from_json, same_pending_membership);
      return 0;
    case 5:
      open_stored_value(text);
      return 0;
    default: {
      if (text.size() < 2) return 0;
      const std::size_t position = static_cast<std::size_t>(text[0]) << 8 | text[1];
      seal_and_tamper(position, text.subspan(2));
      return 0;
    }
  }
}
