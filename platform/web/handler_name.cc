/*
 * Named wraps a handler in NamedHandler so that HandlerName can find the name by checking the
 * std::function target type. Any other handler falls back to its demangled type name.
 */
#include "platform/web/handler_name.h"

#include <cxxabi.h>

#include <cstdlib>
#include <utility>

namespace platform::web {

namespace {

struct NamedHandler {
  std::string name;
  HandlerFunc handler;
  void operator()(Context& c) const { handler(c); }
};

}  // namespace

HandlerFunc Named(std::string name, HandlerFunc handler) {
  return NamedHandler{std::move(name), std::move(handler)};
}

std::string HandlerName(const HandlerFunc& handler) {
  if (const NamedHandler* named = handler.target<NamedHandler>()) return named->name;
  const char* mangled = handler.target_type().name();
  int status = 0;
  // __cxa_demangle allocates its result with malloc, hence std::free. On failure the raw mangled
  // name is used.
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled != nullptr ? demangled : mangled;
  std::free(demangled);
  return name;
}

}  // namespace platform::web
