#include "bin/desktop/loop/line_reader.h"

#include <algorithm>
#include <cstring>

#include "bin/desktop/request/fd_io.h"

namespace vesk_crypto::host {

namespace {

// Grows `line` to hold `needed` bytes: doubling, but never beyond `limit`, so a
// line at the limit holds one buffer of the limit's size and no spare half.
void reserve_for(SecretBytes& line, std::size_t needed, std::size_t limit) {
  if (needed <= line.capacity()) return;
  const std::size_t doubled = std::max<std::size_t>(line.capacity() * 2, 4096);
  line.reserve(std::min(std::max(doubled, needed), limit));
}

}  // namespace

LineReader::LineReader(int fd, std::size_t buffer_size) : fd_(fd), buffer_(buffer_size) {}

LineStatus LineReader::read_line(SecretBytes& line, std::size_t limit) {
  line.clear();
  for (;;) {
    if (begin_ == end_) {
      const long got = read_some(fd_, buffer_.data(), buffer_.size());
      if (got < 0) return LineStatus::ReadFailed;
      if (got == 0) return line.empty() ? LineStatus::EndOfInput : LineStatus::Unterminated;
      begin_ = 0;
      end_ = static_cast<std::size_t>(got);
    }
    // Take bytes up to and including a newline, but no more than the limit.
    const std::size_t available = std::min(end_ - begin_, limit - line.size());
    const std::uint8_t* start = buffer_.data() + begin_;
    const void* newline = std::memchr(start, '\n', available);
    const std::size_t take =
        newline != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(newline) - start) + 1
                           : available;
    reserve_for(line, line.size() + take, limit);
    line.insert(line.end(), start, start + take);
    // The chunk buffer lives as long as the reader: a line taken from it is
    // wiped there at once, so it holds no request that was already served.
    secure_wipe(buffer_.data() + begin_, take);
    begin_ += take;
    if (newline != nullptr) return LineStatus::Line;
    if (line.size() == limit) return LineStatus::TooLong;
  }
}

}  // namespace vesk_crypto::host
