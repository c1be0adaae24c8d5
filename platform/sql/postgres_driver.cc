#include <libpq-fe.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/sql/drivers.h"
#include "platform/sql/key_violation.h"
#include "platform/sql/statement_cache.h"
#include "platform/sql/statement_text.h"
#include "platform/sql/timestamp.h"
#include "platform/strings/ascii.h"

namespace platform::sql {
namespace {

// Type identifiers of the bound parameters; text goes untyped so that the
// server takes the type of the column it meets.
constexpr Oid kUntyped = 0;
constexpr Oid kInt8 = 20;
constexpr Oid kFloat8 = 701;
constexpr Oid kTimestamptz = 1184;

// The default wait for a server's answer while connecting, in seconds.
constexpr const char* kConnectTimeout = "10";

std::string Trimmed(const char* text) {
  std::string s = text ? text : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// The server's text of a failed statement; a repeated value of a primary or
// unique key (SQLSTATE 23505) is marked as a key violation.
Error ResultError(PGconn* conn, const PGresult* res) {
  const char* primary = res ? PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  Error err = NewError(primary ? std::string(primary) : Trimmed(PQerrorMessage(conn)));
  const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
  if (state && std::string_view(state) == "23505") return MarkKeyViolation(std::move(err));
  return err;
}

// Whether one plan made without its values serves `query`: a write, or a
// read of one row (a select that ends in LIMIT 1 and has no ORDER BY), which
// finds its rows by key. Every other read, a list or a count over a range, a
// pattern or a well, has a best plan that depends on its values. Only the
// code of the text counts, in any letter case.
bool KeepsOnePlan(std::string_view query) {
  std::string code;
  code.reserve(query.size());
  ForEachStatementPart(query, [&](std::string_view part, bool is_code) {
    if (is_code) {
      code += part;
    } else {
      code += ' ';
    }
  });
  code = ToUpperASCII(code);
  std::string_view text = code;
  while (!text.empty() && (text.front() == ' ' || text.front() == '\n' || text.front() == '(')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == ';')) {
    text.remove_suffix(1);
  }
  for (std::string_view write : {"INSERT ", "UPDATE ", "DELETE "}) {
    if (text.starts_with(write)) return true;
  }
  return text.starts_with("SELECT ") && text.ends_with(" LIMIT 1") &&
         text.find("ORDER BY") == std::string_view::npos;
}

// Owns a PGresult.
struct Result {
  PGresult* res = nullptr;
  ~Result() { PQclear(res); }
};

class PostgresRows : public Rows {
 public:
  explicit PostgresRows(const PGresult* res) : res_(res), rows_(PQntuples(res)) {}

  bool Next() override { return ++row_ < rows_; }
  Error Err() const override { return nullptr; }
  int Columns() const override { return PQnfields(res_); }
  std::string_view ColumnName(int c) const override { return PQfname(res_, c); }
  bool IsNull(int c) const override { return PQgetisnull(res_, row_, c); }
  std::string_view Text(int c) const override {
    return {PQgetvalue(res_, row_, c), static_cast<size_t>(PQgetlength(res_, row_, c))};
  }
  Error Float64(int c, double* out) const override { return ParseNumber(c, out); }
  Error Int64(int c, int64_t* out) const override { return ParseNumber(c, out); }
  Error Timestamp(int c, Time* out) const override {
    if (IsNull(c)) {
      *out = Time();
      return nullptr;
    }
    return ParseTimestamp(Text(c), out);
  }

 private:
  template <class N>
  Error ParseNumber(int c, N* out) const {
    *out = 0;
    if (IsNull(c)) return nullptr;
    std::string_view t = Text(c);
    auto r = std::from_chars(t.data(), t.data() + t.size(), *out);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) {
      return NewError("sql: converting column \"" + std::string(ColumnName(c)) +
                      "\": invalid number \"" + std::string(t) + "\"");
    }
    return nullptr;
  }

