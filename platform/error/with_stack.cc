/*
 * Implements stack-carrying errors as one private ErrorInfo holding either its own text or a
 * cause, plus a trace captured by the noinline maker so the first frame is its caller.
 */
#include "platform/error/with_stack.h"

#include <utility>

#include "platform/stack/stack.h"

namespace platform {
namespace {

class StackError final : public ErrorInfo {
 public:
  StackError(std::string text, Error cause, stack::Trace trace)
      : text_(std::move(text)), cause_(std::move(cause)), trace_(std::move(trace)) {}

  // With a cause, text_ is empty and every text comes from the cause.
  std::string Text() const override { return cause_ ? cause_->Text() : text_; }
  std::string DetailedText() const override {
    return (cause_ ? cause_->DetailedText() : text_) + "\n" + trace_.Text();
  }

 private:
  std::string text_;
  Error cause_;
  stack::Trace trace_;
};

}  // namespace

__attribute__((noinline)) Error NewErrorWithStack(std::string text) {
  return std::make_shared<StackError>(std::move(text), nullptr, stack::Trace::Capture(1));
}

__attribute__((noinline)) Error WithStack(Error cause) {
  if (!cause) return nullptr;
  return std::make_shared<StackError>(std::string(), std::move(cause), stack::Trace::Capture(1));
}

}  // namespace platform
