// Result<T>: a value or a CryptoError, returned by every fallible operation.
// Status is Result<void>. Nothing in the core throws across a module boundary.
// Turning a CryptoError into a failed Result records where that happened, in
// every build (base/failure_trace.h); passing a failure on through VESK_TRY or
// VESK_ASSIGN_OR_RETURN does not. A DetailedError carries a library's own
// result code (SQLite's) into that record.
#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/error.h"
#include "base/failure_trace.h"

namespace vesk_crypto {

// An error that already failed elsewhere and is being passed on: a Result made
// from it records nothing, so the trace keeps the refusal's own location.
struct PropagatedError {
  CryptoError error;
  constexpr operator CryptoError() const { return error; }  // NOLINT: implicit by design
};
#define VESK_PROPAGATE_ERROR(error) (::vesk_crypto::PropagatedError{(error)})

// A refusal that a library reported, with the library's result code.
struct DetailedError {
  CryptoError error;
  int detail;
};

// The location of the statement that converts a CryptoError, as default
// arguments evaluated at the caller.
#define VESK_FAILURE_SITE_PARAMETERS                                                    \
  const char* failure_file = __builtin_FILE(), unsigned failure_line = __builtin_LINE(), \
  const char* failure_function = __builtin_FUNCTION()

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(CryptoError error, VESK_FAILURE_SITE_PARAMETERS)  // NOLINT: implicit by design
      : state_(std::in_place_index<1>, error) {
    record_failure(error, failure_file, failure_line, failure_function);
  }
  Result(DetailedError failure, VESK_FAILURE_SITE_PARAMETERS)  // NOLINT: implicit by design
      : state_(std::in_place_index<1>, failure.error) {
    record_failure(failure.error, failure_file, failure_line, failure_function, failure.detail);
  }
  Result(PropagatedError propagated) : state_(std::in_place_index<1>, propagated.error) {}  // NOLINT: implicit

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  CryptoError error() const {
    assert(!ok());
    return std::get<1>(state_);
  }

  T& value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  std::variant<T, CryptoError> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(CryptoError error, VESK_FAILURE_SITE_PARAMETERS)  // NOLINT: implicit by design
      : error_(error), failed_(true) {
    record_failure(error, failure_file, failure_line, failure_function);
  }
  Result(DetailedError failure, VESK_FAILURE_SITE_PARAMETERS)  // NOLINT: implicit by design
      : error_(failure.error), failed_(true) {
    record_failure(failure.error, failure_file, failure_line, failure_function, failure.detail);
  }
  Result(PropagatedError propagated) : error_(propagated.error), failed_(true) {}  // NOLINT: implicit by design

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  CryptoError error() const {
    assert(failed_);
    return error_;
  }

 private:
  CryptoError error_ = CryptoError::Invalid;
  bool failed_ = false;
};

using Status = Result<void>;

inline Status ok_status() { return Status(); }

}  // namespace vesk_crypto

#define VESK_CONCAT_INNER(a, b) a##b
#define VESK_CONCAT(a, b) VESK_CONCAT_INNER(a, b)

// VESK_TRY(expr): evaluates a Status or Result and returns its error on failure.
#define VESK_TRY(expr)                                                         \
  do {                                                                         \
    auto&& vesk_try_result_ = (expr);                                          \
    if (!vesk_try_result_.ok()) return VESK_PROPAGATE_ERROR(vesk_try_result_.error()); \
  } while (0)

// VESK_ASSIGN_OR_RETURN(decl, expr): declares/assigns decl from a Result's value
// or returns its error.
#define VESK_ASSIGN_OR_RETURN(decl, expr) \
  VESK_ASSIGN_OR_RETURN_IMPL(VESK_CONCAT(vesk_result_, __LINE__), decl, expr)
#define VESK_ASSIGN_OR_RETURN_IMPL(tmp, decl, expr) \
  auto tmp = (expr);                                \
  if (!tmp.ok()) return VESK_PROPAGATE_ERROR(tmp.error()); \
  decl = std::move(tmp).value()
