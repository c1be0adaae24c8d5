// An error value in the manner of Go's `error`: a shared, immutable object
// with a text, or null for success. Functions return an Error beside their
// results (out-parameters); nothing is thrown across module boundaries except
// a Fault (platform/error/fault.h).
//
//   platform::Error err = DoWork(&out);
//   if (err) return err;
//
// Error values are immutable and may be shared by any number of threads.
#pragma once

#include <concepts>
#include <cstddef>
#include <memory>
#include <string>

namespace platform {

class ErrorInfo {
 public:
  virtual ~ErrorInfo() = default;
  // The error's text, as Go's Error() returns it.
  virtual std::string Text() const = 0;
  // The text of "%+v": the text followed by the recorded call stack, when the
  // error records one. Errors without a stack return Text().
  virtual std::string DetailedText() const { return Text(); }
};

// A shared reference to an ErrorInfo, or null. The type is [[nodiscard]], so
// a call whose Error result is dropped does not compile (with -Werror); a
// caller that truly has nothing to do with an error says so with
// `std::ignore = Call();`.
class [[nodiscard]] Error {
 public:
  Error() = default;
  Error(std::nullptr_t) {}  // NOLINT: null is the success value
  template <typename T>
  requires std::convertible_to<T*, const ErrorInfo*> Error(std::shared_ptr<T> info)
      : info_(std::move(info)) {}  // NOLINT: as shared_ptr converts

  explicit operator bool() const { return info_ != nullptr; }
  const ErrorInfo* operator->() const { return info_.get(); }
  const ErrorInfo& operator*() const { return *info_; }
  const ErrorInfo* get() const { return info_.get(); }

  // The error as a T, or null when it is none or of another type.
  template <typename T>
  std::shared_ptr<const T> As() const {
    return std::dynamic_pointer_cast<const T>(info_);
  }

  friend bool operator==(const Error& a, const Error& b) { return a.info_ == b.info_; }
  friend bool operator==(const Error& a, std::nullptr_t) { return a.info_ == nullptr; }

 private:
  std::shared_ptr<const ErrorInfo> info_;
};

// A plain error holding `text`, with no stack.
Error NewError(std::string text);

// The text of `err`, or the empty text for no error.
std::string ErrorText(const Error& err);

}  // namespace platform
