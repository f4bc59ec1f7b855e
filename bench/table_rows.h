// table_rows.h: raw views of a device database file that no connection holds,
// for the benchmarks whose floors write what an operation wrote: every row of
// the "records" table, and what one operation did to the table (the rows it
// wrote, with their value sizes, and the rows it deleted), found by comparing
// the table before and after it (every write reseals, so each written value
// changes).
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "bench_support.h"

namespace vesk_bench {

using RowKey = std::pair<std::string, std::string>;  // namespace, id
using Rows = std::map<RowKey, vesk_crypto::Bytes>;

inline sqlite3* raw_connection(const std::filesystem::path& path) {
  sqlite3* connection = nullptr;
  if (sqlite3_open_v2(path.c_str(), &connection, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) fail("raw open");
  return connection;
}

inline void raw_exec(sqlite3* connection, const char* sql) {
  if (sqlite3_exec(connection, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sql);
}

inline Rows read_rows(const std::filesystem::path& path) {
  sqlite3* connection = raw_connection(path);
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(connection, "SELECT namespace,id,value FROM records", -1, &statement, nullptr) != SQLITE_OK) {
    fail("raw select");
  }
  Rows rows;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    const auto text = [&](int column) {
      return std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                         static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
    };
    const auto* value = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, 2));
    rows[{text(0), text(1)}] = vesk_crypto::Bytes(value, value + sqlite3_column_bytes(statement, 2));
  }
  sqlite3_finalize(statement);
  sqlite3_close_v2(connection);
  return rows;
}

// What one operation did to the table: rows written (id, value size) and
// rows deleted.
struct WrittenRow {
  RowKey key;
  std::size_t size = 0;
  bool added = false;  // not in the table before
};

struct RowChanges {
  std::vector<WrittenRow> written;
  std::vector<RowKey> deleted;

  std::size_t added_count() const {
    return static_cast<std::size_t>(
        std::count_if(written.begin(), written.end(), [](const WrittenRow& row) { return row.added; }));
  }
  std::size_t written_bytes() const {
    std::size_t total = 0;
    for (const WrittenRow& row : written) total += row.key.first.size() + row.key.second.size() + row.size;
    return total;
  }
};

inline RowChanges changes_between(const Rows& before, const Rows& after) {
  RowChanges changes;
  for (const auto& [key, value] : after) {
    auto found = before.find(key);
    if (found == before.end() || found->second != value) {
      changes.written.push_back(WrittenRow{key, value.size(), found == before.end()});
    }
  }
  for (const auto& [key, value] : before) {
    if (after.find(key) == after.end()) changes.deleted.push_back(key);
  }
  return changes;
}

// The id of a row that run number `run` adds in place of an added row `key`:
// its id with the end replaced by the run's number, so of the same length,
// so that a floor's table grows as the device's does.
inline RowKey added_key(const RowKey& key, std::size_t run) {
  const std::string number = "~" + std::to_string(run);
  std::string id = key.second;
  if (id.size() >= number.size()) {
    id.replace(id.size() - number.size(), number.size(), number);
  } else {
    id = number;
  }
  return {key.first, id};
}

}  // namespace vesk_bench
