// commit_changes and commit_new_device: the one way the device database
// changes its file. The Device's changes (as its storage journal noted them,
// or all of its entries for a new device), the metadata record and the
// caller's writes go into one SQLite transaction, rolled back on any failure.
#include "durable/commit_state.h"

#include <sqlite3.h>

#include "base/base64.h"
#include "durable/metadata.h"
#include "durable/record_aad.h"
#include "durable/record_io.h"
#include "durable/sqlite_statement.h"
#include "records/snapshot.h"

namespace vesk_crypto::durable {

namespace {

constexpr std::string_view kDeleteMlsSql = "DELETE FROM records WHERE namespace='mls' AND id=?";
constexpr std::string_view kDeleteSql = "DELETE FROM records WHERE namespace=? AND id=?";

Status delete_mls_entry(StatementCache& statements, ByteView key) {
  VESK_ASSIGN_OR_RETURN(Statement statement, statements.get(kDeleteMlsSql));
  VESK_TRY(statement.bind_text(1, base64_encode_public(key)));
  return statement.run();
}

Status delete_record(StatementCache& statements, std::string_view name_space, std::string_view id) {
  VESK_ASSIGN_OR_RETURN(Statement statement, statements.get(kDeleteSql));
  VESK_TRY(statement.bind_text(1, name_space));
  VESK_TRY(statement.bind_text(2, id));
  return statement.run();
}

// The MLS entries of a commit: those to write, in key order, then those to
// delete.
struct MlsWrites {
  std::vector<std::pair<ByteView, ByteView>> written;
  std::vector<ByteView> deleted;
};

// A new device: every entry of its storage, nothing to delete.
MlsWrites all_entries(const Snapshot& snapshot) {
  MlsWrites mls;
  for (const auto& [key, value] : snapshot.storage) mls.written.emplace_back(ByteView(key), view_of(value));
  return mls;
}

// From the device's journal: the changed entries and the erased ones.
MlsWrites journaled(const mls::StorageChanges& changes) {
  MlsWrites mls;
  for (const mls::StorageChange& change : changes) {
    if (change.value) {
      mls.written.emplace_back(view_of(change.key), view_of(*change.value));
    } else {
      mls.deleted.push_back(view_of(change.key));
    }
  }
  return mls;
}

// The writes of a commit, inside the transaction that the caller began.
Status write_transaction(OpenState& state, const IdentityPin& identity_pin, const std::vector<Bytes>& groups,
                         const MlsWrites& mls, const std::vector<RecordWrite>& writes) {
  const RecordAad identity(identity_pin.credential);
  // New and changed MLS entries, in key order.
  for (const auto& [key, value] : mls.written) {
    VESK_TRY(write_record(state, identity, "mls", base64_encode_public(key), value));
  }
  // Entries that disappeared.
  for (const ByteView key : mls.deleted) VESK_TRY(delete_mls_entry(state.statements, key));
  // The metadata record, rewritten by every transaction.
  Metadata metadata;
  metadata.version = 1;
  metadata.identity = identity_pin;
  metadata.groups = groups;
  VESK_ASSIGN_OR_RETURN(const Bytes metadata_text, metadata.serialize());
  VESK_TRY(write_record(state, identity, "meta", "device", metadata_text));
  // The caller's writes, in order: a value inserts or replaces, none deletes.
  for (const RecordWrite& write : writes) {
    if (write.value) {
      VESK_TRY(write_record(state, identity, write.name_space, write.id, view_of(*write.value)));
    } else {
      VESK_TRY(delete_record(state.statements, write.name_space, write.id));
    }
  }
  return execute(state.statements, "COMMIT");
}

// BEGIN, the writes, COMMIT. Every failure after BEGIN (a failed COMMIT
// included) ends the transaction; the first failure's code is returned and a
// failed rollback is ignored.
Status in_transaction(OpenState& state, const IdentityPin& identity, const std::vector<Bytes>& groups,
                      const MlsWrites& mls, const std::vector<RecordWrite>& writes) {
  VESK_TRY(execute(state.statements, "BEGIN DEFERRED"));
  const Status written = write_transaction(state, identity, groups, mls, writes);
  if (!written.ok() && sqlite3_get_autocommit(state.connection) == 0) {
    (void)execute(state.statements, "ROLLBACK");
  }
  return written;
}

}  // namespace

Status commit_changes(OpenState& state, std::vector<RecordWrite> writes) {
  VESK_ASSIGN_OR_RETURN(const mls::StorageChanges changes, state.device.changes());
  return in_transaction(state, state.device.identity(), state.device.group_ids(), journaled(changes), writes);
}

Status commit_new_device(OpenState& state) {
  VESK_ASSIGN_OR_RETURN(const Snapshot snapshot, state.device.snapshot());
  return in_transaction(state, snapshot.identity, snapshot.groups, all_entries(snapshot), {});
}

}  // namespace vesk_crypto::durable
