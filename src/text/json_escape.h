// json_escape: the one escaping of every JSON string either program writes
// (the core's records and replies, the dictation's events):
//
//   0x22 (quotation mark)            \"
//   0x5C (backslash)                 \\ (two backslashes)
//   0x08 0x09 0x0A 0x0C 0x0D         \b \t \n \f \r
//   any other byte below 0x20        \u00 and two lowercase hexadecimal digits
//   every other byte                 unchanged (the solidus, 0x7F and all bytes
//                                    of multi-byte UTF-8 characters included)
//
// The core's record texts are signed and hashed byte for byte, so this table
// is part of their format. The bytes are copied as given; callers pass valid
// UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vesk_text {

// The length of the longest prefix of `text` without a byte that the table
// escapes; runs of such bytes are copied whole. Reads eight bytes at a time.
std::size_t escape_free_run(std::string_view text);

// The escape of one byte that the table escapes, written at `out` (room for
// six characters): its length, 2 or 6.
std::size_t escape_sequence(std::uint8_t byte, char* out);

// Appends `text` as a JSON string literal, quotes included, to any buffer of
// bytes or characters with push_back and a ranged insert at its end.
template <class Buffer>
void append_json_string(Buffer& out, std::string_view text) {
  out.push_back('"');
  while (!text.empty()) {
    const std::size_t run = escape_free_run(text);
    out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(run));
    if (run == text.size()) break;
    char escape[6];
    const std::size_t length = escape_sequence(static_cast<std::uint8_t>(text[run]), escape);
    out.insert(out.end(), escape, escape + length);
    text.remove_prefix(run + 1);
  }
  out.push_back('"');
}

}  // namespace vesk_text
