// The operation frame that every DeviceDatabase operation but open runs in.
#include "durable/device_database.h"
#include "durable/load_device.h"
#include "durable/open_state.h"

namespace vesk_crypto::durable {

Status DeviceDatabase::run_frame(const std::function<Status(OpenState&)>& body) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (poisoned_) return CryptoError::Unavailable;
  if (!state_) return CryptoError::Unavailable;
  // Set while the body and the reload run: a body that leaves by an
  // exception leaves the mutex poisoned, and every later call is refused.
  poisoned_ = true;
  const Status status = body(*state_);
  if (!status.ok()) {
    // Drop whatever the body changed in memory: the Device goes back to the
    // file's last committed state, or the database closes for good.
    const Bytes identity = state_->device.identity().credential;
    Result<Device> reloaded = load_device(state_->connection, state_->storage_key, identity);
    if (reloaded.ok()) {
      state_->device = std::move(reloaded).value();
    } else {
      state_.reset();
    }
  }
  poisoned_ = false;
  return status;
}

}  // namespace vesk_crypto::durable
