// A fault is this system's "panic": an exception carrying a value (a text or
// an error) and the call stack where it was raised. Code never throws across
// module boundaries except a Fault, and only for states that leave the
// current request no way on; the recovery middleware catches it, logs the
// stack and answers the internal-server error.
//
//   if (!encodable) platform::Panic(err);
//
// Faults and the stack-carrying errors of with_stack.h form the target
// platform_error_fault, which links platform_stack. It is kept apart from
// platform_error so that the plain error values stay usable by every module,
// the stack capture included, without a dependency cycle.
//
// A Fault is immutable once made and may be read from any thread.
#pragma once

#include <exception>
#include <string>

#include "platform/error/error.h"
#include "platform/error/with_stack.h"
#include "platform/stack/stack.h"

namespace platform {

// Throws a Fault whose stack starts with the caller of Panic.
[[noreturn]] void Panic(std::string value_text);
[[noreturn]] void Panic(Error error);

class Fault : public std::exception {
 public:
  // A fault whose value is a text; `value_text` is its "%v" text.
  explicit Fault(std::string value_text);
  // A fault whose value is an error; its "%v" text is the error's text.
  explicit Fault(Error error);

  // The "%v" text of the fault's value.
  const std::string& value_text() const { return value_text_; }
  // The error value, or null when the value is a text.
  const Error& error() const { return error_; }
  // The stack captured when the fault was made, starting with its maker.
  const stack::Trace& trace() const { return trace_; }

  const char* what() const noexcept override { return value_text_.c_str(); }

 private:
  friend void Panic(std::string value_text);
  friend void Panic(Error error);
  struct NoTrace {};
  Fault(std::string value_text, Error error, NoTrace)
      : value_text_(std::move(value_text)), error_(std::move(error)) {}

  std::string value_text_;
  Error error_;
  stack::Trace trace_;
};

}  // namespace platform
