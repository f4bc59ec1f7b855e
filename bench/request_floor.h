// request_floor.h: the least that one request on a device must cost, for
// bench_host_conversation. Every request opens the device's file afresh and
// rebuilds the device from it, and a request that changes something commits
// it on stable storage; so the floor of one request is, on a copy of the
// device's file:
//   - the checks and the connection of an open: the file and its journal
//     looked at, the connection opened with the same flags, settings and
//     queries as the database opens it, the same settings batch;
//   - every "meta" and "mls" row read (the loader's statement) and opened,
//     each under its own associated data, and the single records the
//     operation reads (the trusted keys, an outbox entry, a cursor);
//   - in one transaction with synchronous FULL, the rows the operation wrote
//     (same ids, same plaintext sizes, each sealed afresh) and deleted;
//   - the raw cryptography of the operation (signatures made and checked,
//     message and record encryption, key derivations), given by the caller.
// It leaves out everything a request does that no result depends on.
#pragma once

#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/random.h"
#include "base/seal.h"
#include "bench_support.h"
#include "table_rows.h"

namespace vesk_bench {

class RequestFloor {
 public:
  // `source` is the device's file as the operation found it; the floor works
  // on `copy`. `identity` is the device's identity label, `storage_key` its
  // key; `reads` the single records the operation reads; `changes` what it
  // did to the table; `crypto` its raw cryptography.
  RequestFloor(const std::filesystem::path& source, std::filesystem::path copy, std::string identity,
               const vesk_crypto::Key32& storage_key, std::vector<RowKey> reads, RowChanges changes,
               std::function<void()> crypto)
      : copy_(std::move(copy)),
        identity_(std::move(identity)),
        storage_key_(storage_key),
        reads_(std::move(reads)),
        changes_(std::move(changes)),
        crypto_(std::move(crypto)) {
    std::filesystem::copy_file(source, copy_, std::filesystem::copy_options::overwrite_existing);
    // The associated data's fixed start: the label and the identity's bytes.
    aad_prefix_ = "vesk/device-database/v1/[[";
    for (std::size_t i = 0; i < identity_.size(); ++i) {
      if (i > 0) aad_prefix_ += ",";
      aad_prefix_ += std::to_string(static_cast<unsigned char>(identity_[i]));
    }
    aad_prefix_ += "],";
  }

  // One request's floor.
  void run() {
    ++runs_;
    sqlite3* connection = open();
    read_device(connection);
    for (const RowKey& key : reads_) read_one(connection, key);
    write(connection);
    sqlite3_close_v2(connection);
    crypto_();
  }

