/*
 * Converts decoded JSON nodes into query values and prints values and maps in the style of Go's %v
 * and %+v. FromJSON recurses over arrays and objects, keeping object members in document order.
 * Printing appends to one shared output text through AppendValue; objects and maps are first
 * gathered into a key-sorted map of pointers and printed by AppendMap, so members are never
 * copied.
 */
#include "pkg/utils/query_map.h"

#include <map>
#include <string_view>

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
  // Reached only for a kind outside the cases above; such a node becomes null.
  return nullptr;
}

namespace {

// Declared ahead because AppendMap and AppendValue call each other.
void AppendValue(const QueryValue& v, bool with_field_names, std::string* out);

// Go prints a map with its keys in order; a member list can repeat a name, of
// which the later member wins. Members are referred to, not copied, so that
// printing stays linear in the depth of the value.
using SortedMembers = std::map<std::string_view, const QueryValue*>;

void AppendMap(const SortedMembers& members, bool with_field_names, std::string* out) {
  out->append("map[");
  bool first = true;
  // std::map orders keys bytewise, so "cc1" prints before "well_id" and "limit" before "where".
  for (const auto& [key, value] : members) {
    if (!first) out->push_back(' ');
    first = false;
    out->append(key);
    out->push_back(':');
    AppendValue(*value, with_field_names, out);
  }
  out->push_back(']');
}

void AppendValue(const QueryValue& v, bool with_field_names, std::string* out) {
  struct Printer {
    bool plus;
    std::string* out;
    void operator()(std::nullptr_t) const { out->append("<nil>"); }
    void operator()(bool b) const { out->append(b ? "true" : "false"); }
    // The general float form prints 10.0 as 10 and 1.5e7 as 1.5e+07.
    void operator()(double d) const { out->append(platform::Format("%v", d)); }
    void operator()(const std::string& s) const { out->append(s); }
    void operator()(const platform::Time& t) const { out->append(t.String()); }
    void operator()(const QueryList& list) const {
      out->push_back('[');
      for (size_t i = 0; i < list.size(); ++i) {
        if (i > 0) out->push_back(' ');
        // The %+v choice passes down to nested values, including model records inside lists.
        AppendValue(list[i], plus, out);
      }
      out->push_back(']');
    }
    void operator()(const QueryObject& object) const {
      SortedMembers sorted;
      // Assigning by name lets a later member replace an earlier one: {b:true, a:null, b:[]}
      // prints map[a:<nil> b:[]].
      for (const auto& [name, member] : object) sorted[name] = &member;
      AppendMap(sorted, plus, out);
    }
    void operator()(const QueryModel& m) const {
      // An empty model prints "<nil>" without calling FormatRecord, which needs a record.
      if (!m) {
        out->append("<nil>");
        return;
      }
      out->push_back('&');
      out->append(m.FormatRecord(plus));
    }
  };
  std::visit(Printer{with_field_names, out}, v.value);
}

}  // namespace

std::string FormatValue(const QueryValue& v, bool with_field_names) {
  std::string out;
  AppendValue(v, with_field_names, &out);
  return out;
}

std::string FormatValue(const QueryMap& m, bool with_field_names) {
  SortedMembers members;
  // The views point into the map's own keys, which outlive the printing.
  for (const auto& [key, value] : m) members.emplace(key, &value);
  std::string out;
  AppendMap(members, with_field_names, &out);
  return out;
}

}  // namespace utils
