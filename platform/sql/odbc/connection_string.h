// ODBC connection strings: writing attribute values so that any text
// survives the "KEY=value;" syntax, reading an attribute back, and the
// mapping of the Oracle URL form onto the connection string of the ODBC
// driver registered as "Oracle".
//
//   std::string cs;
//   platform::Error err = OracleConnectionString("oracle://scott:ti%20ger@db:1521/ORCL", &cs);
//   // cs == "DRIVER={Oracle};DBQ={//db:1521/ORCL?connect_timeout=10};UID=scott;PWD=ti ger"
//
// Thread-safe: pure functions.
#pragma once

#include <string>
#include <string_view>

#include "platform/error/error.h"

namespace platform::sql::odbc {

// Seconds that the Oracle client waits for a connection to be established
// unless the URL's connect_timeout parameter says otherwise.
inline constexpr int kDefaultConnectTimeout = 10;

// `value` as an attribute value: unchanged when it is plain, otherwise
// enclosed in braces with each "}" doubled. A value is plain when it is
// non-empty, holds none of ";{}=" and neither starts nor ends with a blank.
std::string QuoteAttributeValue(std::string_view value);

// The value of the first attribute named `key` (letter case ignored) in
// `connection_string`, with braces removed and "}}" read as "}"; empty when
// the attribute is absent.
std::string AttributeValue(std::string_view connection_string, std::string_view key);

// Decodes "%XX" escapes (either letter case) of a URL component. Refuses a
// "%" not followed by two hexadecimal digits.
Error PercentDecode(std::string_view text, std::string* out);

// The connection string for "oracle://user:password@host:port/service?query":
// "DRIVER={Oracle};DBQ=//host:port/service?query;UID=user;PWD=password", user
// and password percent-decoded and every value quoted by QuoteAttributeValue.
// The authority ends at the first "/"; user and password are split at the
// first ":" before its last "@". The query (not part of the service name) is
// handed to the client as Easy Connect parameters, "&"-separated; unless one
// of them is connect_timeout, "connect_timeout=" kDefaultConnectTimeout is
// added, so that an unreachable host fails the connection in bounded time.
Error OracleConnectionString(std::string_view url, std::string* out);

}  // namespace platform::sql::odbc
