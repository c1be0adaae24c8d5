// Go-compatible printf-style formatting for the verbs this system uses:
// %s %d %v %q %+v %x %% with width and the "-" flag ("%-6s"). Arguments are
// inserted verbatim and never read as a template; a verb without an argument
// prints "%!v(MISSING)" and surplus arguments "%!(EXTRA ...)", as Go does.
//
//   std::string s = platform::Format("%s:%d", host, port);
//
// A record type T can be printed by %v / %+v by declaring, in its namespace,
//   std::string FormatValue(const T& value, bool with_field_names);
// which is found by argument-dependent lookup.
//
// Thread-safe: formatting keeps no state.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "platform/error/error.h"

namespace platform {

class FormatArg {
 public:
  // A custom value: called with true for "%+v", false for "%v" and "%s".
  using Custom = std::function<std::string(bool with_field_names)>;
  struct Float32 {
    float value;
  };

  FormatArg(const char* s) : value_(std::string_view(s)) {}
  FormatArg(std::string_view s) : value_(s) {}
  FormatArg(const std::string& s) : value_(std::string_view(s)) {}
  FormatArg(bool b) : value_(b) {}
  FormatArg(float f) : value_(Float32{f}) {}
  FormatArg(double d) : value_(d) {}
  template <class E>
    requires std::derived_from<std::remove_cv_t<E>, ErrorInfo>
  FormatArg(const std::shared_ptr<E>& e) : value_(Error(e)) {}
  template <std::signed_integral T>
  FormatArg(T i) : value_(static_cast<int64_t>(i)) {}
  template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>)
  FormatArg(T u) : value_(static_cast<uint64_t>(u)) {}
  template <class T>
    requires requires(const T& t) {
      { FormatValue(t, true) } -> std::convertible_to<std::string>;
    }
  FormatArg(const T& t) : value_(Custom([&t](bool plus) { return FormatValue(t, plus); })) {}

  using Value = std::variant<std::string_view, bool, int64_t, uint64_t, Float32, double, Error,
                             Custom>;
  const Value& value() const { return value_; }

 private:
  Value value_;
};

std::string Sprintf(std::string_view format, std::initializer_list<FormatArg> args);

template <class... Args>
std::string Format(std::string_view format, const Args&... args) {
  return Sprintf(format, {FormatArg(args)...});
}

}  // namespace platform
