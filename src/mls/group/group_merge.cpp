// group_merge.cpp: moving a group to the next epoch with a staged commit of
// another member or with our own pending commit, and dropping the latter.
#include "mls/group/group.h"

namespace vesk_crypto::mls {

Status Group::merge_staged_commit(KeyValueStore& store, StagedCommit staged) {
  if (store.poisoned()) return CryptoError::Unavailable;
  // The commit was staged on this group's current epoch.
  if (!active() || staged.group_id() != group_id() || staged.epoch() != epoch()) return CryptoError::Invalid;
  // Entering the epoch also drops our pending commit, if any: the other
  // member's commit won this epoch.
  StorageBatch batch;
  VESK_ASSIGN_OR_RETURN(Group next, enter_epoch(keys_, std::move(staged.next_), batch));
  store.apply(std::move(batch));
  *this = std::move(next);
  return ok_status();
}

Status Group::merge_pending_commit(KeyValueStore& store) {
  if (store.poisoned()) return CryptoError::Unavailable;
  if (!pending_.has_value() || !active()) return CryptoError::Invalid;
  StorageBatch batch;
  VESK_ASSIGN_OR_RETURN(Group next, enter_epoch(keys_, *pending_, batch));
  store.apply(std::move(batch));
  *this = std::move(next);
  return ok_status();
}

Status Group::discard_pending_commit(KeyValueStore& store) {
  if (store.poisoned()) return CryptoError::Unavailable;
  if (!pending_.has_value()) return ok_status();
  store.erase(keys_.pending);
  pending_.reset();
  return ok_status();
}

}  // namespace vesk_crypto::mls
