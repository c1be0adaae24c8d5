// A unit of work: a single-use object on which a caller states a table, its
// conditions, columns, order and page, and then runs statements. Each
// statement takes a pooled connection for its run and commits on its own
// (autocommit; no transaction). Conditions stay for every statement of the
// session; the column list, order and page apply to Find (and Get) only.
//
//   std::vector<Card> cards;
//   int64_t total = 0;
//   platform::orm::Session s = engine->NewSession();
//   s.Table("default_pt").Where("WELL_ID=?", {well}).OrderBy("CHECK_DATE desc").Limit(10, 20);
//   platform::Error err = s.Find(&cards);
//   if (!err) err = s.Count(&total);
//   s.Close();
//
// Record types map to columns through an ADL OrmMapping (platform/orm/mapping.h).
// Not thread-safe: a session belongs to one caller. The engine must outlive it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/error/error.h"
#include "platform/orm/mapping.h"
#include "platform/sql/value.h"

namespace platform::orm {

class Engine;

class Session {
 public:
  explicit Session(const Engine* engine, bool auto_close = false);
  Session(Session&&) = default;
  Session& operator=(Session&&) = default;
  ~Session() { std::ignore = Close(); }

  // The table, handed over as it is; written as a quoted identifier.
  Session& Table(std::string_view name);
  // Adds a condition text with its arguments, one per "?". Conditions are
  // joined by AND, each in parentheses. An empty text adds nothing and its
  // arguments are dropped.
  Session& Where(std::string_view condition, std::vector<sql::Value> args = {});
  // The columns of the select; each name quoted, in the order given.
  Session& Cols(std::vector<std::string> columns);
  // The ORDER BY text, as handed over. An empty text makes Find fail with
  // "order by string is empty".
  Session& OrderBy(std::string_view order);
  // The page: at most `limit` rows after the first `start`.
  Session& Limit(int64_t limit, int64_t start = 0);

  // Inserts every column of `record`, zero values included; a zero time in
  // a nullable column goes in as NULL.
  template <class T>
  Error Insert(const T& record, int64_t* affected = nullptr);
  // Sets the non-zero fields of `record` on the rows that the conditions
  // select. Refuses a record without non-zero field with "no columns found
  // to be updated".
  template <class T>
  Error Update(const T& record, int64_t* affected = nullptr);
  // Deletes the rows where the conditions hold and every non-zero field of
  // `record` equals its column. Refuses to run without any condition with
  // "Delete action needs at least one condition".
  template <class T>
  Error Delete(const T& record, int64_t* affected = nullptr);
  // Reads the first row that the conditions select into `*record`; with no
  // such row `*found` is false, `*record` unchanged and no error returned.
  template <class T>
  Error Get(T* record, bool* found = nullptr);
  // Appends the selected rows (columns, conditions, order, page) to `*rows`.
  template <class T>
  Error Find(std::vector<T>* rows);
  // The number of rows that the conditions select; column list, order and
  // page are not used.
  Error Count(int64_t* total);

  // Ends the unit of work; later statements fail. Closing twice is harmless.
  Error Close();

  // The texts and arguments that the statements would send, for the tests
  // and for callers that log statements.
  struct Statement {
    std::string sql;  // with the dialect's placeholders
    std::vector<sql::Value> args;
  };
  Error BuildInsert(const std::vector<ColumnInfo>& columns, std::vector<sql::Value> values,
                    Statement* out) const;
  Error BuildUpdate(const std::vector<ColumnInfo>& columns, std::vector<sql::Value> values,
                    Statement* out) const;
  Error BuildDelete(const std::vector<ColumnInfo>& columns, std::vector<sql::Value> values,
                    Statement* out) const;
  Error BuildSelect(const std::vector<ColumnInfo>& columns, bool single_row, Statement* out) const;
  Error BuildCount(Statement* out) const;

 private:
  struct Condition {
    std::string text;
    std::vector<sql::Value> args;
  };

  Error Begin() const;  // refuses statements on a closed session
  void Finish();        // closes an auto-closing session after a statement
  Error Exec(const Statement& st, int64_t* affected);
  Error Query(const Statement& st, const std::vector<ColumnInfo>& columns,
              const std::function<Error(sql::Rows&, const std::vector<int>&)>& read);
  void AppendWhere(std::string* sql, std::vector<sql::Value>* args,
                   const std::vector<std::pair<std::string, sql::Value>>& record_conditions) const;

  const Engine* engine_;
  bool auto_close_;
  bool closed_ = false;
  std::string table_;
  std::vector<Condition> conditions_;
  std::vector<std::string> columns_;
  bool order_set_ = false;
  std::string order_;
  bool limit_set_ = false;
  int64_t limit_ = 0;
  int64_t start_ = 0;
};

template <class T>
Error Session::Insert(const T& record, int64_t* affected) {
  const Mapping<T>& m = OrmMapping(static_cast<const T*>(nullptr));
  std::vector<sql::Value> values;
  m.Values(record, &values);
  Statement st;
  Error err = BuildInsert(m.columns(), std::move(values), &st);
  if (!err) err = Exec(st, affected);
  Finish();
  return err;
}

template <class T>
Error Session::Update(const T& record, int64_t* affected) {
  const Mapping<T>& m = OrmMapping(static_cast<const T*>(nullptr));
  std::vector<sql::Value> values;
  m.Values(record, &values);
  Statement st;
  Error err = BuildUpdate(m.columns(), std::move(values), &st);
  if (!err) err = Exec(st, affected);
  Finish();
  return err;
}

template <class T>
Error Session::Delete(const T& record, int64_t* affected) {
  const Mapping<T>& m = OrmMapping(static_cast<const T*>(nullptr));
  std::vector<sql::Value> values;
  m.Values(record, &values);
  Statement st;
  Error err = BuildDelete(m.columns(), std::move(values), &st);
  if (!err) err = Exec(st, affected);
  Finish();
  return err;
}

template <class T>
Error Session::Get(T* record, bool* found) {
  const Mapping<T>& m = OrmMapping(static_cast<const T*>(nullptr));
  if (found) *found = false;
  Statement st;
  Error err = BuildSelect(m.columns(), /*single_row=*/true, &st);
  if (!err) {
    err = Query(st, m.columns(), [&](sql::Rows& rows, const std::vector<int>& fields) -> Error {
      if (!rows.Next()) return rows.Err();
      T row;
      for (int c = 0; c < static_cast<int>(fields.size()); ++c) {
        if (fields[c] < 0) continue;
        if (Error e = m.Read(&row, static_cast<size_t>(fields[c]), rows, c)) return e;
      }
      *record = std::move(row);
      if (found) *found = true;
      return nullptr;
    });
  }
  Finish();
  return err;
}

template <class T>
Error Session::Find(std::vector<T>* out) {
  const Mapping<T>& m = OrmMapping(static_cast<const T*>(nullptr));
  Statement st;
  Error err = BuildSelect(m.columns(), /*single_row=*/false, &st);
  if (!err) {
    err = Query(st, m.columns(), [&](sql::Rows& rows, const std::vector<int>& fields) -> Error {
      while (rows.Next()) {
        T row;
        for (int c = 0; c < static_cast<int>(fields.size()); ++c) {
          if (fields[c] < 0) continue;
          if (Error e = m.Read(&row, static_cast<size_t>(fields[c]), rows, c)) return e;
        }
        out->push_back(std::move(row));
      }
      return rows.Err();
    });
  }
  Finish();
  return err;
}

}  // namespace platform::orm
