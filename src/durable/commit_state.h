// commit_state and commit_changes: the one way the device database changes
// its file. The Device's changes, the metadata record and the caller's writes
// go into one SQLite transaction, rolled back on any failure.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/secret.h"
#include "durable/open_state.h"
#include "records/snapshot.h"

namespace vesk_crypto::durable {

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

}  // namespace vesk_crypto::durable
