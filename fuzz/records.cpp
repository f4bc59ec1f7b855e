// fuzz_records: every reader of the system's own records. The first byte picks
// the record, the rest is its text. A text that reads is written compactly;
// the written text reads again and writes the same bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "json/record_reader.h"
#include "json/record_writer.h"
#include "records/context.h"
#include "records/envelope.h"
#include "records/identity_pin.h"
#include "records/recipient.h"
#include "records/signed_record.h"
#include "records/snapshot.h"
#include "records/statement.h"
#include "records/vault_state.h"
#include "records/wrapped_key.h"

namespace {

using namespace vesk_crypto;
using json::RecordReader;
using json::RecordWriter;

// Reads `text` with `read`, writes the record with `write`, and checks that the
// written text reads back and writes the same bytes.
template <class Read, class Write>
void round_trip(ByteView text, Read read, Write write) {
  // A text that does not read is skipped; only readable texts reach the write checks below.
  auto first = json::read_whole_text(text, read);
  if (!first.ok()) return;
  RecordWriter writer;
  write(writer, *first);
  const SecretBytes written = std::move(writer).take();
  auto second = json::read_whole_text(view_of(written), read);
  FUZZ_CHECK(second.ok());
  RecordWriter again;
  write(again, *second);
  // The second write is compared with the first write, not with the input, because the input need
  // not be compact. Only the written form must write itself again byte for byte.
  FUZZ_CHECK(again.text_buffer() == written);
}

// Needs a static Record::deserialize(RecordReader&) and a const serialize(RecordWriter&) member.
template <class Record>
void record_round_trip(ByteView text) {
  round_trip(
      text, [](RecordReader& reader) { return Record::deserialize(reader); },
      [](RecordWriter& writer, const Record& record) { record.serialize(writer); });
}

// Same check over a whole list, through the static deserialize_list and serialize_list on
// std::vector<Record>.
template <class Record>
void list_round_trip(ByteView text) {
  round_trip(
      text, [](RecordReader& reader) { return Record::deserialize_list(reader); },
      [](RecordWriter& writer, const std::vector<Record>& records) { Record::serialize_list(writer, records); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ByteView text(data + 1, size - 1);
  // The modulo folds every selector byte onto cases 0 to 10. For example, 21 % 11 = 10, so
  // selector 21 goes to the default case, like 10.
  switch (data[0] % 11) {
    case 0: {
      auto snapshot = Snapshot::from_json(text);
      if (!snapshot.ok()) return 0;
      RecordWriter writer;
      // A snapshot is written by its own writer and read again. The check is equality of values,
      // not of bytes.
      write_snapshot_json(writer, *snapshot);
      auto again = Snapshot::from_json(view_of(writer.text_buffer()));
      FUZZ_CHECK(again.ok() && *again == *snapshot);
      return 0;
    }
    case 1: {
      auto state = VaultState::from_json(text);
      if (!state.ok()) return 0;
      RecordWriter writer;
      // The state is written from its version, seed and signer alone, then read again and compared
      // with ==.
      write_vault_state_json(writer, state->version, view_of(state->seed), view_of(state->signer));
      auto again = VaultState::from_json(view_of(writer.text_buffer()));
      FUZZ_CHECK(again.ok() && *again == *state);
      return 0;
    }
    case 2:
      (void)Statement::from_json(text);  // read only: nothing in the system writes one
      return 0;
    case 3:
      // For every text, from_json and deserialize through read_whole_text must accept or refuse
      // alike; the round trip follows.
      FUZZ_CHECK(SignedRecord::from_json(text).ok() == json::read_whole_text(text, [](RecordReader& reader) {
                   return SignedRecord::deserialize(reader);
                 }).ok());
      record_round_trip<SignedRecord>(text);
      return 0;
    case 4:
      FUZZ_CHECK(Envelope::from_json(text).ok() == json::read_whole_text(text, [](RecordReader& reader) {
                   return Envelope::deserialize(reader);
                 }).ok());
      record_round_trip<Envelope>(text);
      return 0;
    case 5:
      record_round_trip<Context>(text);
      return 0;
    case 6:
      record_round_trip<IdentityPin>(text);
      return 0;
    case 7:
      record_round_trip<Recipient>(text);
      return 0;
    case 8:
      record_round_trip<WrappedKey>(text);
      return 0;
    case 9:
      // The same text goes through both list readers. Each one accepts it or skips it on its own.
      list_round_trip<IdentityPin>(text);
      list_round_trip<Recipient>(text);
      return 0;
    default:
      list_round_trip<WrappedKey>(text);
      return 0;
  }
}
