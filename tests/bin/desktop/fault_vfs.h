// FaultVfs: SQLite's default file layer with a fault placed at one operation,
// for tests that interrupt a request at every point where it changes the disk,
// and a hook run at the open of a database file, for tests that change the
// files around a database at that forced point.
// Counted are the operations that make, change, persist or remove file
// content: opening a file for writing, writing, truncating, synchronising and
// deleting. At the chosen one (counted from 1) the process is killed with
// SIGKILL, as a crash would end it, or, for a full disk, that operation and
// every later one that writes fail.
//
//   FaultVfs::install(5, FaultVfs::Fault::Kill);   // in a forked child
//   ... run the request ...                        // dies at the 5th operation
//
// install() makes the layer SQLite's default for the whole process, so it is
// meant for a forked child that ends after the request. It sits over the
// program's journal guard (src/durable/journal_guard.h), which it registers
// first, so that it counts the journal's operations too.
#pragma once

#include <cstdint>
#include <functional>

namespace vesk_test {

class FaultVfs {
 public:
  // Stop: the process stops itself (SIGSTOP) once, at the chosen operation,
  // and goes on as if nothing happened when it is continued (SIGCONT).
  enum class Fault { Kill, DiskFull, Stop };
  static void install(std::uint64_t at, Fault fault);
  // A fault point no request reaches.
  static constexpr std::uint64_t kNever = UINT64_MAX;
  // Runs `hook` once, when SQLite opens a main database file for the `nth`
  // time (counted from 1), before the open goes on: after the program's own
  // checks of the files beside the database, before SQLite's first read.
  static void at_database_open(std::uint64_t nth, std::function<void()> hook);
  // The operations counted so far.
  static std::uint64_t operations();
};

}  // namespace vesk_test
