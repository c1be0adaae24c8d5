// Translation of a list request's query document into the query map of the
// query executor (pkg/utils/find_and_count.h).
//
// The document is a JSON object in the manner of a document-database query:
//
//   {"project":{"well_id":1},                       "fields": "WELL_ID,DYNA_ID"
//    "filter":{"well_name":{"$regex":"A1"},          "where":  ["WELL_NAME like ? AND
//              "time":{"$gte":"2023-01-02 08:00:00"},          CHECK_DATE>=?", "A1%", <time>]
//              "cc1":5},                                       (and FREQUENCY=?, 5)
//    "sort":{"time":-1},                             "order":  "CHECK_DATE DESC"
//    "limit":10, "skip":20}                          "limit":  [10, 20]
//
// Only texts of the field map, the operators' SQL texts and fixed texts enter
// the SQL texts; every value of the document becomes a bound argument. "time" operands are local
// date-times "YYYY-MM-DD hh:mm:ss[.fff]"; a "time" or "$regex" operand that
// is not a text is refused, so that no placeholder is left without its
// argument. "model" (an all-zero card) is always set; "withCount" is copied.
//
// Thread-safe: a pure function of its input (it writes debug log lines).
#pragma once

#include <string_view>

#include "pkg/utils/query_map.h"
#include "platform/error/error.h"

namespace app::bll {

// Decodes `query` and fills `*out` (a fresh map) with its translation.
platform::Error TranslateQuery(std::string_view query, utils::QueryMap* out);

}  // namespace app::bll
