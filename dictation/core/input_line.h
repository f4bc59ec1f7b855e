// The standard-input rule: the process reads exactly one line. read_first_line
// reads it byte by byte up to and including its line feed (never further),
// removes the line end ("\n" or "\r\n"), and keeps only the first bytes, which
// is all that deciding needs; a last line without a line end counts as a
// line. is_stop_command tells whether that line is exactly "stop".
#pragma once

#include <cstddef>
#include <functional>

#include "platform/process.h"

namespace vesk_dictation {

// How many bytes of the line are kept: enough for "stop" and a carriage return.
inline constexpr std::size_t kKeptLineBytes = 8;

// Reads one byte; returns 1 when a byte was read, 0 at the end of input, and
// a negative value on a read error (treated as the end of input).
using ReadByte = std::function<int(char& byte)>;

platform::InputLine read_first_line(const ReadByte& read_byte);
bool is_stop_command(const platform::InputLine& line);

}  // namespace vesk_dictation
