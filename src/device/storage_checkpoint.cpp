/*
 * Moves a checkpoint's saved storage entries out to a single caller.
 */
#include "device/storage_checkpoint.h"

#include <utility>

namespace vesk_crypto {

mls::StorageEntries StorageCheckpoint::take_entries() {
  mls::StorageEntries taken = std::move(entries_);
  // Moving leaves entries_ unspecified; clearing makes size() report zero afterwards.
  entries_.clear();
  return taken;
}

}  // namespace vesk_crypto
