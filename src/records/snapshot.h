// Snapshot: the whole state of a Device, the plaintext of the sealed device
// state. Written
//   {"version":1,"identity":{…},"storage":[[[k…],[v…]],…],"groups":[[…],…]}
// an unsigned 8-bit version, the device's own IdentityPin, every MLS storage
// entry as a pair of byte arrays [key, value], and the group ids as byte
// arrays. Byte arrays, not byte fields, so no length limit applies; neither
// list has a defined order. A lenient record: unknown keys are skipped.
//
// The storage values hold the device's private MLS state, so they are kept in
// SecretBytes and wiped when a Snapshot is released. The sealed device state
// writes its text with write_snapshot_json into a SecretBytes buffer.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"
#include "json/record_fields.h"
#include "json/record_reader.h"
#include "json/record_writer.h"
#include "records/identity_pin.h"

namespace vesk_crypto {

struct Snapshot {
  using StorageEntry = std::pair<Bytes, SecretBytes>;  // key, value

  std::uint8_t version = 0;
  IdentityPin identity;
  std::vector<StorageEntry> storage;
  std::vector<Bytes> groups;

  static Result<Snapshot> deserialize(json::RecordReader& reader);
  static Result<Snapshot> from_json(ByteView text);

  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// The Snapshot's fields in field order, read by Snapshot::deserialize and
// written by write_snapshot_json. A storage entry is exactly [key, value].
inline constexpr auto kSnapshotFields = json::record_fields(
    json::UnknownKeys::Skip, json::field<json::kind::U8>("version", &Snapshot::version),
    json::field<json::kind::Nested<IdentityPin>>("identity", &Snapshot::identity),
    json::field<json::kind::ListOf<json::kind::PairOf<json::kind::ByteArray, json::kind::SecretByteArray>>>(
        "storage", &Snapshot::storage),
    json::field<json::kind::ListOf<json::kind::ByteArray>>("groups", &Snapshot::groups));

// Writes a Snapshot's object field by field, in field order, straight from the
// caller's containers: `storage` is a range of pairs whose first and second
// convert to ByteView (a std::map<Bytes, Bytes>, a vector of pairs…), `groups`
// a range of byte strings.
template <class Storage, class Groups>
void write_snapshot_json(json::RecordWriter& writer, std::uint8_t version, const IdentityPin& identity,
                         const Storage& storage, const Groups& groups) {
  json::write_field_values(writer, kSnapshotFields, version, identity, storage, groups);
}

inline void write_snapshot_json(json::RecordWriter& writer, const Snapshot& snapshot) {
  write_snapshot_json(writer, snapshot.version, snapshot.identity, snapshot.storage, snapshot.groups);
}

}  // namespace vesk_crypto
