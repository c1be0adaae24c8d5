#include "platform/sql/odbc/connection_string.h"

#include <algorithm>

#include "platform/strings/ascii.h"

namespace platform::sql::odbc {
namespace {

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Whether the "&"-separated Easy Connect parameters hold `name` (letter
// case ignored).
bool NamesParameter(std::string_view parameters, std::string_view name) {
  for (size_t at = 0; at <= parameters.size();) {
    size_t end = std::min(parameters.find('&', at), parameters.size());
    std::string_view parameter = parameters.substr(at, end - at);
    if (EqualFoldASCII(TrimBlanks(parameter.substr(0, parameter.find('='))), name)) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

std::string QuoteAttributeValue(std::string_view value) {
  bool plain = !value.empty() && value.find_first_of(";{}=") == std::string_view::npos &&
               value.front() != ' ' && value.back() != ' ';
  if (plain) return std::string(value);
  std::string out = "{";
  for (char c : value) {
    out += c;
    if (c == '}') out += '}';
  }
  out += '}';
  return out;
}

std::string AttributeValue(std::string_view cs, std::string_view key) {
  for (size_t at = 0; at < cs.size();) {
    size_t eq = cs.find('=', at);
    if (eq == std::string_view::npos) return "";
    std::string_view name = TrimBlanks(cs.substr(at, eq - at));
    size_t from = eq + 1;
    while (from < cs.size() && cs[from] == ' ') ++from;
    std::string value;
    if (from < cs.size() && cs[from] == '{') {
      size_t i = from + 1;
      for (; i < cs.size(); ++i) {
        if (cs[i] == '}') {
          if (i + 1 < cs.size() && cs[i + 1] == '}') {
            value += '}';
            ++i;
            continue;
          }
          break;
        }
        value += cs[i];
      }
      at = cs.find(';', i);
    } else {
      at = cs.find(';', from);
      value = TrimBlanks(cs.substr(from, at == std::string_view::npos ? at : at - from));
    }
    if (EqualFoldASCII(name, key)) return value;
    if (at == std::string_view::npos) return "";
    ++at;
  }
  return "";
}

Error PercentDecode(std::string_view text, std::string* out) {
  out->clear();
  out->reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      *out += text[i];
      continue;
    }
    int hi = i + 2 < text.size() ? HexDigit(text[i + 1]) : -1;
    int lo = hi >= 0 ? HexDigit(text[i + 2]) : -1;
    if (lo < 0) return NewError("invalid URL escape");
    *out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return nullptr;
}

Error OracleConnectionString(std::string_view url, std::string* out) {
  // The texts of these errors never quote the URL: it carries the password.
  constexpr std::string_view kScheme = "oracle://";
  if (url.substr(0, kScheme.size()) != kScheme) {
    return NewError("oracle: the connection text does not begin with \"oracle://\"");
  }
  std::string_view rest = url.substr(kScheme.size());
  size_t slash = rest.find('/');
  if (slash == std::string_view::npos) {
    return NewError("oracle: the connection text names no service");
  }
  std::string_view authority = rest.substr(0, slash);
  std::string_view service = rest.substr(slash + 1);
  size_t question = service.find('?');
  std::string parameters(question == std::string_view::npos ? "" : service.substr(question + 1));
  service = service.substr(0, question);
  if (!NamesParameter(parameters, "connect_timeout")) {
    if (!parameters.empty()) parameters += '&';
    parameters += "connect_timeout=" + std::to_string(kDefaultConnectTimeout);
  }

  size_t at = authority.rfind('@');
  std::string_view host_port = at == std::string_view::npos ? authority : authority.substr(at + 1);
  std::string user, password;
  if (at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    size_t colon = userinfo.find(':');
    Error err = PercentDecode(userinfo.substr(0, colon), &user);
    if (!err && colon != std::string_view::npos) {
      err = PercentDecode(userinfo.substr(colon + 1), &password);
    }
    if (err) return NewError("oracle: user name or password: " + ErrorText(err));
  }

  std::string cs = "DRIVER={Oracle};DBQ=";
  cs += QuoteAttributeValue("//" + std::string(host_port) + "/" + std::string(service) + "?" +
                            parameters);
  if (at != std::string_view::npos) {
    cs += ";UID=" + QuoteAttributeValue(user);
    cs += ";PWD=" + QuoteAttributeValue(password);
  }
  *out = std::move(cs);
  return nullptr;
}

}  // namespace platform::sql::odbc