  const PGresult* res_;
  int rows_;
  int row_ = -1;
};

// The parameters of one statement in libpq's text form.
class Params {
 public:
  explicit Params(std::span<const Value> args) {
    texts_.reserve(args.size());
    for (const Value& v : args) {
      std::visit(
          [&](const auto& x) {
            using V = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<V, Null>) Add(kUntyped, "", true);
            if constexpr (std::is_same_v<V, std::string>) Add(kUntyped, x, false);
            if constexpr (std::is_same_v<V, float>) Add(kFloat8, Number(x), false);
            if constexpr (std::is_same_v<V, double>) Add(kFloat8, Number(x), false);
            if constexpr (std::is_same_v<V, int64_t>) Add(kInt8, std::to_string(x), false);
            if constexpr (std::is_same_v<V, Time>)
              Add(kTimestamptz, FormatOffsetTimestamp(x), false);
          },
          v);
    }
    for (size_t i = 0; i < texts_.size(); ++i)
      values_.push_back(nulls_[i] ? nullptr : texts_[i].c_str());
  }
  int size() const { return static_cast<int>(types_.size()); }
  const Oid* types() const { return types_.data(); }
  const char* const* values() const { return values_.data(); }

 private:
  template <class N>
  static std::string Number(N n) {
    char buf[32];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, n).ptr);
  }
  void Add(Oid type, std::string text, bool null) {
    types_.push_back(type);
    texts_.push_back(std::move(text));
    nulls_.push_back(null);
  }

  std::vector<Oid> types_;
  std::vector<std::string> texts_;
  std::vector<bool> nulls_;
  std::vector<const char*> values_;
};

class PostgresConn : public Conn {
 public:
  explicit PostgresConn(PGconn* conn) : conn_(conn) {}
  ~PostgresConn() override { std::ignore = Close(); }

  Error Exec(std::string_view query, std::span<const Value> args, int64_t* rows_affected) override {
    Result r;
    if (Error err = Run(query, args, &r)) return err;
    const char* n = PQcmdTuples(r.res);
    *rows_affected = n && *n ? std::strtoll(n, nullptr, 10) : 0;
    return nullptr;
  }

  Error Query(std::string_view query, std::span<const Value> args,
              const RowsReader& read) override {
    Result r;
    if (Error err = Run(query, args, &r)) return err;
    PostgresRows rows(r.res);
    return read(rows);
  }

  Error Ping() override {
    Result r;
    return Run("SELECT 1", {}, &r);
  }
  bool Healthy() const override { return conn_ && PQstatus(conn_) == CONNECTION_OK; }
  Error Close() override {
    if (conn_) PQfinish(conn_);
    conn_ = nullptr;
    // The server dropped the session's prepared statements with it.
    cache_.Clear([](const Kept&) {});
    return nullptr;
  }

 private:
  static bool Succeeded(const PGresult* res) {
    ExecStatusType status = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  }

  // A prepared statement changed under it by a table change cannot be run
  // again ("cached plan must not change result type").
  static bool PlanInvalidated(const PGresult* res) {
    const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
    return state && std::string_view(state) == "0A000";
  }

  // A statement prepared on the connection, and whether it is planned for
  // the values of each run (else the server keeps the plan it chooses,
  // which for a statement that finds its rows by key is the plan made once
  // without values).
  struct Kept {
    std::string name;
    bool planned_for_values = false;
    friend bool operator==(const Kept&, const Kept&) = default;
  };

  // Runs `query` as a prepared statement of the connection, so that the
  // server parses it once per connection. Lists and counts (every statement
  // for which KeepsOnePlan is false) run with plan_cache_mode
  // force_custom_plan: a statement kept prepared would otherwise switch to a
  // plan made without its values after five runs, and for a list by well and
  // time range such a plan can read two indexes over all their entries
  // where the plan for the values reads a few. Other statements run with the
  // server's automatic choice, which keeps one plan for them.
  Error Run(std::string_view query, std::span<const Value> args, Result* r) {
    Params p(args);
    // The statement text, then the parameter types.
    std::string key(query);
    key += '\0';
    key.append(reinterpret_cast<const char*>(p.types()), sizeof(Oid) * p.size());
    const Kept* hit = cache_.Find(key);
    Kept st = hit ? *hit : Kept{"", !KeepsOnePlan(query)};
    if (Error err = UsePlanMode(st.planned_for_values)) return err;
    for (int attempt = 0;; ++attempt) {
      if (st.name.empty()) {
        if (Error err = Prepare(query, key, p, &st)) return err;
      }
      r->res = PQexecPrepared(conn_, st.name.c_str(), p.size(), p.values(), nullptr, nullptr, 0);
      if (Succeeded(r->res)) return nullptr;
      if (attempt > 0 || !PlanInvalidated(r->res)) return ResultError(conn_, r->res);
      cache_.Erase(st);
      Deallocate(st.name);
      st.name.clear();
      PQclear(r->res);
      r->res = nullptr;
    }
  }

