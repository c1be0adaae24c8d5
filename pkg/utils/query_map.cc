#include "pkg/utils/query_map.h"

#include "platform/fmt/format.h"
#include "platform/json/document.h"

namespace utils {

QueryValue QueryValue::FromJSON(const platform::json::Node& v) {
  using platform::json::Kind;
  switch (v.kind()) {
    case Kind::kNull:
      return nullptr;
    case Kind::kBool:
      return v.boolean();
    case Kind::kNumber:
      return v.number();
    case Kind::kString:
      return std::string(v.string());
    case Kind::kArray: {
      QueryList list;
      list.reserve(v.size());
      for (const platform::json::Node& e : v.elements()) list.push_back(FromJSON(e));
      return list;
    }
    case Kind::kObject: {
      QueryObject object;
      object.reserve(v.size());
      for (const auto& [name, member] : v.members()) {
        object.emplace_back(std::string(name), FromJSON(member));
      }
      return object;
    }
  }
  return nullptr;
}

std::string FormatValue(const QueryValue& v, bool with_field_names) {
  struct Printer {
    bool plus;
    std::string operator()(std::nullptr_t) const { return "<nil>"; }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(double d) const { return platform::Format("%v", d); }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(const platform::Time& t) const { return t.String(); }
    std::string operator()(const QueryList& list) const {
      std::string out = "[";
      for (size_t i = 0; i < list.size(); ++i) {
        if (i > 0) out += ' ';
        out += FormatValue(list[i], plus);
      }
      return out + "]";
    }
    std::string operator()(const QueryObject& object) const {
      std::map<std::string, QueryValue> sorted;
      for (const auto& [name, member] : object) sorted[name] = member;  // the later one wins
      return FormatValue(sorted, plus);
    }
    std::string operator()(const QueryModel& m) const {
      return m ? "&" + app::entity::FormatValue(*m, plus) : "<nil>";
    }
  };
  return std::visit(Printer{with_field_names}, v.value);
}

std::string FormatValue(const QueryMap& m, bool with_field_names) {
  std::string out = "map[";
  bool first = true;
  for (const auto& [key, value] : m) {
    if (!first) out += ' ';
    first = false;
    out += key + ":" + FormatValue(value, with_field_names);
  }
  return out + "]";
}

}  // namespace utils
