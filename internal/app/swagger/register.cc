// Registers the description reader while the process initialises.
#include <memory>

#include "internal/app/swagger/swagger.h"

namespace {

const bool registered = [] {
  platform::swaggerui::Register(platform::swaggerui::kDefaultName,
                                std::make_shared<const app::swagger::s>());
  return true;
}();

}  // namespace

// Named by the module's link options (-u) so that the linker always keeps this
// object, and with it the registration, in a program that links the module.
extern "C" const bool* pumtra_swagger_registration() { return &registered; }
