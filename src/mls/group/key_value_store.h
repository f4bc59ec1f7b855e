// KeyValueStore: the MLS layer's persistent state as a map from byte string to
// byte string. Everything the layer must keep between requests lives here as
// entries: the signature key pair, the private keys of published key
// packages, and the state of every group, split so that one application
// message rewrites only one small entry (see docs/formats.md, "MLS storage
// entries", for every key and value layout).
//
// Entry keys (all our own format):
//   "signer" || uint16 scheme || public key           the signature key pair
//   "key_package" || KeyPackageRef                    a key package's private keys
//   "group" || varint(len) || group_id || record      one record of a group:
//     "epoch"                                         the epoch state
//     "pending"                                       the pending own commit
//     "proposal" || ProposalRef                       one proposal cached this epoch
//     "node" || uint32 node                           one unconsumed secret-tree node
//     "ratchet" || uint32 leaf || uint8 type          one sender ratchet
// The length prefix makes "all entries of a group" a key prefix that no other
// group's keys share.
//
// The map is ordered (deterministic iteration) and guarded by a reader-writer
// lock that each operation takes for itself; callers never hold it while
// calling the MLS layer. Keys and values hold secrets: every key and value the
// store drops (erased, overwritten, replaced, or released with the store) is
// overwritten with zeros, and copies handed out are wiping buffers too.
//
// poisoned() reports a store whose writer failed while holding the lock (an
// allocation failure inside an update); nothing else sets it. The group
// operations then answer CryptoError::Unavailable.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "base/bytes.h"
#include "base/secret.h"

namespace vesk_crypto::mls {

struct StorageEntry {
  SecretBytes key;
  SecretBytes value;
};
using StorageEntries = std::vector<StorageEntry>;

// One entry that differs from what it was when a journal opened: its value
// now, or nothing when it has been erased.
struct StorageChange {
  SecretBytes key;
  std::optional<SecretBytes> value;
};
using StorageChanges = std::vector<StorageChange>;

// A set of changes applied together under one lock: puts, erasures of single
// keys and of whole key prefixes, in the order they were added.
class StorageBatch {
 public:
  void put(ByteView key, ByteView value);
  void put(ByteView key, SecretBytes value);
  void erase(ByteView key);
  void erase_prefix(ByteView prefix);
  bool empty() const { return operations_.empty(); }

 private:
  friend class KeyValueStore;
  enum class Kind { Put, Erase, ErasePrefix };
  struct Operation {
    Kind kind;
    SecretBytes key;
    SecretBytes value;
  };
  std::vector<Operation> operations_;
};

class KeyValueStore {
 public:
  KeyValueStore() = default;
  KeyValueStore(const KeyValueStore&) = delete;
  KeyValueStore& operator=(const KeyValueStore&) = delete;

  bool poisoned() const;

  // A copy of the value under `key`, or nullopt.
  std::optional<SecretBytes> get(ByteView key) const;
  // Calls `read` with a view of the value under `key`, under the read lock,
  // and returns true; false when there is no such entry. For a reader that
  // only decodes the value (`read` must not call the store): no copy of a
  // secret value is made and wiped again.
  template <class Read>
  bool read(ByteView key, Read&& read) const {
    std::shared_lock lock(mutex_);
    auto found = entries_.find(key);
    if (found == entries_.end()) return false;
    read(ByteView(found->second.data(), found->second.size()));
    return true;
  }
  bool contains(ByteView key) const;
  void put(ByteView key, ByteView value);
  // True when an entry was removed.
  bool erase(ByteView key);
  // Removes every entry whose key starts with `prefix`; returns how many.
  std::size_t erase_prefix(ByteView prefix);
  // Copies of the entries whose key starts with `prefix`, in key order.
  StorageEntries entries_with_prefix(ByteView prefix) const;
  void apply(StorageBatch batch);

  // Every entry, in key order (a checkpoint or a snapshot).
  StorageEntries copy_all() const;
  // Puts `entries` in place of the whole content (rollback, rebuilding); a key
  // listed twice keeps its last value. The replaced entries are wiped.
  void replace_all(StorageEntries entries);

  // The change journal, for an owner that keeps the entries elsewhere too and
  // writes only what an operation changed (the device database): while it is
  // open, the first put, erasure or replacement that touches a key notes the
  // entry the key had when the journal opened (or that it had none). Opening
  // it again starts afresh.
  void open_journal();
  // Closes the journal: the entries that differ now from when it opened, in
  // key order (a key put back to its old bytes does not count). Nothing when
  // no journal was open.
  std::optional<StorageChanges> close_journal();

  std::size_t size() const;
  // Sum of the key and value sizes of the entries whose key starts with `prefix`.
  std::size_t byte_size(ByteView prefix = {}) const;

 private:
  struct ViewLess {
    using is_transparent = void;
    bool operator()(ByteView a, ByteView b) const;
  };
  using Map = std::map<SecretBytes, SecretBytes, ViewLess>;

  // Marks the store poisoned if an exception leaves the scope it guards.
  class WriteGuard;

  // Each key's entry when the journal opened; nothing for a key that had none.
  using Journal = std::map<SecretBytes, std::optional<SecretBytes>, ViewLess>;

  // Notes the key's current entry in an open journal, unless it is noted.
  void note_locked(ByteView key);
  void put_locked(ByteView key, SecretBytes value);
  void erase_locked(ByteView key);
  std::size_t erase_prefix_locked(ByteView prefix);
  Map::const_iterator lower_bound_locked(ByteView prefix) const;

  mutable std::shared_mutex mutex_;
  Map entries_;
  std::optional<Journal> journal_;
  bool poisoned_ = false;
};

}  // namespace vesk_crypto::mls
