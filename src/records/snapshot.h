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

// Writes a Snapshot's object field by field, in field order, straight from the
// caller's containers: `storage` is a range of pairs whose first and second
// convert to ByteView (a std::map<Bytes, Bytes>, a vector of pairs…), `groups`
// a range of byte strings.
template <class Storage, class Groups>
void write_snapshot_json(json::RecordWriter& writer, std::uint8_t version, const IdentityPin& identity,
                         const Storage& storage, const Groups& groups) {
  writer.begin_object();
  writer.key("version");
  writer.u64(version);
  writer.key("identity");
  identity.serialize(writer);
  writer.key("storage");
  writer.begin_array();
  for (const auto& [key, value] : storage) {
    writer.begin_array();
    writer.byte_array(ByteView(key));
    writer.byte_array(ByteView(value));
    writer.end_array();
  }
  writer.end_array();
  writer.key("groups");
  writer.begin_array();
  for (const auto& group : groups) writer.byte_array(ByteView(group));
  writer.end_array();
  writer.end_object();
}

inline void write_snapshot_json(json::RecordWriter& writer, const Snapshot& snapshot) {
  write_snapshot_json(writer, snapshot.version, snapshot.identity, snapshot.storage, snapshot.groups);
}

}  // namespace vesk_crypto
