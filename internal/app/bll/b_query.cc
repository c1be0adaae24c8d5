#include "internal/app/bll/b_query.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/app/model/entity/e_pumtra.h"
#include "platform/fmt/format.h"
#include "platform/json/decode.h"
#include "platform/json/document.h"
#include "platform/time/time.h"
#include "service/logger/logger.h"

namespace app::bll {
namespace {

using entity::M;
using platform::json::Node;

// The members of object `v`, a repeated name once, holding its last value.
std::vector<std::pair<std::string_view, Node>> Members(const Node& v) {
  std::vector<std::pair<std::string_view, Node>> members;
  std::unordered_map<std::string_view, size_t> index;
  for (const auto& [name, value] : v.members()) {
    auto [it, inserted] = index.emplace(name, members.size());
    if (inserted) {
      members.emplace_back(name, value);
    } else {
      members[it->second].second = value;
    }
  }
  return members;
}

// Prints a query document for "%+v" as the map it decodes to (null as the
// empty map), only when the line is written.
struct DocumentText {
  Node doc;
};
std::string FormatValue(const DocumentText& d, bool with_field_names) {
  if (d.doc.is_null()) return utils::FormatValue(utils::QueryObject{}, with_field_names);
  return utils::FormatValue(utils::QueryValue::FromJSON(d.doc), with_field_names);
}

std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

std::string Projection(const Node& project) {
  std::vector<std::string> columns;
  if (project.is_object()) {
    for (const auto& [name, value] : Members(project)) {
      if (value.is_number() && value.number() == 1 && M.contains(name)) {
        columns.push_back(M[name]);
      }
    }
  }
  columns.push_back(M["id"]);
  return Join(columns, ",");
}

// How the operand of an operator becomes the argument of its condition.
enum class Operand {
  kAsDecoded,
  kPrefix,  // a text, followed by "%": the values that begin with it
};

// The operators of a filter: the SQL text between the column and the
// placeholder, and the rule of the operand. `M` holds the same texts under
// the same keys for the field map's other readers.
struct Operator {
  std::string_view key;
  std::string_view sql;
  Operand operand;
};
constexpr Operator kOperators[] = {
    {"$lte", "<=", Operand::kAsDecoded},
    {"$gte", ">=", Operand::kAsDecoded},
    {"$regex", " like ", Operand::kPrefix},
};

const Operator* FindOperator(std::string_view key) {
  for (const Operator& op : kOperators) {
    if (op.key == key) return &op;
  }
  return nullptr;
}

// The condition text of the member `key` of the operator object of `name`.
// A key that is no operator takes the field map's text for it, as a name
// does: a field key its column, any other the empty text.
std::string OperatorCondition(std::string_view name, std::string_view key, const Operator* op) {
  return M[name] + (op ? std::string(op->sql) : M[key]) + "?";
}

// The argument of the condition of `name` and the operator member `key`
// (`op`, or null for a key that is no operator) for the operand `operand`.
platform::Error OperatorArgument(std::string_view name, std::string_view key, const Operator* op,
                                 const Node& operand, utils::QueryValue* out) {
  if (name == "time") {
    if (!operand.is_string()) {
      return platform::NewError(platform::Format("time格式错误:the operand of %q is %s, not a text",
                                                 key, platform::json::KindName(operand.kind())));
    }
    platform::Time t;
    if (platform::Error err = platform::ParseLocalDateTime(operand.string(), &t)) {
      return platform::NewError(platform::Format("time格式错误:%s", err->Text()));
    }
    *out = t;
    return nullptr;
  }
  if (op != nullptr && op->operand == Operand::kPrefix) {
    if (!operand.is_string()) {
      return platform::NewError(platform::Format("%s格式错误:the operand for %q is %s, not a text",
                                                 op->key, name,
                                                 platform::json::KindName(operand.kind())));
    }
    *out = std::string(operand.string()) + "%";
    return nullptr;
  }
  *out = utils::QueryValue::FromJSON(operand);
  return nullptr;
}

platform::Error Filter(const Node& filter, utils::QueryList* where) {
  std::vector<std::string> conditions;
  utils::QueryList args;
  if (filter.is_object()) {
    for (const auto& [name, value] : Members(filter)) {
      if (value.is_object()) {
        for (const auto& [key, operand] : Members(value)) {
          const Operator* op = FindOperator(key);
          conditions.push_back(OperatorCondition(name, key, op));
          utils::QueryValue arg;
          if (platform::Error err = OperatorArgument(name, key, op, operand, &arg)) return err;
          args.push_back(std::move(arg));
        }
      } else if (value.is_string()) {
        conditions.push_back(M[name] + "=?");
        args.emplace_back(std::string(value.string()));
      } else if (value.is_number()) {
        conditions.push_back(M[name] + "=?");
        args.emplace_back(value.number());
      }
    }
  }
  where->clear();
  where->emplace_back(Join(conditions, " AND "));
  for (utils::QueryValue& arg : args) where->push_back(std::move(arg));
  return nullptr;
}

std::string Order(const Node& sort) {
  const std::optional<Node> time = sort.Find("time");
  if (!time || !time->is_number()) return "";
  if (time->number() == -1) return M["time"] + " DESC";
  if (time->number() == 1) return M["time"] + " ASC";
  return "";
}

}  // namespace

platform::Error TranslateQuery(std::string_view query, utils::QueryMap* out) {
  // Go's decoding into a map: syntax errors first, then the kind of the
  // top-level value, then a number beyond the float64 range anywhere.
  platform::json::Document parsed;
  platform::json::DecodeContext ctx;
  if (platform::Error err = platform::json::ParseDocument(query, &parsed, ctx)) return err;
  const Node doc = parsed.root();  // null reads as an object without members
  if (!doc.is_null() && !doc.is_object()) {
    return platform::NewError(
        platform::Format("json: cannot unmarshal %s into a query document, which is an object",
                         platform::json::KindName(doc.kind())));
  }
  if (ctx.error()) return ctx.error();
  service::logger::Debugf("queryString:%s", query);
  service::logger::Debugf("queryMap:%+v", DocumentText{doc});

  utils::QueryMap map;
  if (const std::optional<Node> project = doc.Find("project")) {
    map["fields"] = Projection(*project);
  }
  if (const std::optional<Node> filter = doc.Find("filter")) {
    utils::QueryList where;
    if (platform::Error err = Filter(*filter, &where)) return err;
    map["where"] = std::move(where);
  }
  if (const std::optional<Node> sort = doc.Find("sort")) map["order"] = Order(*sort);
  if (const std::optional<Node> limit = doc.Find("limit")) {
    const std::optional<Node> skip = doc.Find("skip");
    // Built by moves: a braced list would copy the values, which may be
    // whole arrays of the document.
    utils::QueryList page;
    page.push_back(utils::QueryValue::FromJSON(*limit));
    page.push_back(skip ? utils::QueryValue::FromJSON(*skip) : 0.0);
    map["limit"] = std::move(page);
  }
  if (const std::optional<Node> with_count = doc.Find("withCount")) {
    map["withCount"] = utils::QueryValue::FromJSON(*with_count);
  }
  map["model"] = utils::QueryModel(std::make_shared<const entity::PumtraData>());
  service::logger::Debugf("query:%+v", map);
  *out = std::move(map);
  return nullptr;
}

}  // namespace app::bll
