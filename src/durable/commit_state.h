// private to src/durable
// commit_changes and commit_new_device: the one way the device database
// changes its file. The Device's changes, the metadata record and the
// caller's writes go into one SQLite transaction, rolled back on any failure.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/secret.h"
#include "durable/open_state.h"

namespace vesk_crypto::durable {

// One caller write of a commit: a value inserts or replaces, none deletes.
struct RecordWrite {
  std::string name_space;
  std::string id;
  std::optional<SecretBytes> value;
};

// For an operation that called Device::begin_changes before changing the
// device, in one transaction: the MLS entries the device's journal reports as
// changed (in key order), deletes of those it reports erased, the metadata
// record (always rewritten, group ids ascending bytewise), then `writes` in
// order. Any failure rolls the transaction back and returns the first
// failure's code. CryptoError::Unavailable when no journal was begun.
Status commit_changes(OpenState& state, std::vector<RecordWrite> writes);

// The same for a device made new: every MLS entry of its storage and the
// metadata record.
Status commit_new_device(OpenState& state);

}  // namespace vesk_crypto::durable
