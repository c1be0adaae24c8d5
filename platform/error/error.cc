/*
 * Implements the plain error behind NewError, a private ErrorInfo returning its stored text, and
 * ErrorText, which maps a null Error to the empty text.
 */
#include "platform/error/error.h"

namespace platform {
namespace {

class PlainError final : public ErrorInfo {
 public:
  explicit PlainError(std::string text) : text_(std::move(text)) {}
  std::string Text() const override { return text_; }

 private:
  std::string text_;
};

}  // namespace

Error NewError(std::string text) { return std::make_shared<PlainError>(std::move(text)); }

std::string ErrorText(const Error& err) { return err ? err->Text() : std::string(); }

}  // namespace platform
