// An immutable chain of key/value pairs with an optional deadline, passed
// down every call chain (request handling, start-up, shutdown). Deriving a
// context adds one pair or a deadline and keeps every pair of its parents;
// lookups search from the newest pair to the oldest. A default-constructed
// Context is the empty background context.
//
//   static const int kTagKey = 0;
//   platform::Context ctx = platform::Context().WithValue(&kTagKey, std::string("x"));
//   const std::any* v = ctx.Value(&kTagKey);
//
// Contexts never change once made; copies are cheap and may be shared by any
// number of threads.
#pragma once

#include <any>
#include <chrono>
#include <memory>
#include <optional>

namespace platform {

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  Context() = default;

  // A context that also carries `value` under `key`. Keys are compared by
  // address: each module keys its values by the address of a private object.
  Context WithValue(const void* key, std::any value) const;

  // A context that also carries `deadline` (the earlier of it and any
  // deadline of the parents).
  Context WithDeadline(Clock::time_point deadline) const;
  Context WithTimeout(Clock::duration timeout) const;

  // The value of the newest pair stored under `key`, or null when none.
  const std::any* Value(const void* key) const;

  // The deadline, when one was set.
  std::optional<Clock::time_point> Deadline() const;

 private:
  struct Node;
  explicit Context(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  std::shared_ptr<const Node> node_;
};

}  // namespace platform
