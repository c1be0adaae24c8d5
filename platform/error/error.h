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

using Error = std::shared_ptr<const ErrorInfo>;

// A plain error holding `text`, with no stack.
Error NewError(std::string text);

// The text of `err`, or the empty text for no error.
std::string ErrorText(const Error& err);

}  // namespace platform
