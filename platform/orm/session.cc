/*
 * Turns a session's table, conditions, columns, order and page into SQL text with bound values and
 * runs it on the engine's pool. Each Build method writes its text with "?" marks through the
 * dialect's quoting and appends the WHERE clause from AppendWhere. It rewrites placeholders only
 * as the last step, so the numbering also covers the caller's own marks. Arguments are pushed in
 * the order their marks appear in the text. Exec and Query check Begin first, so a closed session
 * runs nothing. Every public statement then calls Finish, which closes an auto-closing session
 * whether the statement succeeded or not.
 */
#include "platform/orm/session.h"

#include <strings.h>

#include <tuple>

#include "platform/orm/engine.h"

namespace platform::orm {
namespace {

// Only text, float and time values can be zero; any other kind of value counts as non-zero.
bool IsZero(const sql::Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return s->empty();
  if (const auto* f = std::get_if<float>(&v)) return *f == 0;
  if (const auto* t = std::get_if<Time>(&v)) return t->IsZero();
  return false;
}

// The storage rule: a zero time in a nullable column is NULL; other times
// are bound in the local zone.
sql::Value Stored(const ColumnInfo& column, sql::Value v) {
  if (auto* t = std::get_if<Time>(&v)) {
    if (t->IsZero() && column.nullable) return sql::Null{};
    return t->InLocal();
  }
  return v;
}

// Lengths are compared first because strncasecmp stops after a.size() bytes and would otherwise
// accept a prefix.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

Session::Session(const Engine* engine, bool auto_close)
    : engine_(engine), auto_close_(auto_close) {}

Session& Session::Table(std::string_view name) {
  table_ = name;
  return *this;
}

Session& Session::Where(std::string_view condition, std::vector<sql::Value> args) {
  if (!condition.empty()) conditions_.push_back({std::string(condition), std::move(args)});
  return *this;
}

Session& Session::Cols(std::vector<std::string> columns) {
  columns_ = std::move(columns);
  return *this;
}

Session& Session::OrderBy(std::string_view order) {
  // The flag is set even for an empty text so that BuildSelect can refuse it.
  order_set_ = true;
  order_ = order;
  return *this;
}

Session& Session::Limit(int64_t limit, int64_t start) {
  limit_set_ = true;
  limit_ = limit;
  start_ = start;
  return *this;
}

Error Session::Close() {
  // This only marks the session; nothing in the pool is touched, so closing again changes nothing.
  closed_ = true;
  return nullptr;
}

Error Session::Begin() const { return closed_ ? NewError("orm: the session is closed") : nullptr; }

void Session::Finish() {
  if (auto_close_) std::ignore = Close();  // closing a session only marks it closed
}

void Session::AppendWhere(
    std::string* sql, std::vector<sql::Value>* args,
    const std::vector<std::pair<std::string, sql::Value>>& record_conditions) const {
  const Dialect& d = engine_->dialect();
  // Example: Where("A=?", {1}) plus the record condition ID=5 gives " WHERE (A=?) AND "ID"=?" with
  // the args 1, 5. With neither, nothing is appended.
  bool first = true;
  auto next = [&] {
    *sql += first ? " WHERE " : " AND ";
    first = false;
  };
  for (const Condition& c : conditions_) {
    next();
    *sql += '(';
    *sql += d.ConvertQuotes(c.text);
    *sql += ')';
    // The caller's arguments follow right after their text, so their order matches the marks.
    args->insert(args->end(), c.args.begin(), c.args.end());
  }
  for (const auto& [column, value] : record_conditions) {
    next();
    *sql += d.QuoteColumn(column);
    *sql += "=?";
    args->push_back(value);
  }
}

Error Session::BuildInsert(const std::vector<ColumnInfo>& columns, std::vector<sql::Value> values,
                           Statement* out) const {
  const Dialect& d = engine_->dialect();
  std::string sql = "INSERT INTO " + d.QuoteTable(table_) + " (";
  std::string marks;
  out->args.clear();
  // values comes from Mapping::Values, one value per column in the same order, so index i pairs a
  // value with its column.
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) {
      sql += ',';
      marks += ',';
    }
    sql += d.QuoteColumn(columns[i].name);
    marks += '?';
    out->args.push_back(Stored(columns[i], std::move(values[i])));
  }
  sql += ") VALUES (" + marks + ")";
  // Example: the columns ID and AT on table CARDS give INSERT INTO "CARDS" ("ID","AT") VALUES
  // (?,?), which Oracle turns into VALUES (:1,:2).
  out->sql = d.RewritePlaceholders(sql);
  return nullptr;
}

Error Session::BuildUpdate(const std::vector<ColumnInfo>& columns, std::vector<sql::Value> values,
                           Statement* out) const {
  const Dialect& d = engine_->dialect();
  std::string sql = "UPDATE " + d.QuoteTable(table_) + " SET ";
  out->args.clear();
  for (size_t i = 0; i < columns.size(); ++i) {
    if (IsZero(values[i])) continue;
    // Only SET values are in args at this point, so an empty args means this is the first column
    // being set.
    if (!out->args.empty()) sql += ", ";
    sql += d.QuoteColumn(columns[i].name);
    sql += " = ?";
    out->args.push_back(Stored(columns[i], std::move(values[i])));
  }
  // The check comes before the WHERE clause is added, because condition arguments would otherwise
  // make args non-empty.
  if (out->args.empty()) return NewError("no columns found to be updated");
  // Without conditions no WHERE clause is written, so the update applies to every row of the
  // table.
  AppendWhere(&sql, &out->args, {});
  out->sql = d.RewritePlaceholders(sql);
  return nullptr;
}

