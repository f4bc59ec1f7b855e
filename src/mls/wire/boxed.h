// private to src/mls
// Boxed<T>: a value of type T kept on the heap, with value semantics (copies
// are deep, comparison compares the values). Decoded structures use it for
// large members that a short encoding can stand for, so that the memory a
// hostile message costs stays of the order of its own size: a variant or a
// vector element then holds one pointer instead of the whole T.
#pragma once

#include <memory>
#include <utility>

namespace vesk_crypto::mls {

template <class T>
class Boxed {
 public:
  Boxed() : value_(std::make_unique<T>()) {}
  Boxed(T value) : value_(std::make_unique<T>(std::move(value))) {}  // NOLINT: implicit by design
  Boxed(const Boxed& other) : value_(std::make_unique<T>(*other)) {}
  Boxed(Boxed&& other) noexcept = default;
  Boxed& operator=(const Boxed& other) {
    if (this != &other) value_ = std::make_unique<T>(*other);
    return *this;
  }
  Boxed& operator=(Boxed&& other) noexcept = default;
  ~Boxed() = default;

  // A moved-from box holds nothing; reading it is a programming error.
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return value_.get(); }
  const T* operator->() const { return value_.get(); }

  bool operator==(const Boxed& other) const {
    if (value_ == nullptr || other.value_ == nullptr) return value_ == other.value_;
    return *value_ == *other.value_;
  }

 private:
  std::unique_ptr<T> value_;
};

}  // namespace vesk_crypto::mls
