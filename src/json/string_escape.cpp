#include "json/string_escape.h"

#include <cstdint>

namespace vesk_crypto::json {

namespace {

bool needs_escape(std::uint8_t byte) { return byte < 0x20 || byte == '"' || byte == '\\'; }

template <class Buffer>
void append_text(Buffer& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

template <class Buffer>
void append_escape(Buffer& out, std::uint8_t byte) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('\\');
  switch (byte) {
    case '"':
      out.push_back('"');
      return;
    case '\\':
      out.push_back('\\');
      return;
    case 0x08:
      out.push_back('b');
      return;
    case 0x09:
      out.push_back('t');
      return;
    case 0x0A:
      out.push_back('n');
      return;
    case 0x0C:
      out.push_back('f');
      return;
    case 0x0D:
      out.push_back('r');
      return;
    default:
      append_text(out, "u00");
      out.push_back(static_cast<std::uint8_t>(kHex[byte >> 4]));
      out.push_back(static_cast<std::uint8_t>(kHex[byte & 0x0F]));
      return;
  }
}

template <class Buffer>
void append_string(Buffer& out, std::string_view text) {
  out.push_back('"');
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(text[i]);
    if (!needs_escape(byte)) continue;
    append_text(out, text.substr(run_start, i - run_start));
    append_escape(out, byte);
    run_start = i + 1;
  }
  append_text(out, text.substr(run_start));
  out.push_back('"');
}

}  // namespace

void append_json_string(SecretBytes& out, std::string_view text) { append_string(out, text); }

void append_json_string(Bytes& out, std::string_view text) { append_string(out, text); }

}  // namespace vesk_crypto::json
