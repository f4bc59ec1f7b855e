// Public byte strings: Bytes owns, ByteView borrows. Secrets use SecretBytes
// (base/secret.h) instead, which has no implicit conversion to these.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_crypto {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline ByteView as_bytes(std::string_view text) {
  return ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

inline std::string_view as_text(ByteView bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

inline Bytes to_bytes(ByteView view) { return Bytes(view.begin(), view.end()); }

inline void append(Bytes& out, ByteView more) { out.insert(out.end(), more.begin(), more.end()); }

// `label` followed by `content`: the form of every signing input and
// associated data that begins with a domain-separation label.
inline Bytes labeled(std::string_view label, ByteView content) {
  Bytes bytes;
  bytes.reserve(label.size() + content.size());
  append(bytes, as_bytes(label));
  append(bytes, content);
  return bytes;
}

inline bool equal_bytes(ByteView a, ByteView b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace vesk_crypto
