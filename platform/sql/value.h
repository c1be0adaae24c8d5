// A typed statement parameter. Values are always bound through the driver's
// parameter interface, never written into SQL text.
//
//   std::vector<platform::sql::Value> args = {std::string("abc"), 1.5f, platform::Time::Now()};
//
// Values are plain data; safe to copy and share.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "platform/time/time.h"

namespace platform::sql {

// SQL NULL.
struct Null {
  friend bool operator==(Null, Null) { return true; }
};

// Text, 32-bit float, 64-bit float, 64-bit integer, timestamp, or NULL. A
// 32-bit float is bound as the decimal number it prints as (3.14f binds
// 3.14), so that columns of decimal or double type hold the value the client
// sent and compare equal to the same number given as a 64-bit float.
using Value = std::variant<Null, std::string, float, double, int64_t, Time>;

}  // namespace platform::sql
