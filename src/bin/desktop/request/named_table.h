// Named: the one dispatch form of the host, at every level (methods,
// messaging operations, conversation operations): a plain table of names
// and handlers, searched by the whole name, byte for byte.
#pragma once

#include <cstddef>
#include <string_view>

namespace vesk_crypto::host {

template <class Handler>
struct Named {
  std::string_view name;
  Handler serve;
};

// The handler of `name` in `table`, or nullptr when none has that name.
template <class Handler, std::size_t N>
constexpr Handler find_named(const Named<Handler> (&table)[N], std::string_view name) {
  for (const Named<Handler>& entry : table) {
    if (entry.name == name) return entry.serve;
  }
  return nullptr;
}

}  // namespace vesk_crypto::host
