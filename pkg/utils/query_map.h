// The query map: the small map from text keys to values through which a list
// operation tells FindAndCount what to select. Values hold what a JSON query
// document decodes to (null, boolean, 64-bit float, text, list, object), plus
// the two kinds the translation adds itself: a date-time and the model record,
// which is held only to be printed and so is kept as a record of any type
// together with the function that formats it.
//
//   utils::QueryMap q;
//   q["where"] = utils::QueryList{std::string("WELL_ID=?"), std::string("W1")};
//   q["limit"] = utils::QueryList{10.0, 0.0};
//
// Plain values: copy and share freely; a const map may be read from any thread.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/time/time.h"

namespace platform::json {
class Node;
}

namespace utils {

struct QueryValue;
using QueryList = std::vector<QueryValue>;
// Members in document order.
using QueryObject = std::vector<std::pair<std::string, QueryValue>>;

// A shared record printed as "&" followed by FormatValue(record,
// with_field_names), the overload found beside the record's type; an empty
// model prints as "<nil>". Two models are equal when they hold the same record.
class QueryModel {
 public:
  QueryModel() = default;
  template <class Record>
  explicit QueryModel(std::shared_ptr<const Record> record)
      : record_(std::move(record)), format_([](const void* r, bool with_field_names) {
          return FormatValue(*static_cast<const Record*>(r), with_field_names);
        }) {}

  explicit operator bool() const { return record_ != nullptr; }
  // The record's "%v" / "%+v" text; the model must not be empty.
  std::string FormatRecord(bool with_field_names) const {
    return format_(record_.get(), with_field_names);
  }

  friend bool operator==(const QueryModel& a, const QueryModel& b) {
    return a.record_ == b.record_;
  }

 private:
  std::shared_ptr<const void> record_;
  std::string (*format_)(const void* record, bool with_field_names) = nullptr;
};

struct QueryValue {
  using Variant = std::variant<std::nullptr_t, bool, double, std::string, platform::Time, QueryList,
                               QueryObject, QueryModel>;

  QueryValue() : value(nullptr) {}
  QueryValue(std::nullptr_t) : value(nullptr) {}
  QueryValue(bool b) : value(b) {}
  QueryValue(double d) : value(d) {}
  QueryValue(std::string s) : value(std::move(s)) {}
  QueryValue(const char* s) : value(std::string(s)) {}
  QueryValue(platform::Time t) : value(t) {}
  QueryValue(QueryList l) : value(std::move(l)) {}
  QueryValue(QueryObject o) : value(std::move(o)) {}
  QueryValue(QueryModel m) : value(std::move(m)) {}

  // The held value when it is of kind T, else null.
  template <class T>
  const T* get() const {
    return std::get_if<T>(&value);
  }

  // The value a JSON document element decodes to: every number a 64-bit
  // float, arrays as lists, objects as member lists.
  static QueryValue FromJSON(const platform::json::Node& v);

  friend bool operator==(const QueryValue& a, const QueryValue& b) { return a.value == b.value; }

  Variant value;
};

using QueryMap = std::map<std::string, QueryValue>;

// "%v" / "%+v" in the manner of Go: map[key:value ...] with the keys in
// order, lists as [a b], texts bare, the model record as &{...}.
std::string FormatValue(const QueryValue& v, bool with_field_names);
std::string FormatValue(const QueryMap& m, bool with_field_names);

}  // namespace utils
