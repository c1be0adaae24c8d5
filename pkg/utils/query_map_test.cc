// The "%v" / "%+v" text of query values and maps, and that printing a deeply
// nested value costs memory in proportion to its text.
#include "pkg/utils/query_map.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "platform/time/time.h"

namespace {

// Bytes requested from operator new on this thread while counting is on.
thread_local bool counting = false;
thread_local size_t counted_bytes = 0;

}  // namespace

void* operator new(size_t size) {
  if (counting) counted_bytes += size;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace utils {
namespace {

// The debug line "query:%+v" shows the map as Go's %+v: members by key, lists
// bare, numbers in the general float form, date-times as time.Time.String().
TEST(QueryMapFormat, PrintsAsGoPercentV) {
  // A zero offset is named "UTC" in any local zone but one at zero itself.
  const char* old_zone = getenv("TZ");
  const std::string saved = old_zone ? old_zone : "";
  setenv("TZ", "Asia/Shanghai", 1);
  tzset();
  QueryMap q;
  q["where"] = QueryList{std::string("CHECK_DATE>=? AND CC1<=?"),
                         platform::Time::FromUnix(1672628645, 500000000, 0), 1.5e7};
  q["limit"] = QueryList{10.0, 0.0};
  q["project"] = QueryObject{{"well_id", 1.0}, {"cc1", true}};
  EXPECT_EQ(FormatValue(q, true),
            "map[limit:[10 0] project:map[cc1:true well_id:1] "
            "where:[CHECK_DATE>=? AND CC1<=? 2023-01-02 03:04:05.5 +0000 UTC 1.5e+07]]");
  if (old_zone) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

struct Record {
  int n;
};
std::string FormatValue(const Record& r, bool with_field_names) {
  return with_field_names ? "{n:" + std::to_string(r.n) + "}" : "{" + std::to_string(r.n) + "}";
}

TEST(QueryMapFormat, GivesGoText) {
  QueryMap map{
      {"where", QueryList{"WELL_ID=?", "W1"}},
      {"limit", QueryList{10.0, 2.5}},
      {"withCount", QueryObject{{"b", true}, {"a", nullptr}, {"b", QueryList{}}}},
      {"model", QueryModel(std::make_shared<const Record>(Record{7}))},
      {"fields", ""},
  };
  EXPECT_EQ(FormatValue(map, true),
            "map[fields: limit:[10 2.5] model:&{n:7} "
            "where:[WELL_ID=? W1] "
            "withCount:map[a:<nil> b:[]]]");
  EXPECT_EQ(FormatValue(map["model"], false), "&{7}");
  EXPECT_EQ(FormatValue(QueryValue(QueryModel()), false), "<nil>");
  EXPECT_EQ(FormatValue(QueryMap{}, false), "map[]");
}

// Lists and single-member objects in turn, the innermost value "x".
QueryValue Nested(int depth) {
  QueryValue v = "x";
  for (int i = 0; i < depth; ++i) {
    if (i % 2 == 0) {
      QueryList list;
      list.push_back(std::move(v));
      v = std::move(list);
    } else {
      QueryObject object;
      object.emplace_back("a", std::move(v));
      v = std::move(object);
    }
  }
  return v;
}

TEST(QueryMapFormat, NestedValue) { EXPECT_EQ(FormatValue(Nested(3), false), "[map[a:[x]]]"); }

// Bytes allocated while printing `v`, and the text's length.
size_t BytesToFormat(const QueryValue& v, size_t* text_size) {
  counted_bytes = 0;
  counting = true;
  const std::string text = FormatValue(v, true);
  counting = false;
  *text_size = text.size();
  return counted_bytes;
}

// Doubling the depth of a document doubles what printing it allocates;
// building each level's text from copies of its children's would quadruple it.
TEST(QueryMapFormat, DeepValueCostsLinearMemory) {
  size_t shallow_text = 0, deep_text = 0;
  const size_t shallow = BytesToFormat(Nested(2000), &shallow_text);
  const size_t deep = BytesToFormat(Nested(4000), &deep_text);
  EXPECT_EQ(deep_text, 2000 * (std::string("[]").size() + std::string("map[a:]").size()) + 1);
  EXPECT_LT(deep, shallow * 5 / 2);
  EXPECT_LT(deep, 16 * deep_text);
}

}  // namespace
}  // namespace utils
