// Reading a fuzz input as a sequence of typed values. Every read succeeds:
// past the end numbers are zero and texts empty, so that any byte string is
// a valid input and a mutation changes values rather than invalidating them.
//
//   platform::fuzz::Input in(data, size);
//   int count = in.Byte() % 4;
//   std::string_view name = in.Text(32);
//   std::string_view rest = in.Rest();
//
// An Input only views the bytes it was given; it must not outlive them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace platform::fuzz {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : bytes_(reinterpret_cast<const char*>(data), size) {}

  bool empty() const { return bytes_.empty(); }

  uint8_t Byte() {
    if (bytes_.empty()) return 0;
    uint8_t b = static_cast<uint8_t>(bytes_.front());
    bytes_.remove_prefix(1);
    return b;
  }

  // sizeof(T) bytes as they lie in memory (trivially copyable T).
  template <class T>
  T Value() {
    static_assert(std::is_trivially_copyable_v<T>);
    T value{};
    const size_t n = bytes_.size() < sizeof(T) ? bytes_.size() : sizeof(T);
    std::memcpy(&value, bytes_.data(), n);
    bytes_.remove_prefix(n);
    return value;
  }

  // A text of up to `max_size` bytes, its length given by the next byte.
  std::string_view Text(size_t max_size) {
    size_t n = Byte() % (max_size + 1);
    if (n > bytes_.size()) n = bytes_.size();
    std::string_view text = bytes_.substr(0, n);
    bytes_.remove_prefix(n);
    return text;
  }

  // Everything not read yet.
  std::string_view Rest() {
    std::string_view rest = bytes_;
    bytes_ = {};
    return rest;
  }

 private:
  std::string_view bytes_;
};

}  // namespace platform::fuzz
