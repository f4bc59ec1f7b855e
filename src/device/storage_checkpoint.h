// StorageCheckpoint: a complete copy of a Device's MLS key-value storage (every
// key and every value, each in a buffer of its own), taken by
// Device::checkpoint before a join or a receive and handed back to
// Device::rollback when the operation fails.
//
// The copy holds every secret of the device (signer, key-package and epoch
// secrets): all its keys and values live in wiping buffers, so releasing a
// checkpoint, or what is left of it after a rollback took its entries,
// overwrites them with zeros. Move-only: a checkpoint has one owner.
#pragma once

#include <cstddef>

#include "mls/group/key_value_store.h"

namespace vesk_crypto {

class StorageCheckpoint {
 public:
  explicit StorageCheckpoint(mls::StorageEntries entries) : entries_(std::move(entries)) {}
  StorageCheckpoint(StorageCheckpoint&&) noexcept = default;
  StorageCheckpoint& operator=(StorageCheckpoint&&) noexcept = default;
  StorageCheckpoint(const StorageCheckpoint&) = delete;
  StorageCheckpoint& operator=(const StorageCheckpoint&) = delete;

  const mls::StorageEntries& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }

  // Hands the saved entries over and leaves the checkpoint empty.
  mls::StorageEntries take_entries();

 private:
  mls::StorageEntries entries_;
};

}  // namespace vesk_crypto
