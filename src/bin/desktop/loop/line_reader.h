// LineReader: reads request lines from a file descriptor through its own
// buffer. Each line is returned with its newline byte, at most `limit` bytes
// long; the rest of an over-long line is never read. Both the buffer and the
// lines are SecretBytes: request lines carry storage keys. The bytes of a
// line are wiped from the buffer as soon as they are taken, so between reads
// the buffer holds only bytes not yet returned.
#pragma once

#include <cstddef>

#include "base/secret.h"

namespace vesk_crypto::host {

enum class LineStatus {
  Line,          // a whole line, newline included
  EndOfInput,    // end of input before the first byte of a line
  ReadFailed,    // the read failed
  Unterminated,  // end of input inside a line: the last line lacked its newline
  TooLong,       // `limit` bytes read without a newline
};

class LineReader {
 public:
  explicit LineReader(int fd, std::size_t buffer_size = 64 * 1024);

  // Reads the next line into `line` (cleared first).
  LineStatus read_line(SecretBytes& line, std::size_t limit);

  // The whole chunk buffer, for tests that check what it still holds.
  ByteView buffer_for_testing() const { return view_of(buffer_); }

 private:
  int fd_;
  SecretBytes buffer_;
  std::size_t begin_ = 0;  // first unread byte in buffer_
  std::size_t end_ = 0;    // one past the last buffered byte
};

}  // namespace vesk_crypto::host
