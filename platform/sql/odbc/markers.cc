#include "platform/sql/odbc/markers.h"

#include "platform/sql/statement_text.h"

namespace platform::sql::odbc {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsWordChar(char c) {
  return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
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
  Error err;
  ForEachStatementPart(q, [&](std::string_view part, bool code) {
    if (!code || err) {
      out->append(part);
      return;
    }
    for (size_t i = 0; i < part.size();) {
      size_t digits = i + prefix.size();
      bool marker = part.compare(i, prefix.size(), prefix) == 0 && digits < part.size() &&
                    IsDigit(part[digits]) && (i == 0 || !IsWordChar(part[i - 1]));
      if (!marker) {
        *out += part[i++];
        continue;
      }
      size_t n = 0;
      size_t end = digits;
      for (; end < part.size() && IsDigit(part[end]); ++end) {
        n = n * 10 + static_cast<size_t>(part[end] - '0');
        if (n > args.size()) n = args.size() + 1;  // no overflow on long digit runs
      }
      if (n == 0 || n > args.size()) {
        err = NewError("odbc: parameter marker " + std::string(part.substr(i, end - i)) +
                       " has no argument");
        return;
      }
      *out += '?';
      bound->push_back(&args[n - 1]);
      i = end;
    }
  });
  if (err) return err;
  return nullptr;
}

}  // namespace platform::sql::odbc
