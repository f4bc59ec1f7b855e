// FaultVfs: SQLite's default file layer with a fault placed at one operation,
// for tests that interrupt a request at every point where it changes the disk.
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
// meant for a forked child that ends after the request.
#pragma once

#include <cstdint>

namespace vesk_test {

class FaultVfs {
 public:
  // Stop: the process stops itself (SIGSTOP) once, at the chosen operation,
  // and goes on as if nothing happened when it is continued (SIGCONT).
  enum class Fault { Kill, DiskFull, Stop };
  static void install(std::uint64_t at, Fault fault);
  // The operations counted so far.
  static std::uint64_t operations();
};

}  // namespace vesk_test
