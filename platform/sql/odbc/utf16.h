// UTF-8 <-> UTF-16 conversion for the wide-character interface of ODBC,
// through which texts reach every driver without a client character set.
// Invalid UTF-8 bytes and unpaired surrogates become U+FFFD.
//
// Thread-safe: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace platform::sql::odbc {

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
// The number of bytes of Utf16ToUtf8(text), without converting.
size_t Utf8Length(std::u16string_view text);

}  // namespace platform::sql::odbc
