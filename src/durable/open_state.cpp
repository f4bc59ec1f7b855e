#include "durable/open_state.h"

#include <sqlite3.h>

namespace vesk_crypto::durable {

OpenState::OpenState(Connection connection_in, std::unique_ptr<LockWait> lock_wait_in, Device device_in,
                     const Key32& storage_key_in)
    : lock_wait(std::move(lock_wait_in)),
      connection(connection_in.release()),
      device(std::move(device_in)),
      storage_key(storage_key_in),
      statements(connection) {}

// Key32 wipes itself; the close result is ignored, as nothing can be done
// about it while releasing.
OpenState::~OpenState() {
  statements.clear();
  if (connection != nullptr) (void)sqlite3_close_v2(connection);
}

}  // namespace vesk_crypto::durable
