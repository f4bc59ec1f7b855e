// The record store under every DeviceDatabase operation: the open state (the
// SQLite connection, the Device rebuilt from the file and a copy of the
// storage key) and the record primitives that the operations build on. Used
// only inside the operations, with the database's mutex held.
//
// Table `records`(namespace, id, value): every value is
//   seal(storage key, record associated data, plaintext)
// with the associated data "vesk/device-database/v1/" followed by the compact
// JSON array [identity bytes as numbers, namespace, id]. Every write seals
// afresh. Namespaces, ids and values are bound as parameters, never spliced
// into SQL text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"
#include "device/device.h"
#include "durable/connection.h"
#include "durable/lock_wait.h"
#include "durable/sqlite_statement.h"
#include "records/snapshot.h"

struct sqlite3;

namespace vesk_crypto::durable {

inline constexpr std::size_t kMaxGroupRecordPart = 128;

// The connection with its busy handler, the Device (equal to the last
// committed state of the file between operations), the storage key and the
// connection's prepared statements. Releasing it finalizes the statements,
// closes the connection (errors ignored) and wipes the key.
struct OpenState {
  std::unique_ptr<LockWait> lock_wait;  // outlives the connection it serves
  sqlite3* connection = nullptr;
  Device device;
  Key32 storage_key;
  StatementCache statements;

  OpenState(Connection connection, std::unique_ptr<LockWait> lock_wait, Device device, const Key32& storage_key);
  ~OpenState();
  OpenState(const OpenState&) = delete;
  OpenState& operator=(const OpenState&) = delete;
};

// The record associated data of (identity, namespace, id).
Bytes record_associated_data(ByteView identity, std::string_view name_space, std::string_view id);

// The Device rebuilt from the "meta" and "mls" records.
//   CryptoError::Invalid: SQLite failure, a record that does not open, an "mls"
//     id that is not canonical base64, a "meta" row other than "device", a
//     metadata record that is not Metadata JSON;
//   CryptoError::Unavailable: no metadata record;
//   CryptoError::Unverified: metadata version not 1 or another identity;
//   then Device::from_snapshot's code.
Result<Device> load_device(sqlite3* connection, const Key32& storage_key, ByteView identity);

// The opened plaintext of (namespace, id), or nothing when there is no such
// record. CryptoError::Invalid for an SQLite failure or a value that does not open.
Result<std::optional<SecretBytes>> read_record(OpenState& state, std::string_view name_space, std::string_view id);

// Seals `plaintext` and inserts or replaces the record. CryptoError::Invalid on failure.
Status write_record(OpenState& state, ByteView identity, std::string_view name_space, std::string_view id,
                    ByteView plaintext);
// The same on a bare connection, with no open state (tests write the rows of
// files they set up by hand).
Status write_record(sqlite3* connection, const Key32& storage_key, ByteView identity, std::string_view name_space,
                    std::string_view id, ByteView plaintext);

// The group's cursor, 0 when it has no "cursor" record; CryptoError::Invalid
// for a record that is not one JSON unsigned 64-bit number.
Result<std::uint64_t> read_cursor(OpenState& state, ByteView group_id);

// The "cursor" record id of a group: the padded standard base64 of its id.
std::string cursor_record_id(ByteView group_id);

// One caller write of commit_state: a value inserts or replaces, none deletes.
struct RecordWrite {
  std::string name_space;
  std::string id;
  std::optional<SecretBytes> value;
};

// In one transaction: the MLS entries that changed since `before` (all of them
// without one), deletes of the entries that disappeared, the metadata record
// (always rewritten, group ids ascending bytewise), then `writes` in order.
// Any failure rolls the transaction back and returns the first failure's code.
Status commit_state(OpenState& state, const std::optional<Snapshot>& before, std::vector<RecordWrite> writes);

// The same for an operation that called Device::begin_changes where it would
// have taken its before-image: the entries the device's journal reports as
// changed are written and those it reports erased are deleted, which are the
// rows a comparison of the two images would give, without copying the
// storage twice. CryptoError::Unavailable when no journal was begun.
Status commit_changes(OpenState& state, std::vector<RecordWrite> writes);

// The compact JSON array [base64 of the group id, key]; each part 1 to 128
// bytes, else CryptoError::Invalid.
Result<std::string> group_record_id(ByteView group_id, std::string_view key);

}  // namespace vesk_crypto::durable