  // Sets the session's plan_cache_mode for the statements that follow, when
  // it is not already set so: force_custom_plan when they are planned for
  // their values, else auto.
  Error UsePlanMode(bool planned_for_values) {
    PlanMode wanted = planned_for_values ? PlanMode::kForValues : PlanMode::kServersChoice;
    if (plan_mode_ == wanted) return nullptr;
    plan_mode_ = PlanMode::kUnknown;
    Result set;
    set.res = PQexec(conn_, planned_for_values ? "SET plan_cache_mode = force_custom_plan"
                                               : "SET plan_cache_mode = auto");
    if (!Succeeded(set.res)) return ResultError(conn_, set.res);
    plan_mode_ = wanted;
    return nullptr;
  }

  // Prepares `query` with the parameter types of `p` as a new statement of
  // the connection, kept under `key`, and names it in `st`: the server then
  // parses the text once per connection instead of once per run (the least
  // recently used is released when the cache is full).
  Error Prepare(std::string_view query, std::string key, const Params& p, Kept* st) {
    st->name = "pumtra_" + std::to_string(++prepared_);
    Result prepared;
    prepared.res =
        PQprepare(conn_, st->name.c_str(), std::string(query).c_str(), p.size(), p.types());
    if (!Succeeded(prepared.res)) {
      st->name.clear();
      return ResultError(conn_, prepared.res);
    }
    if (std::optional<Kept> evicted = cache_.Add(std::move(key), *st)) Deallocate(evicted->name);
    return nullptr;
  }

  // Releases the server-side prepared statement `statement`.
  void Deallocate(const std::string& statement) {
    Result released;
    released.res = PQexec(conn_, ("DEALLOCATE " + statement).c_str());
  }

  enum class PlanMode { kUnknown, kServersChoice, kForValues };

  PGconn* conn_;
  StatementCache<Kept> cache_;
  uint64_t prepared_ = 0;                    // statements prepared so far, for their names
  PlanMode plan_mode_ = PlanMode::kUnknown;  // the session's, as last set
};

class PostgresDriver : public Driver {
 public:
  Error Open(std::string_view data_source, std::unique_ptr<Conn>* out) const override {
    std::string dsn(data_source);
    // The first "dbname" is expanded as the whole connection string, which
    // overrides the entries before it; the entries after it override what it
    // says. A connection attempt waits at most kConnectTimeout for the
    // server unless the connection string or PGCONNECT_TIMEOUT sets its own
    // wait: an unreachable server would otherwise hold every new connection
    // for as long as TCP retries.
    const char* timeout = std::getenv("PGCONNECT_TIMEOUT") ? "" : kConnectTimeout;
    const char* keys[] = {"connect_timeout", "dbname", "client_encoding", "options", nullptr};
    const char* values[] = {timeout, dsn.c_str(), "UTF8", "-c TimeZone=UTC", nullptr};
    PGconn* conn = PQconnectdbParams(keys, values, 1);
    if (!conn) return NewError("postgres: out of memory");
    if (PQstatus(conn) != CONNECTION_OK) {
      Error err = NewError(Trimmed(PQerrorMessage(conn)));
      PQfinish(conn);
      return err;
    }
    *out = std::make_unique<PostgresConn>(conn);
    return nullptr;
  }

  Error DatabaseName(std::string_view data_source, std::string* name) const override {
    char* message = nullptr;
    PQconninfoOption* options = PQconninfoParse(std::string(data_source).c_str(), &message);
    if (!options) {
      Error err = NewError(Trimmed(message ? message : "postgres: invalid connection string"));
      PQfreemem(message);
      return err;
    }
    name->clear();
    for (PQconninfoOption* o = options; o->keyword; ++o) {
      if (std::string_view(o->keyword) == "dbname" && o->val) *name = o->val;
    }
    PQconninfoFree(options);
    return nullptr;
  }
};

}  // namespace

std::shared_ptr<const Driver> NewPostgresDriver() { return std::make_shared<PostgresDriver>(); }

}  // namespace platform::sql
