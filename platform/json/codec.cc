/*
 * Validates MarshalIndent's arguments, raising a fault for any prefix and for an indent that holds
 * anything but spaces; an empty indent passes.
 */
#include "platform/json/codec.h"

#include "platform/error/fault.h"

namespace platform::json::internal {

void CheckIndentArguments(std::string_view prefix, std::string_view indent) {
  if (!prefix.empty()) Panic(std::string("prefix is not supported"));
  if (indent.find_first_not_of(' ') != std::string_view::npos) {
    Panic(std::string("indent can only be space"));
  }
}

}  // namespace platform::json::internal
