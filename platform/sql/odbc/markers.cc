#include "platform/sql/odbc/markers.h"

namespace platform::sql::odbc {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsWordChar(char c) {
  return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// The end of the literal, identifier or comment that starts at `i`, or `i`
// when none starts there.
size_t SkipQuotedOrComment(std::string_view q, size_t i) {
  auto through = [&](std::string_view close, size_t from) {
    size_t end = q.find(close, from);
    return end == std::string_view::npos ? q.size() : end + close.size();
  };
  if (q[i] == '\'') return through("'", i + 1);
  if (q[i] == '"') return through("\"", i + 1);
  if (q.compare(i, 2, "--") == 0) return through("\n", i + 2);
  if (q.compare(i, 2, "/*") == 0) return through("*/", i + 2);
  return i;
}

}  // namespace

Error ToQuestionMarkers(std::string_view q, std::string_view prefix, std::span<const Value> args,
                        std::string* out, std::vector<const Value*>* bound) {
  out->clear();
  bound->clear();
  if (prefix.empty()) {
    out->assign(q);
    for (const Value& v : args) bound->push_back(&v);
    return nullptr;
  }
  out->reserve(q.size());
  for (size_t i = 0; i < q.size();) {
    size_t end = SkipQuotedOrComment(q, i);
    if (end != i) {
      out->append(q.substr(i, end - i));
      i = end;
      continue;
    }
    size_t digits = i + prefix.size();
    bool marker = q.compare(i, prefix.size(), prefix) == 0 && digits < q.size() &&
                  IsDigit(q[digits]) && (i == 0 || !IsWordChar(q[i - 1]));
    if (!marker) {
      *out += q[i++];
      continue;
    }
    size_t n = 0;
    for (end = digits; end < q.size() && IsDigit(q[end]); ++end) {
      n = n * 10 + static_cast<size_t>(q[end] - '0');
      if (n > args.size()) n = args.size() + 1;  // no overflow on long digit runs
    }
    if (n == 0 || n > args.size()) {
      return NewError("odbc: parameter marker " + std::string(q.substr(i, end - i)) +
                      " has no argument");
    }
    *out += '?';
    bound->push_back(&args[n - 1]);
    i = end;
  }
  return nullptr;
}

}  // namespace platform::sql::odbc
