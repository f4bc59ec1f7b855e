// private to src/durable
// OpenState: what an open DeviceDatabase holds, used by the record
// primitives and the operations with the database's mutex held.
#pragma once

#include <memory>

#include "base/secret.h"
#include "device/device.h"
#include "durable/connection.h"
#include "durable/file_turn.h"
#include "durable/lock_wait.h"
#include "durable/sqlite_statement.h"

struct sqlite3;

namespace vesk_crypto::durable {

// The request's turn at the file, the connection with its busy handler, the Device (equal to the last
// committed state of the file between operations), the storage key and the
// connection's prepared statements. Releasing it finalizes the statements,
// closes the connection (errors ignored) and wipes the key.
struct OpenState {
  FileTurn turn;                        // released after the connection is closed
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

}  // namespace vesk_crypto::durable
