// The query executor: one list select and its total count on one table,
// steered by a query map (pkg/utils/query_map.h). Four keys are read, each
// checked before anything is sent to the database:
//
//   "fields"  text: column names separated by ","; quotes and backquotes are
//             removed, blanks trimmed, a repeated name (case-blind) dropped
//   "where"   list: the condition text, then one argument per placeholder
//   "order"   text: the ORDER BY text (an empty text fails the select)
//   "limit"   list of one or two 64-bit floats: the limit, then the start
//
// Every other key is ignored. The condition applies to both statements; the
// columns, order and page only to the list select, so the total counts every
// row that meets the condition.
//
//   std::vector<app::entity::PumtraData> cards;
//   int64_t total = 0;
//   platform::Error err = utils::FindAndCount(&total, &cards, &query, *engine, "default_pt");
//
// Thread-safe: each call has its own unit of work; only the engine is shared.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/utils/query_map.h"
#include "platform/error/error.h"
#include "platform/orm/engine.h"

namespace utils {

// Applies the keys of `query` (null or empty: nothing) to `session`, or
// returns the first refusal.
platform::Error ApplyQuery(const QueryMap* query, platform::orm::Session* session);

// Writes "session.Close() err: <text>" to standard output when closing fails.
void CloseSession(platform::orm::Session* session);

// Runs the list select into `*result` (rows appended in row order), then the
// count into `*count`. On failure `*count` is unchanged and `*result` may hold
// rows appended before the failure.
template <class T>
platform::Error FindAndCount(int64_t* count, std::vector<T>* result, const QueryMap* query,
                             platform::orm::Engine& engine, std::string_view table_name) {
  platform::orm::Session session = engine.NewSession();
  session.Table(table_name);
  platform::Error err = ApplyQuery(query, &session);
  if (!err) err = session.Find(result);
  int64_t total = 0;
  if (!err) err = session.Count(&total);
  CloseSession(&session);
  if (err) return err;
  *count = total;
  return nullptr;
}

}  // namespace utils
