// Secret buffers. SecretBytes is a byte vector whose allocator overwrites every
// block with zeros (its whole capacity) before freeing it, so a secret is wiped
// on release and also when the vector regrows and leaves its old block behind.
// Key32 is a fixed 32-byte key wiped on destruction.
//
// Neither converts implicitly to Bytes: copying a secret into public storage
// must be spelled out (to_public_copy), so escapes are visible in review.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <string_view>
#include <vector>

#include "base/bytes.h"

namespace vesk_crypto {

// Overwrites memory with zeros in a way the compiler cannot elide.
void secure_wipe(void* data, std::size_t size);

template <class T>
struct WipingAllocator {
  using value_type = T;

  WipingAllocator() noexcept = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}  // NOLINT: allocator rebind

  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept {
    secure_wipe(p, n * sizeof(T));
    ::operator delete(p);
  }

  template <class U>
  bool operator==(const WipingAllocator<U>&) const noexcept {
    return true;
  }
};

using SecretBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

// A copy of `view` in a wiping buffer. Made as a zeroed buffer and one
// memcpy: with this allocator the library would copy a range byte by byte.
inline SecretBytes secret_copy(ByteView view) {
  SecretBytes copy(view.size());
  if (!view.empty()) std::memcpy(copy.data(), view.data(), view.size());
  return copy;
}
inline ByteView view_of(const SecretBytes& secret) { return ByteView(secret.data(), secret.size()); }
inline std::string_view text_of(const SecretBytes& secret) {
  return std::string_view(reinterpret_cast<const char*>(secret.data()), secret.size());
}
inline void append(SecretBytes& out, ByteView more) { out.insert(out.end(), more.begin(), more.end()); }
inline void append(SecretBytes& out, std::string_view more) {
  out.insert(out.end(), more.begin(), more.end());
}
// An explicit, visible copy of secret bytes into a public buffer.
inline Bytes to_public_copy(const SecretBytes& secret) { return Bytes(secret.begin(), secret.end()); }

class Key32 {
 public:
  static constexpr std::size_t kSize = 32;

  Key32() { bytes_.fill(0); }
  explicit Key32(std::span<const std::uint8_t, kSize> bytes) {
    std::copy(bytes.begin(), bytes.end(), bytes_.begin());
  }
  Key32(const Key32&) = default;
  Key32& operator=(const Key32&) = default;
  ~Key32() { secure_wipe(bytes_.data(), bytes_.size()); }

  // Returns a key when `bytes` holds exactly 32 bytes.
  static bool from_view(ByteView bytes, Key32& out) {
    if (bytes.size() != kSize) return false;
    std::copy(bytes.begin(), bytes.end(), out.bytes_.begin());
    return true;
  }

  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  std::span<const std::uint8_t, kSize> span() const { return std::span<const std::uint8_t, kSize>(bytes_); }
  ByteView view() const { return ByteView(bytes_.data(), bytes_.size()); }
  static constexpr std::size_t size() { return kSize; }

 private:
  std::array<std::uint8_t, kSize> bytes_;
};

}  // namespace vesk_crypto
