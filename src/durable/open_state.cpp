#include <sqlite3.h>

#include "durable/record_store.h"

namespace vesk_crypto::durable {

OpenState::OpenState(sqlite3* connection_in, Device device_in, const Key32& storage_key_in)
    : connection(connection_in), device(std::move(device_in)), storage_key(storage_key_in), statements(connection_in) {}

// Key32 wipes itself; the close result is ignored, as nothing can be done
// about it while releasing.
OpenState::~OpenState() {
  statements.clear();
  if (connection != nullptr) (void)sqlite3_close_v2(connection);
}

}  // namespace vesk_crypto::durable