 private:
  // The checks and the connection of an open.
  sqlite3* open() {
    struct stat info;
    if (::stat(copy_.c_str(), &info) != 0) fail("floor stat");
    (void)::lstat((copy_.string() + "-journal").c_str(), &info);
    sqlite3* connection = nullptr;
    if (sqlite3_open_v2(copy_.c_str(), &connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
      fail("floor open");
    }
    sqlite3_extended_result_codes(connection, 1);
    sqlite3_busy_timeout(connection, 5'000);
    sqlite3_db_config(connection, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    raw_exec(connection, "PRAGMA locking_mode=EXCLUSIVE");
    step_once(connection, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='records'");
    step_once(connection, "SELECT count(*) FROM (SELECT 1 FROM records LIMIT 1)");
    raw_exec(connection,
             "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; PRAGMA "
             "secure_delete=ON; CREATE TABLE IF NOT EXISTS records(namespace TEXT NOT NULL,id TEXT NOT NULL,value "
             "BLOB NOT NULL,PRIMARY KEY(namespace,id));");
    return connection;
  }

  void read_device(sqlite3* connection) {
    sqlite3_stmt* statement = prepare(
        connection, "SELECT namespace,id,value FROM records WHERE namespace IN ('meta','mls') ORDER BY namespace,id");
    while (sqlite3_step(statement) == SQLITE_ROW) open_row(statement, 0, 1, 2);
    sqlite3_finalize(statement);
  }

  void read_one(sqlite3* connection, const RowKey& key) {
    sqlite3_stmt* statement = prepare(connection, "SELECT namespace,id,value FROM records WHERE namespace=? AND id=?");
    bind_key(statement, key);
    if (sqlite3_step(statement) == SQLITE_ROW) open_row(statement, 0, 1, 2);
    sqlite3_finalize(statement);
  }

  void write(sqlite3* connection) {
    raw_exec(connection, "BEGIN DEFERRED");
    sqlite3_stmt* upsert = prepare(connection,
                                   "INSERT INTO records(namespace,id,value) VALUES(?,?,?) ON "
                                   "CONFLICT(namespace,id) DO UPDATE SET value=excluded.value");
    for (const WrittenRow& row : changes_.written) {
      const RowKey key = row.added ? added_key(row.key, runs_) : row.key;
      vesk_crypto::Bytes plaintext(row.size - kSealOverhead);
      check(vesk_crypto::random_fill(plaintext.data(), plaintext.size()), "floor plaintext");
      const vesk_crypto::Bytes sealed = check(vesk_crypto::seal(storage_key_, associated_data(key), plaintext), "seal");
      bind_key(upsert, key);
      sqlite3_bind_blob(upsert, 3, sealed.data(), static_cast<int>(sealed.size()), SQLITE_STATIC);
      finish(upsert);
    }
    sqlite3_finalize(upsert);
    sqlite3_stmt* remove = prepare(connection, "DELETE FROM records WHERE namespace=? AND id=?");
    for (const RowKey& key : changes_.deleted) {
      bind_key(remove, key);
      finish(remove);
    }
    sqlite3_finalize(remove);
    raw_exec(connection, "COMMIT");
  }

  void open_row(sqlite3_stmt* statement, int name_space, int id, int value) {
    const RowKey key{text(statement, name_space), text(statement, id)};
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, value));
    const vesk_crypto::ByteView sealed(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement, value)));
    check(vesk_crypto::open(storage_key_, associated_data(key), sealed), "open a row");
  }

  // "vesk/device-database/v1/[[identity bytes],"namespace","id"]"; the ids
  // of this system's records need no escape but that of '"'.
  vesk_crypto::Bytes associated_data(const RowKey& key) const {
    std::string text = aad_prefix_;
    append_string(text, key.first);
    text += ',';
    append_string(text, key.second);
    text += ']';
    return vesk_crypto::Bytes(text.begin(), text.end());
  }
  static void append_string(std::string& text, const std::string& value) {
    text += '"';
    for (const char c : value) {
      if (c == '"' || c == '\\') text += '\\';
      text += c;
    }
    text += '"';
  }

  static std::string text(sqlite3_stmt* statement, int column) {
    return std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                       static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
  }
  static sqlite3_stmt* prepare(sqlite3* connection, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection, sql, -1, &statement, nullptr) != SQLITE_OK) fail("floor prepare");
    return statement;
  }
  static void step_once(sqlite3* connection, const char* sql) {
    sqlite3_stmt* statement = prepare(connection, sql);
    if (sqlite3_step(statement) != SQLITE_ROW) fail("floor query");
    sqlite3_finalize(statement);
  }
  static void bind_key(sqlite3_stmt* statement, const RowKey& key) {
    sqlite3_bind_text(statement, 1, key.first.data(), static_cast<int>(key.first.size()), SQLITE_STATIC);
    sqlite3_bind_text(statement, 2, key.second.data(), static_cast<int>(key.second.size()), SQLITE_STATIC);
  }
  static void finish(sqlite3_stmt* statement) {
    if (sqlite3_step(statement) != SQLITE_DONE) fail("floor step");
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
  }

  static constexpr std::size_t kSealOverhead = 12 + 16;  // nonce and tag

  std::filesystem::path copy_;
  std::string identity_;
  vesk_crypto::Key32 storage_key_;
  std::vector<RowKey> reads_;
  RowChanges changes_;
  std::function<void()> crypto_;
  std::string aad_prefix_;
  std::size_t runs_ = 0;
};

}  // namespace vesk_bench
