/*
 * Holds byte-string entries in an ordered map of wiping buffers behind a shared_mutex. Reads take
 * a shared lock and hand out copies. Public writes take the exclusive lock through WriteGuard,
 * which poisons the store if an exception leaves the write. The *_locked helpers assume that lock
 * is already held. Each helper calls note_locked before it changes a key, so that an open journal
 * records the key's entry from before its first change. close_journal later compares those
 * recorded entries with the current ones.
 */
#include "mls/group/key_value_store.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <utility>

namespace vesk_crypto::mls {

namespace {

// An empty prefix matches every key.
bool starts_with(ByteView value, ByteView prefix) {
  return value.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), value.begin());
}

// A copy in a buffer of its own. Built from a view: the library copies a
// whole range at once this way, where copying the vector goes byte by byte.
SecretBytes copy_of(const SecretBytes& bytes) { return secret_copy(view_of(bytes)); }

}  // namespace

void StorageBatch::put(ByteView key, ByteView value) {
  // The view overload copies the value, while the SecretBytes overload below moves it in without a
  // copy.
  operations_.push_back(Operation{Kind::Put, secret_copy(key), secret_copy(value)});
}

void StorageBatch::put(ByteView key, SecretBytes value) {
  operations_.push_back(Operation{Kind::Put, secret_copy(key), std::move(value)});
}

// Erase operations carry an empty value, and apply ignores it.
void StorageBatch::erase(ByteView key) { operations_.push_back(Operation{Kind::Erase, secret_copy(key), {}}); }

void StorageBatch::erase_prefix(ByteView prefix) {
  operations_.push_back(Operation{Kind::ErasePrefix, secret_copy(prefix), {}});
}

// Transparent, so find and lower_bound take a ByteView without building a key buffer. Example:
// "ab" sorts before "abc" (equal common bytes, shorter first), and "abc" sorts before "b".
bool KeyValueStore::ViewLess::operator()(ByteView a, ByteView b) const {
  // Bytewise, a prefix first: memcmp over the common length, then the lengths.
  const std::size_t common = std::min(a.size(), b.size());
  // Skipping memcmp when one side is empty avoids passing it an empty view's pointer.
  const int order = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
  return order != 0 ? order < 0 : a.size() < b.size();
}

class KeyValueStore::WriteGuard {
 public:
  // Records how many exceptions were already in flight, so only one thrown inside the guarded
  // scope poisons the store.
  explicit WriteGuard(KeyValueStore& store)
      : store_(store), lock_(store.mutex_), exceptions_(std::uncaught_exceptions()) {}
  ~WriteGuard() {
    // The lock_ member is released only after this body runs, so poisoned_ is set while the writer
    // still holds the lock.
    if (std::uncaught_exceptions() > exceptions_) store_.poisoned_ = true;
  }
  WriteGuard(const WriteGuard&) = delete;
  WriteGuard& operator=(const WriteGuard&) = delete;

 private:
  KeyValueStore& store_;
  std::unique_lock<std::shared_mutex> lock_;
  int exceptions_;
};

bool KeyValueStore::poisoned() const {
  std::shared_lock lock(mutex_);
  return poisoned_;
}

std::optional<SecretBytes> KeyValueStore::get(ByteView key) const {
  std::shared_lock lock(mutex_);
  auto found = entries_.find(key);
  if (found == entries_.end()) return std::nullopt;
  return copy_of(found->second);
}

bool KeyValueStore::contains(ByteView key) const {
  std::shared_lock lock(mutex_);
  return entries_.find(key) != entries_.end();
}

// Only the first touch of a key is noted, so later puts cannot overwrite the entry recorded from
// before any change.
void KeyValueStore::note_locked(ByteView key) {
  if (!journal_ || journal_->find(key) != journal_->end()) return;
  auto found = entries_.find(key);
  std::optional<SecretBytes> before;
  if (found != entries_.end()) before = copy_of(found->second);
  journal_->emplace(secret_copy(key), std::move(before));
}

void KeyValueStore::put_locked(ByteView key, SecretBytes value) {
  // Noting comes first so that the old value is captured before it is overwritten.
  note_locked(key);
  auto found = entries_.find(key);
  if (found == entries_.end()) {
    entries_.emplace(secret_copy(key), std::move(value));
  } else {
    // Move-assigning frees (and so wipes) the old value's whole buffer.
    found->second = std::move(value);
  }
}

void KeyValueStore::put(ByteView key, ByteView value) {
  WriteGuard guard(*this);
  put_locked(key, secret_copy(value));
}

void KeyValueStore::erase_locked(ByteView key) {
  auto found = entries_.find(key);
  if (found == entries_.end()) return;
  // An absent key changes nothing, so it is not noted.
  note_locked(key);
  entries_.erase(found);
}

