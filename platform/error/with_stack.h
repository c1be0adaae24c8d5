// Errors that record the call stack where they were made. Their text is an
// ordinary error text; "%+v" (DetailedText) adds the stack, one
// "function\n\tfile:line" pair per frame, after a new line.
//
//   return platform::NewErrorWithStack("table missing");
//   return platform::WithStack(err);   // same text, the caller's stack added
//
// Part of the target platform_error_fault (see fault.h). The values are
// immutable and may be shared by any number of threads.
#pragma once

#include <string>

#include "platform/error/error.h"

namespace platform {

// An error with `text` and the stack of the caller.
Error NewErrorWithStack(std::string text);

// `cause` with the stack of the caller added: the same Text(); DetailedText()
// is the cause's DetailedText(), a new line and the stack. Null stays null.
Error WithStack(Error cause);

}  // namespace platform
