/*
 * Builds Faults with the stack captured at their maker; noinline keeps each constructor and Panic
 * a real frame for the capture to skip.
 */
#include "platform/error/fault.h"

#include <utility>

namespace platform {

__attribute__((noinline)) Fault::Fault(std::string value_text)
    : value_text_(std::move(value_text)), trace_(stack::Trace::Capture(1)) {}

__attribute__((noinline)) Fault::Fault(Error error)
    : value_text_(ErrorText(error)), error_(std::move(error)), trace_(stack::Trace::Capture(1)) {}

__attribute__((noinline)) void Panic(std::string value_text) {
  // Capturing here, not in a public constructor, keeps Panic's caller as the first frame.
  Fault fault(std::move(value_text), nullptr, Fault::NoTrace{});
  fault.trace_ = stack::Trace::Capture(1);
  throw fault;
}

__attribute__((noinline)) void Panic(Error error) {
  std::string text = ErrorText(error);
  Fault fault(std::move(text), std::move(error), Fault::NoTrace{});
  fault.trace_ = stack::Trace::Capture(1);
  throw fault;
}

}  // namespace platform