bool KeyValueStore::erase(ByteView key) {
  WriteGuard guard(*this);
  // Checked here only to produce the return value, since erase_locked already does nothing for an
  // absent key.
  if (entries_.find(key) == entries_.end()) return false;
  erase_locked(key);
  return true;
}

KeyValueStore::Map::const_iterator KeyValueStore::lower_bound_locked(ByteView prefix) const {
  return entries_.lower_bound(prefix);
}

std::size_t KeyValueStore::erase_prefix_locked(ByteView prefix) {
  // Keys that share a prefix form one run starting at lower_bound(prefix). Example: with prefix
  // "ab", the run covers "ab", "ab\x00" and "abz", and stops at "ac".
  auto first = entries_.lower_bound(prefix);
  auto last = first;
  std::size_t count = 0;
  while (last != entries_.end() && starts_with(view_of(last->first), prefix)) {
    // Every key is noted before the single range erase removes the whole run.
    note_locked(view_of(last->first));
    ++last;
    ++count;
  }
  entries_.erase(first, last);
  return count;
}

std::size_t KeyValueStore::erase_prefix(ByteView prefix) {
  WriteGuard guard(*this);
  return erase_prefix_locked(prefix);
}

StorageEntries KeyValueStore::entries_with_prefix(ByteView prefix) const {
  std::shared_lock lock(mutex_);
  StorageEntries result;
  for (auto it = lower_bound_locked(prefix); it != entries_.end() && starts_with(view_of(it->first), prefix); ++it) {
    result.push_back(StorageEntry{copy_of(it->first), copy_of(it->second)});
  }
  return result;
}

void KeyValueStore::apply(StorageBatch batch) {
  WriteGuard guard(*this);
  // All operations run under one exclusive lock, in batch order. If one throws, the earlier ones
  // stay applied and the guard poisons the store.
  for (auto& operation : batch.operations_) {
    switch (operation.kind) {
      case StorageBatch::Kind::Put:
        put_locked(view_of(operation.key), std::move(operation.value));
        break;
      case StorageBatch::Kind::Erase:
        erase_locked(view_of(operation.key));
        break;
      case StorageBatch::Kind::ErasePrefix:
        erase_prefix_locked(view_of(operation.key));
        break;
    }
  }
}

StorageEntries KeyValueStore::copy_all() const {
  std::shared_lock lock(mutex_);
  StorageEntries result;
  result.reserve(entries_.size());
  for (const auto& [key, value] : entries_) result.push_back(StorageEntry{copy_of(key), copy_of(value)});
  return result;
}

void KeyValueStore::replace_all(StorageEntries entries) {
  // The new map is built before the lock is taken, so a duplicate key keeps its last value without
  // blocking readers.
  Map replacement;
  for (auto& entry : entries) {
    auto found = replacement.find(view_of(entry.key));
    if (found == replacement.end()) {
      replacement.emplace(std::move(entry.key), std::move(entry.value));
    } else {
      found->second = std::move(entry.value);
    }
  }
  {
    WriteGuard guard(*this);
    // Every key of the old and of the new content may change.
    if (journal_) {
      // Old keys are noted to record erasures, and new keys to record entries that did not exist
      // before.
      for (const auto& [key, value] : entries_) note_locked(view_of(key));
      for (const auto& [key, value] : replacement) note_locked(view_of(key));
    }
    entries_.swap(replacement);
  }
  // `replacement` now holds the old content, wiped as it is released here,
  // outside the lock.
}

void KeyValueStore::open_journal() {
  WriteGuard guard(*this);
  // emplace discards any journal that is already open, along with its noted entries.
  journal_.emplace();
}

std::optional<StorageChanges> KeyValueStore::close_journal() {
  std::optional<Journal> journal;
  StorageChanges changes;
  {
    WriteGuard guard(*this);
    if (!journal_) return std::nullopt;
    // After the swap journal_ is empty, so a second close_journal returns nullopt.
    journal.swap(journal_);
    for (const auto& [key, before] : *journal) {
      const auto now = entries_.find(view_of(key));
      if (now == entries_.end()) {
        // A key that was absent both before and now (put, then erased) is not reported.
        if (before) changes.push_back(StorageChange{copy_of(key), std::nullopt});
      } else if (!before || !equal_bytes(view_of(*before), view_of(now->second))) {
        changes.push_back(StorageChange{copy_of(key), copy_of(now->second)});
      }
    }
  }
  // The noted entries are wiped as they are released here, outside the lock.
  return changes;
}

std::size_t KeyValueStore::size() const {
  std::shared_lock lock(mutex_);
  return entries_.size();
}

std::size_t KeyValueStore::byte_size(ByteView prefix) const {
  std::shared_lock lock(mutex_);
  std::size_t total = 0;
  // With the default empty prefix, this sums the whole store.
  for (auto it = lower_bound_locked(prefix); it != entries_.end() && starts_with(view_of(it->first), prefix); ++it) {
    total += it->first.size() + it->second.size();
  }
  return total;
}

}  // namespace vesk_crypto::mls
