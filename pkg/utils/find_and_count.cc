/*
 * Turns a query map into calls on an ORM session: ApplyQuery reads "fields", "where", "order" and
 * "limit" in that fixed order, checks each value's kind, and passes the cleaned result to Cols,
 * Where, OrderBy and Limit. It returns at the first refusal, so no later key is applied after one
 * fails. Condition arguments become bound SQL values one by one, and limit numbers are truncated
 * to 64-bit integers with saturation. CloseSession reports a failed close on standard output
 * instead of returning it.
 */
#include "pkg/utils/find_and_count.h"

#include <limits>
#include <utility>

#include "platform/fmt/format.h"
#include "platform/sql/value.h"
#include "platform/strings/ascii.h"
#include "platform/strings/text.h"

namespace utils {
namespace {

// The column names of a "fields" text, cleaned and without repeats.
std::vector<std::string> SplitColumns(std::string_view text) {
  // Quotes and backquotes are removed anywhere in the text, not only around names.
  std::string unquoted;
  for (char ch : text) {
    if (ch != '`' && ch != '"') unquoted += ch;
  }
  std::vector<std::string> columns;
  std::string_view rest = unquoted;
  for (;;) {
    size_t comma = rest.find(',');
    std::string_view name = platform::TrimSpace(rest.substr(0, comma));
    // An empty piece, as from ",," or a trailing comma, counts as seen and is never added; a
    // case-blind repeat keeps the first spelling, so " \"WELL_ID\" ,`DYNA_ID`,dyna_id,," yields
    // WELL_ID and DYNA_ID.
    bool seen = name.empty();
    for (const std::string& c : columns) seen = seen || platform::EqualFoldASCII(c, name);
    if (!seen) columns.emplace_back(name);
    // The last piece is everything after the final comma; with npos, substr above takes the whole
    // rest.
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return columns;
}

// The bound form of one condition argument. Lists, objects and the model
// record have none.
platform::Error ToArgument(const QueryValue& v, size_t position, platform::sql::Value* out) {
  struct Converter {
    platform::sql::Value* out;
    bool operator()(std::nullptr_t) const {
      *out = platform::sql::Null{};
      return true;
    }
    // Booleans bind as the integers 1 and 0.
    bool operator()(bool b) const {
      *out = int64_t{b ? 1 : 0};
      return true;
    }
    bool operator()(double d) const {
      *out = d;
      return true;
    }
    bool operator()(const std::string& s) const {
      *out = s;
      return true;
    }
    bool operator()(const platform::Time& t) const {
      *out = t;
      return true;
    }
    bool operator()(const QueryList&) const { return false; }
    bool operator()(const QueryObject&) const { return false; }
    bool operator()(const QueryModel&) const { return false; }
  };
  // The visitor returns false only for lists, objects and model records, and the message names
  // which of the three it was.
  if (std::visit(Converter{out}, v.value)) return nullptr;
  const char* kind = v.get<QueryList>() ? "list" : v.get<QueryObject>() ? "object" : "record";
  return platform::NewError(platform::Format("converting argument $%d type: unsupported type %s",
                                             static_cast<int64_t>(position), kind));
}

platform::Error ApplyWhere(const QueryValue& v, platform::orm::Session* session) {
  const QueryList* list = v.get<QueryList>();
  if (list == nullptr) return platform::NewError("where条件格式不正确");
  // An empty list adds no condition at all.
  if (list->empty()) return nullptr;
  const std::string* condition = (*list)[0].get<std::string>();
  if (condition == nullptr) return platform::NewError("where条件格式不正确");
  // One bound value per element after the condition; the element's list index is its position, so
  // the first argument reports as $1.
  std::vector<platform::sql::Value> args(list->size() - 1);
  for (size_t i = 1; i < list->size(); ++i) {
    if (platform::Error err = ToArgument((*list)[i], i, &args[i - 1])) return err;
  }
  session->Where(*condition, std::move(args));
  return nullptr;
}

// Drops the fraction (toward zero); values beyond the 64-bit range saturate.
int64_t ToInt64(double d) {
  // 2^63 is exact as a double, unlike the largest int64, so these comparisons decide saturation
  // before the cast can go out of range.
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (d >= kLimit) return std::numeric_limits<int64_t>::max();
  if (d <= -kLimit) return std::numeric_limits<int64_t>::min();
  // The cast truncates toward zero: 2.9 gives 2 and -1.9 gives -1.
  return static_cast<int64_t>(d);
}

platform::Error ApplyLimit(const QueryValue& v, platform::orm::Session* session) {
  const QueryList* list = v.get<QueryList>();
  if (list == nullptr) return platform::NewError("limit字段值不是数组");
  // A single number sets only the limit; the start then stays 0.
  if (list->empty() || list->size() > 2) return platform::NewError("limit数组长度不是2");
  double page[2] = {0, 0};
  for (size_t i = 0; i < list->size(); ++i) {
    const double* n = (*list)[i].get<double>();
    if (n == nullptr) return platform::NewError("limit字段值类型不是数字");
    page[i] = *n;
  }
  // page[0] is the limit and page[1] the start: {2.0, 4.0} over five rows leaves one row.
  session->Limit(ToInt64(page[0]), ToInt64(page[1]));
  return nullptr;
}

}  // namespace

platform::Error ApplyQuery(const QueryMap* query, platform::orm::Session* session) {
  // A null map applies nothing, so the select lists the whole table.
  if (query == nullptr) return nullptr;
  if (auto it = query->find("fields"); it != query->end()) {
    const std::string* text = it->second.get<std::string>();
    if (text == nullptr) return platform::NewError("fields条件格式不正确");
    session->Cols(SplitColumns(*text));
  }
  if (auto it = query->find("where"); it != query->end()) {
    if (platform::Error err = ApplyWhere(it->second, session)) return err;
  }
  if (auto it = query->find("order"); it != query->end()) {
    const std::string* text = it->second.get<std::string>();
    if (text == nullptr) return platform::NewError("order条件格式不正确");
    session->OrderBy(*text);
  }
  if (auto it = query->find("limit"); it != query->end()) {
    if (platform::Error err = ApplyLimit(it->second, session)) return err;
  }
  return nullptr;
}

void CloseSession(platform::orm::Session* session) {
  if (platform::Error err = session->Close()) {
    // The failure is printed, not returned, so a close failure never changes FindAndCount's
    // result.
    std::fputs(("session.Close() err: " + err->Text() + "\n").c_str(), stdout);
  }
}

}  // namespace utils
