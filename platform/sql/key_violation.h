// A database's refusal of a row because it repeats the value of a primary or
// unique key. Drivers wrap such an error with MarkKeyViolation() so that a
// caller can tell "this key is taken" from every other failure of a write
// (a lost connection, a full disk, a failed sync) without reading texts.
//
//   if (err && IsKeyViolation(err)) { /* try another identifier */ }
//
// The wrapped error keeps the database's text unchanged. Thread-safe: errors
// are immutable.
#pragma once

#include "platform/error/error.h"

namespace platform::sql {

// `cause` marked as a key violation; null stays null.
Error MarkKeyViolation(Error cause);

// Whether `err` was marked by MarkKeyViolation().
bool IsKeyViolation(const Error& err);

}  // namespace platform::sql
