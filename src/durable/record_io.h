// private to src/durable
// Reading and writing single sealed records, and the group cursors. Every
// value is seal(storage key, record associated data, plaintext), sealed afresh
// on every write; namespaces, ids and values are bound as parameters.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"
#include "durable/open_state.h"
#include "durable/record_aad.h"

struct sqlite3;

namespace vesk_crypto::durable {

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

// write_record with the device's associated data already started: for a
// commit that writes many rows under one identity.
Status write_record(OpenState& state, const RecordAad& aad, std::string_view name_space, std::string_view id,
                    ByteView plaintext);

}  // namespace vesk_crypto::durable
