// The standard-input rule: reading the one line and deciding on it.
#include "core/input_line.h"

namespace vesk_dictation {

platform::InputLine read_first_line(const ReadByte& read_byte) {
  platform::InputLine line;
  std::string kept;
  bool any = false;
  bool newline = false;
  bool previous_was_cr = false;  // the byte before the current end of `kept` was '\r'
  std::size_t length = 0;
  char byte = 0;
  while (read_byte(byte) == 1) {
    any = true;
    if (byte == '\n') {
      newline = true;
      break;
    }
    ++length;
    previous_was_cr = (byte == '\r');
    if (kept.size() < kKeptLineBytes) kept.push_back(byte);
  }
  if (!any) {
    line.ended_without_line = true;
    return line;
  }
  // "\r\n" ends a line as a unit; a lone carriage return stays in the text.
  if (newline && previous_was_cr) {
    --length;
    if (length < kept.size()) kept.resize(length);
  }
  line.truncated = length > kept.size();
  line.text = std::move(kept);
  return line;
}

bool is_stop_command(const platform::InputLine& line) {
  return !line.ended_without_line && !line.truncated && line.text == "stop";
}

}  // namespace vesk_dictation
