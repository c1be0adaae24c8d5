// Go-compatible printf-style formatting for the verbs this system uses:
// %s %d %v %q %+v %x %% with width and the "-" flag ("%-6s"). Arguments are
// inserted verbatim and never read as a template; a verb without an argument
// prints "%!v(MISSING)" and surplus arguments "%!(EXTRA ...)", as Go does;
// a verb that does not suit its argument prints "%!d(string=x)".
//
// Errors print Text() for %v and %s, DetailedText() for %+v, "<nil>" for a
// null error under %v. Floats print as Go's %v: the shortest digits that read
// back to the same value, in exponent form when the decimal exponent is below
// -4 or at least 6 ("1e+06", "1e-05", "123456.7"). %x prints integers in
// lower-case hexadecimal and texts as hexadecimal bytes; %q quotes as Quote().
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
  FormatArg(const Error& e) : value_(e) {}
  template <class E>
  requires std::derived_from<std::remove_cv_t<E>, ErrorInfo> FormatArg(const std::shared_ptr<E>& e)
      : value_(Error(e)) {}
  template <std::signed_integral T>
  FormatArg(T i) : value_(static_cast<int64_t>(i)), type_name_(IntegerTypeName<T>()) {}
  template <std::unsigned_integral T>
  requires(!std::same_as<T, bool>) FormatArg(T u)
      : value_(static_cast<uint64_t>(u)), type_name_(IntegerTypeName<T>()) {}
  template <class T>
  requires requires(const T& t) {
    { FormatValue(t, true) } -> std::convertible_to<std::string>;
  }
  FormatArg(const T& t) : value_(Custom([&t](bool plus) { return FormatValue(t, plus); })) {}

  using Value =
      std::variant<std::string_view, bool, int64_t, uint64_t, Float32, double, Error, Custom>;
  const Value& value() const { return value_; }
  // The Go name of an integer argument's type ("int", "int64", "uint8", ...),
  // as "%!verb(type=value)" shows it; null for other arguments.
  const char* type_name() const { return type_name_; }

 private:
  // C++ int is Go's int; the other widths carry their size.
  template <class T>
  static constexpr const char* IntegerTypeName() {
    if constexpr (std::is_signed_v<T>) {
      if constexpr (std::same_as<T, int>) return "int";
      if constexpr (sizeof(T) == 1) return "int8";
      if constexpr (sizeof(T) == 2) return "int16";
      if constexpr (sizeof(T) == 4) return "int32";
      return "int64";
    } else {
      if constexpr (std::same_as<T, unsigned>) return "uint";
      if constexpr (sizeof(T) == 1) return "uint8";
      if constexpr (sizeof(T) == 2) return "uint16";
      if constexpr (sizeof(T) == 4) return "uint32";
      return "uint64";
    }
  }

  Value value_;
  const char* type_name_ = nullptr;
};

std::string Sprintf(std::string_view format, std::initializer_list<FormatArg> args);

// `text` as a double-quoted Go string literal, as strconv.Quote writes it:
// backslash and double quote escaped; \a \b \f \n \r \t \v; other control
// characters, DEL and invalid UTF-8 bytes as \xNN; other non-printable runes as
// \uNNNN or \UNNNNNNNN; printable runes unchanged.
std::string Quote(std::string_view text);

template <class... Args>
std::string Format(std::string_view format, const Args&... args) {
  return Sprintf(format, {FormatArg(args)...});
}

}  // namespace platform