Error Session::BuildDelete(const std::vector<ColumnInfo>& columns, std::vector<sql::Value> values,
                           Statement* out) const {
  const Dialect& d = engine_->dialect();
  std::vector<std::pair<std::string, sql::Value>> record_conditions;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (!IsZero(values[i])) {
      // Zero times are already skipped here, so Stored only moves a time to the local zone.
      record_conditions.emplace_back(columns[i].name, Stored(columns[i], std::move(values[i])));
    }
  }
  if (record_conditions.empty() && conditions_.empty()) {
    return NewError("Delete action needs at least one condition");
  }
  std::string sql = "DELETE FROM " + d.QuoteTable(table_);
  out->args.clear();
  AppendWhere(&sql, &out->args, record_conditions);
  out->sql = d.RewritePlaceholders(sql);
  return nullptr;
}

Error Session::BuildSelect(const std::vector<ColumnInfo>& columns, bool single_row,
                           Statement* out) const {
  const Dialect& d = engine_->dialect();
  std::string list;
  // Cols() replaces the mapped columns, but Get and Find still match result columns back to mapped
  // fields by name.
  if (columns_.empty()) {
    for (const ColumnInfo& c : columns) {
      if (!list.empty()) list += ", ";
      list += d.QuoteColumn(c.name);
    }
  } else {
    for (const std::string& c : columns_) {
      if (!list.empty()) list += ", ";
      list += d.QuoteColumn(c);
    }
  }
  std::string sql = "SELECT " + list + " FROM " + d.QuoteTable(table_);
  out->args.clear();
  AppendWhere(&sql, &out->args, {});
  if (order_set_) {
    // The check is made here, so Get and Find fail on an empty order, while Count, which never
    // reads the order, does not.
    if (order_.empty()) return NewError("order by string is empty");
    sql += " ORDER BY ";
    sql += d.ConvertQuotes(order_);
  }
  // Get always asks for one row from the start, overriding any Limit. The same quoted list goes to
  // Paginate because Oracle repeats it in its outer selects.
  if (single_row) {
    sql = d.Paginate(sql, list, 1, 0);
  } else if (limit_set_) {
    // Example: Postgres with Limit(10, 20) appends " LIMIT 10 OFFSET 20".
    sql = d.Paginate(sql, list, limit_, start_);
  }
  out->sql = d.RewritePlaceholders(sql);
  return nullptr;
}

Error Session::BuildCount(Statement* out) const {
  const Dialect& d = engine_->dialect();
  // Uses only the table and the conditions; Cols, OrderBy and Limit are ignored.
  std::string sql = "SELECT count(*) FROM " + d.QuoteTable(table_);
  out->args.clear();
  AppendWhere(&sql, &out->args, {});
  out->sql = d.RewritePlaceholders(sql);
  return nullptr;
}

Error Session::Exec(const Statement& st, int64_t* affected) {
  if (Error err = Begin()) return err;
  int64_t n = 0;
  Error err = engine_->DB().Exec(st.sql, st.args, &n);
  // *affected is written only on success, and only when the caller passed it.
  if (!err && affected) *affected = n;
  return err;
}

Error Session::Query(const Statement& st, const std::vector<ColumnInfo>& columns,
                     const std::function<Error(sql::Rows&, const std::vector<int>&)>& read) {
  if (Error err = Begin()) return err;
  return engine_->DB().Query(st.sql, st.args, [&](sql::Rows& rows) -> Error {
    // Result column -> mapped field, matched without regard to case; -1
    // for a column without field. Columns usually come in field order.
    std::vector<int> fields(static_cast<size_t>(rows.Columns()), -1);
    for (int c = 0; c < rows.Columns(); ++c) {
      std::string_view name = rows.ColumnName(c);
      // Fast path: when result column c carries the name of field c, it maps directly. Otherwise
      // every field is scanned and the first match wins.
      if (static_cast<size_t>(c) < columns.size() && SameName(columns[c].name, name)) {
        fields[c] = c;
        continue;
      }
      for (size_t f = 0; f < columns.size(); ++f) {
        if (SameName(columns[f].name, name)) {
          fields[c] = static_cast<int>(f);
          break;
        }
      }
    }
    return read(rows, fields);
  });
}

Error Session::Count(int64_t* total) {
  Statement st;
  Error err = BuildCount(&st);
  // Begin is checked after building, so a closed session still fails before the pool is used.
  if (!err) err = Begin();
  if (!err) {
    err = engine_->DB().Query(st.sql, st.args, [&](sql::Rows& rows) -> Error {
      // rows.Err() tells a failed read apart from an empty result.
      if (!rows.Next()) return rows.Err() ? rows.Err() : NewError("orm: count returned no row");
      int64_t n = 0;
      if (Error e = rows.Int64(0, &n)) return e;
      *total = n;
      return nullptr;
    });
  }
  // Runs even on failure, so an auto-closing session is closed after any attempt.
  Finish();
  return err;
}

}  // namespace platform::orm
