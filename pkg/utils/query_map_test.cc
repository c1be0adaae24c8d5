#include "pkg/utils/query_map.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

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

}  // namespace
}  // namespace utils
