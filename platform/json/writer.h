// Writer builds compact JSON text with the encoding rules of Go's
// encoding/json: HTML-safe string escaping, invalid UTF-8 as \ufffd, floats as
// the shortest digits that read back at their width (32 or 64 bits), zeros
// past them in plain form ("1e-07", "123456790" for the float 123456792),
// RFC 3339 times. The caller drives the structure; the writer places the commas.
//
//   platform::json::Writer w;
//   w.BeginObject(); w.Key("code"); w.Int(400); w.EndObject();
//   if (w.error()) ...;  // w.text() == R"({"code":400})"
//
// A value that cannot be encoded (NaN, an infinity, a time outside years
// 0..9999) records the first such error; the text is then unusable.
// A Writer belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error/error.h"
#include "platform/time/time.h"

namespace platform::json {

class Writer {
 public:
  Writer() = default;

  void BeginObject();
  void EndObject();
  // The key of the next member; the member's value follows with one call.
  void Key(std::string_view key);
  void BeginArray();
  void EndArray();

  void String(std::string_view s);
  void Int(int64_t n);
  void Uint(uint64_t n);
  void Float32(float f);
  void Float64(double f);
  void Bool(bool b);
  void Null();
  // RFC 3339 with up to nine fraction digits, as Go's time.Time.MarshalJSON.
  void Time(const platform::Time& t);
  // Bytes as standard Base64 text with padding, as Go encodes []byte.
  void Bytes(std::string_view bytes);
  // `json` must be one complete, valid JSON value; it is copied as it stands.
  void Raw(std::string_view json);

  // Records `err` unless an error is recorded already.
  void Fail(Error err);

  const Error& error() const { return error_; }
  const std::string& text() const { return out_; }
  std::string TakeText() { return std::move(out_); }

 private:
  // A floating-point value at `F`'s width; NaN and the infinities fail.
  template <class F>
  void Float(F f);
  void BeforeValue();

  std::string out_;
  bool need_comma_ = false;
  Error error_;
};

// Appends `s` as a quoted JSON string with the writer's escaping rules.
void AppendQuoted(std::string* out, std::string_view s);

}  // namespace platform::json
