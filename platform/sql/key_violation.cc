#include "platform/sql/key_violation.h"

#include <memory>
#include <utility>

namespace platform::sql {
namespace {

class KeyViolation final : public ErrorInfo {
 public:
  explicit KeyViolation(Error cause) : cause_(std::move(cause)) {}
  std::string Text() const override { return cause_->Text(); }
  std::string DetailedText() const override { return cause_->DetailedText(); }

 private:
  Error cause_;
};

}  // namespace

Error MarkKeyViolation(Error cause) {
  if (!cause) return nullptr;
  return std::make_shared<KeyViolation>(std::move(cause));
}

bool IsKeyViolation(const Error& err) { return err.As<KeyViolation>() != nullptr; }

}  // namespace platform::sql
