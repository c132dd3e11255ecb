#pragma once

// Errors are plain values with a message text. Operations below the command
// layer return a `Result<T>` or a `MaybeError`; nothing throws across the SDK's
// interfaces except the run's one failure (see plugin/run_failure.h).

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace nbsdk {

// What a caller may need to tell apart without parsing the message.
enum class ErrorKind {
  Generic,
  NotExist,    // a file or directory that is not there
  Permission,  // the operating system refused access
};

class Error {
 public:
  Error() = default;
  explicit Error(std::string message, ErrorKind kind = ErrorKind::Generic)
      : message_(std::move(message)), kind_(kind) {}

  const std::string& Message() const { return message_; }
  ErrorKind Kind() const { return kind_; }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::string message_;
  ErrorKind kind_ = ErrorKind::Generic;
};

// No value means success.
using MaybeError = std::optional<Error>;

// A value or the error that prevented it. The simulator's service refuses
// with an error of its own kind (sim/failure.h), hence `E`.
template <class T, class E = Error>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}  // NOLINT: implicit by design
  Result(E error) : v_(std::move(error)) {}  // NOLINT: implicit by design

  bool Ok() const { return v_.index() == 0; }
  explicit operator bool() const { return Ok(); }

  T& Value() & { return std::get<0>(v_); }
  const T& Value() const& { return std::get<0>(v_); }
  T&& Value() && { return std::get<0>(std::move(v_)); }
  const E& Err() const { return std::get<1>(v_); }

  T* operator->() { return &Value(); }
  const T* operator->() const { return &Value(); }
  T& operator*() & { return Value(); }
  const T& operator*() const& { return Value(); }

 private:
  std::variant<T, E> v_;
};

}  // namespace nbsdk
