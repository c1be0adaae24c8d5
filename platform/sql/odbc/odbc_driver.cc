#include "platform/sql/odbc/odbc_driver.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <span>
#include <tuple>
#include <vector>

#include "platform/sql/key_violation.h"
#include "platform/sql/odbc/connection_string.h"
#include "platform/sql/odbc/markers.h"
#include "platform/sql/odbc/utf16.h"
#include "platform/sql/timestamp.h"

namespace platform::sql::odbc {
namespace {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC's SQLWCHAR is UTF-16");

// The largest text, in bytes of the database's character set, that Oracle
// takes in a non-long bind; longer texts must be bound as long varchar.
// After a long bind Oracle also refuses every non-long bind whose declared
// size could expand past it (ORA-24816), counting up to four bytes for each
// declared character.
constexpr size_t kMaxVarcharBytes = 4000;
constexpr size_t kMaxBytesPerCharacter = 4;

SQLWCHAR* Wide(std::u16string& s) { return reinterpret_cast<SQLWCHAR*>(s.data()); }

// Whether a diagnostic record reports a repeated primary or unique key:
// SQLSTATE 23505, or 23000 (which also covers NOT NULL and check violations)
// with Oracle's ORA-00001 as native error.
bool IsKeyViolationRecord(std::u16string_view state, SQLINTEGER native) {
  return state == u"23505" || (state == u"23000" && native == 1);
}

// The diagnostic records of `handle` after `function` failed, marked as a
// key violation when one of them reports it. Sets `*connection_lost` when
// one of them reports a connection exception (SQLSTATE class 08) or has a
// native error of `lost_natives`.
Error Diagnostics(std::string_view function, SQLSMALLINT type, SQLHANDLE handle,
                  bool* connection_lost = nullptr, std::span<const int32_t> lost_natives = {}) {
  std::string text;
  bool key_violation = false;
  for (SQLSMALLINT record = 1;; ++record) {
    std::u16string state(6, u'\0');
    std::u16string message(1024, u'\0');
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagRecW(type, handle, record, Wide(state), &native, Wide(message),
                                  static_cast<SQLSMALLINT>(message.size()), &length);
    if (!SQL_SUCCEEDED(rc)) break;
    message.resize(std::min<size_t>(static_cast<size_t>(length), message.size() - 1));
    while (!message.empty() && (message.back() == u'\n' || message.back() == u' ')) {
      message.pop_back();
    }
    state.resize(5);
    bool lost = state.compare(0, 2, u"08") == 0 ||
                std::find(lost_natives.begin(), lost_natives.end(), native) != lost_natives.end();
    if (connection_lost && lost) *connection_lost = true;
    key_violation = key_violation || IsKeyViolationRecord(state, native);
    if (!text.empty()) text += '\n';
    text += std::string(function) + ": {" + Utf16ToUtf8(state) + "} " + Utf16ToUtf8(message);
  }
  if (text.empty()) text = std::string(function) + ": failed without a diagnostic record";
  Error err = NewError(std::move(text));
  return key_violation ? MarkKeyViolation(std::move(err)) : err;
}

// The diagnostics of a failed call on `handle`, a handle of connection
// `dbc` or `dbc` itself. Sets `*lost` when the connection can no longer be
// used: drivers report a lost connection with states of their own (57P01
// when PostgreSQL ends the session, HY000 with an ORA number on Oracle), so
// the options' native errors decide, and so does SQL_ATTR_CONNECTION_DEAD
// where the driver answers it.
Error ConnectionError(std::string_view function, SQLSMALLINT type, SQLHANDLE handle, SQLHDBC dbc,
                      const OdbcOptions& options, bool* lost) {
  Error err = Diagnostics(function, type, handle, lost, options.session_lost_native_errors);
  SQLUINTEGER dead = SQL_CD_FALSE;
  if (SQL_SUCCEEDED(SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
      dead == SQL_CD_TRUE) {
    *lost = true;
  }
  return err;
}

// The process's one ODBC environment. It is never freed: connections may
// be closed by the destructors of other static objects at exit.
struct Environment {
  SQLHENV handle = SQL_NULL_HENV;
  Error err;
};

const Environment& TheEnvironment() {
  static const Environment* env = [] {
    auto* e = new Environment;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &e->handle))) {
      e->err = NewError("odbc: cannot allocate an environment handle");
    } else if (!SQL_SUCCEEDED(SQLSetEnvAttr(e->handle, SQL_ATTR_ODBC_VERSION,
                                            reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0))) {
      e->err = Diagnostics("SQLSetEnvAttr", SQL_HANDLE_ENV, e->handle);
    }
    return e;
  }();
  return *env;
}

// Frees a statement handle on every way out.
struct Statement {
  SQLHSTMT handle = SQL_NULL_HSTMT;
  ~Statement() {
    if (handle != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, handle);
  }
};

template <class N>
std::string NumberText(N n) {
  char buf[32];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, n).ptr);
}

// One bound parameter with the buffer that it points to, which must stay
// in place until the statement has run.
struct Param {
  SQLSMALLINT c_type = SQL_C_CHAR;
  SQLSMALLINT sql_type = SQL_VARCHAR;
  SQLULEN size = 1;
  SQLSMALLINT digits = 0;
  std::u16string text;
  std::string digits_text;
  double number = 0;
  SQL_TIMESTAMP_STRUCT timestamp{};
  SQLLEN indicator = 0;
  SQLPOINTER buffer = nullptr;
  SQLLEN buffer_length = 0;
};

// Fills `*p` for `value`. A text is bound as long varchar when it exceeds
// kMaxVarcharBytes in UTF-8, or when `*after_long` (a long text came
// before) and its declared size could expand past that; binding one as
// long sets `*after_long`. So no non-long text that could expand past the
// limit follows a long one, in whatever order long and short texts come.
void FillParam(const Value& value, Param* p, bool* after_long) {
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, Null>) {
          p->indicator = SQL_NULL_DATA;
        } else if constexpr (std::is_same_v<V, std::string>) {
          p->text = Utf8ToUtf16(v);
          p->c_type = SQL_C_WCHAR;
          p->size = std::max<size_t>(p->text.size(), 1);
          bool long_text = Utf8Length(p->text) > kMaxVarcharBytes ||
                           (*after_long && p->size * kMaxBytesPerCharacter > kMaxVarcharBytes);
          p->sql_type = long_text ? SQL_LONGVARCHAR : SQL_VARCHAR;
          *after_long = *after_long || long_text;
          p->buffer = p->text.data();
          p->indicator = p->buffer_length = static_cast<SQLLEN>(p->text.size() * sizeof(char16_t));
        } else if constexpr (std::is_same_v<V, float> || std::is_same_v<V, double>) {
          p->number = std::is_same_v<V, float> ? Float32AsDecimal(v) : v;
          p->c_type = SQL_C_DOUBLE;
          p->sql_type = SQL_DOUBLE;
          p->size = 15;
          p->buffer = &p->number;
        } else if constexpr (std::is_same_v<V, int64_t>) {
          // As decimal text: Oracle's driver supports no 64-bit integer C type.
          p->digits_text = NumberText(v);
          p->c_type = SQL_C_CHAR;
          p->sql_type = SQL_DECIMAL;
          p->size = 19;
          p->buffer = p->digits_text.data();
          p->indicator = p->buffer_length = static_cast<SQLLEN>(p->digits_text.size());
        } else if constexpr (std::is_same_v<V, Time>) {
          Time::Civil c = v.InLocal().Wall();
          p->timestamp = {static_cast<SQLSMALLINT>(c.year),    static_cast<SQLUSMALLINT>(c.month),
                          static_cast<SQLUSMALLINT>(c.day),    static_cast<SQLUSMALLINT>(c.hour),
                          static_cast<SQLUSMALLINT>(c.minute), static_cast<SQLUSMALLINT>(c.second),
                          static_cast<SQLUINTEGER>(c.nanos)};
          p->c_type = SQL_C_TYPE_TIMESTAMP;
          p->sql_type = SQL_TYPE_TIMESTAMP;
          p->size = 29;
          p->digits = 9;
          p->buffer = &p->timestamp;
        }
      },
      value);
}

// How a result column is read, from its described SQL type. Integers are
// read as decimal text, exact for every 64-bit value: Oracle's driver
// supports no 64-bit integer C type.
enum class Kind { kText, kInteger, kNumber, kTimestamp };

Kind KindOf(SQLSMALLINT type, SQLULEN size, SQLSMALLINT scale) {
  switch (type) {
    case SQL_TYPE_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TIMESTAMP:
    case SQL_DATE:
      return Kind::kTimestamp;
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
      return Kind::kInteger;
    case SQL_DECIMAL:
    case SQL_NUMERIC:
      return scale == 0 && size > 0 ? Kind::kInteger : Kind::kNumber;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
      return Kind::kNumber;
    default:
      return Kind::kText;
  }
}

class OdbcRows : public Rows {
 public:
  OdbcRows(SQLHDBC dbc, SQLHSTMT st, const OdbcOptions& options, bool* connection_lost)
      : dbc_(dbc), st_(st), options_(options), connection_lost_(connection_lost) {}

  // Describes the result columns.
  Error Init() {
    SQLSMALLINT count = 0;
    if (!SQL_SUCCEEDED(SQLNumResultCols(st_, &count))) return Fail("SQLNumResultCols");
    columns_.resize(static_cast<size_t>(count));
    for (SQLUSMALLINT i = 0; i < count; ++i) {
      std::u16string name(256, u'\0');
      SQLSMALLINT name_length = 0, type = 0, scale = 0, nullable = 0;
      SQLULEN size = 0;
      if (!SQL_SUCCEEDED(SQLDescribeColW(st_, i + 1, Wide(name),
                                         static_cast<SQLSMALLINT>(name.size()), &name_length, &type,
                                         &size, &scale, &nullable))) {
        return Fail("SQLDescribeCol");
      }
      name.resize(std::min<size_t>(static_cast<size_t>(name_length), name.size() - 1));
      columns_[i].name = Utf16ToUtf8(name);
      columns_[i].kind = KindOf(type, size, scale);
    }
    return nullptr;
  }

  bool Next() override {
    if (done_) return false;
    SQLRETURN rc = SQLFetch(st_);
    if (rc == SQL_NO_DATA) {
      done_ = true;
      return false;
    }
    if (!SQL_SUCCEEDED(rc)) {
      err_ = Fail("SQLFetch");
      done_ = true;
      return false;
    }
    for (size_t i = 0; i < columns_.size(); ++i) {
      if (Error err = Read(static_cast<SQLUSMALLINT>(i + 1), &columns_[i])) {
        err_ = err;
        done_ = true;
        return false;
      }
    }
    return true;
  }
  Error Err() const override { return err_; }
  int Columns() const override { return static_cast<int>(columns_.size()); }
  std::string_view ColumnName(int c) const override { return At(c).name; }
  bool IsNull(int c) const override { return At(c).null; }
  std::string_view Text(int c) const override { return At(c).text; }

  Error Float64(int c, double* out) const override {
    const Column& col = At(c);
    *out = 0;
    if (col.null) return nullptr;
    switch (col.kind) {
      case Kind::kNumber:
        *out = col.number;
        return nullptr;
      default:
        return ParseNumber(col, out);
    }
  }
  Error Int64(int c, int64_t* out) const override {
    const Column& col = At(c);
    *out = 0;
    if (col.null) return nullptr;
    switch (col.kind) {
      case Kind::kNumber:
        // Whole numbers of decimal columns (Oracle's count(*)) arrive as doubles.
        if (col.number >= -9.2e18 && col.number <= 9.2e18 &&
            col.number == static_cast<double>(static_cast<int64_t>(col.number))) {
          *out = static_cast<int64_t>(col.number);
          return nullptr;
        }
        return ConversionError(col, "not an integer");
      default:
        return ParseNumber(col, out);
    }
  }
  Error Timestamp(int c, Time* out) const override {
    const Column& col = At(c);
    *out = Time();
    if (col.null) return nullptr;
    switch (col.kind) {
      case Kind::kTimestamp: {
        const SQL_TIMESTAMP_STRUCT& t = col.timestamp;
        *out = Time::Local(t.year, t.month, t.day, t.hour, t.minute, t.second,
                           static_cast<int>(t.fraction));
        return nullptr;
      }
      case Kind::kText:
        return ParseTimestamp(col.text, out);
      default:
        return ConversionError(col, "not a date-time");
    }
  }

 private:
  struct Column {
    std::string name;
    Kind kind = Kind::kText;
    bool null = false;
    std::string text;  // every kind's value as text
    double number = 0;
    SQL_TIMESTAMP_STRUCT timestamp{};
  };

  const Column& At(int c) const { return columns_[static_cast<size_t>(c)]; }

  Error Fail(std::string_view function) const {
    return ConnectionError(function, SQL_HANDLE_STMT, st_, dbc_, options_, connection_lost_);
  }

  Error Read(SQLUSMALLINT n, Column* col) {
    SQLLEN indicator = 0;
    SQLRETURN rc = SQL_SUCCESS;
    switch (col->kind) {
      case Kind::kText:
        return ReadText(n, col);
      case Kind::kInteger: {
        char digits[48];  // a sign, up to 38 digits and the NUL
        rc = SQLGetData(st_, n, SQL_C_CHAR, digits, sizeof digits, &indicator);
        col->text = SQL_SUCCEEDED(rc) && indicator >= 0
                        ? std::string(digits, std::min<size_t>(static_cast<size_t>(indicator),
                                                               sizeof digits - 1))
                        : std::string();
        break;
      }
      case Kind::kNumber:
        rc = SQLGetData(st_, n, SQL_C_DOUBLE, &col->number, 0, &indicator);
        col->text = NumberText(col->number);
        break;
      case Kind::kTimestamp: {
        rc = SQLGetData(st_, n, SQL_C_TYPE_TIMESTAMP, &col->timestamp, sizeof col->timestamp,
                        &indicator);
        const SQL_TIMESTAMP_STRUCT& t = col->timestamp;
        char buf[48];
        std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02u:%02u:%02u.%09u", t.year, t.month, t.day,
                      t.hour, t.minute, t.second, static_cast<unsigned>(t.fraction));
        col->text = buf;
        break;
      }
    }
    if (!SQL_SUCCEEDED(rc)) return Fail("SQLGetData");
    col->null = indicator == SQL_NULL_DATA;
    if (col->null) col->text.clear();
    return nullptr;
  }

  // Reads a text column in parts of at most one buffer.
  Error ReadText(SQLUSMALLINT n, Column* col) {
    constexpr SQLLEN kBufferBytes = 8192;
    SQLWCHAR buffer[kBufferBytes / sizeof(SQLWCHAR)];
    std::u16string wide;
    col->null = false;
    for (;;) {
      SQLLEN indicator = 0;
      SQLRETURN rc = SQLGetData(st_, n, SQL_C_WCHAR, buffer, kBufferBytes, &indicator);
      if (rc == SQL_NO_DATA) break;  // every part has been read
      if (!SQL_SUCCEEDED(rc)) return Fail("SQLGetData");
      if (indicator == SQL_NULL_DATA) {
        col->null = true;
        break;
      }
      // The part fills the buffer but its terminating NUL when the value
      // goes on.
      bool more = indicator == SQL_NO_TOTAL ||
                  indicator > kBufferBytes - static_cast<SQLLEN>(sizeof(SQLWCHAR));
      size_t units = more ? kBufferBytes / sizeof(SQLWCHAR) - 1
                          : static_cast<size_t>(indicator) / sizeof(SQLWCHAR);
      wide.append(reinterpret_cast<const char16_t*>(buffer), units);
      if (!more) break;
    }
    col->text = Utf16ToUtf8(wide);
    return nullptr;
  }

  template <class N>
  Error ParseNumber(const Column& col, N* out) const {
    const std::string& t = col.text;
    auto r = std::from_chars(t.data(), t.data() + t.size(), *out);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) {
      return ConversionError(col, "invalid number \"" + t + "\"");
    }
    return nullptr;
  }

  static Error ConversionError(const Column& col, std::string_view what) {
    return NewError("sql: converting column \"" + col.name + "\": " + std::string(what));
  }

  SQLHDBC dbc_;
  SQLHSTMT st_;
  const OdbcOptions& options_;
  bool* connection_lost_;
  std::vector<Column> columns_;
  bool done_ = false;
  Error err_;
};

class OdbcConn : public Conn {
 public:
  OdbcConn(SQLHDBC dbc, const OdbcOptions& options) : dbc_(dbc), options_(options) {}
  ~OdbcConn() override { std::ignore = Close(); }

  Error Exec(std::string_view query, std::span<const Value> args, int64_t* rows_affected) override {
    Statement st;
    bool no_rows = false;
    if (Error err = Run(query, args, &st, &no_rows)) return err;
    SQLLEN count = 0;
    if (!no_rows && !SQL_SUCCEEDED(SQLRowCount(st.handle, &count))) {
      return Fail("SQLRowCount", st.handle);
    }
    if (rows_affected) *rows_affected = count < 0 ? 0 : count;
    return nullptr;
  }

  Error Query(std::string_view query, std::span<const Value> args,
              const RowsReader& read) override {
    Statement st;
    bool no_rows = false;
    if (Error err = Run(query, args, &st, &no_rows)) return err;
    OdbcRows rows(dbc_, st.handle, options_, &connection_lost_);
    if (Error err = rows.Init()) return err;
    return read(rows);
  }

  Error Ping() override {
    return Query(options_.ping_statement, {}, [](Rows& rows) {
      while (rows.Next()) {
      }
      return rows.Err();
    });
  }

  bool Healthy() const override { return dbc_ != SQL_NULL_HDBC && !connection_lost_; }

  Error Close() override {
    if (dbc_ == SQL_NULL_HDBC) return nullptr;
    Error err;
    if (!SQL_SUCCEEDED(SQLDisconnect(dbc_)))
      err = Diagnostics("SQLDisconnect", SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    dbc_ = SQL_NULL_HDBC;
    return err;
  }

 private:
  // Runs `query` on a new statement handle. `*no_rows` tells that a
  // searched update or delete matched no row (SQL_NO_DATA).
  Error Run(std::string_view query, std::span<const Value> args, Statement* st, bool* no_rows) {
    std::string text;
    std::vector<const Value*> bound;
    if (Error err = ToQuestionMarkers(query, options_.marker_prefix, args, &text, &bound)) {
      return err;
    }
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st->handle))) {
      st->handle = SQL_NULL_HSTMT;
      return ConnectionError("SQLAllocHandle", SQL_HANDLE_DBC, dbc_, dbc_, options_,
                             &connection_lost_);
    }
    std::vector<Param> params(bound.size());
    bool after_long = false;
    for (size_t i = 0; i < bound.size(); ++i) {
      Param& p = params[i];
      FillParam(*bound[i], &p, &after_long);
      SQLRETURN rc =
          SQLBindParameter(st->handle, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, p.c_type,
                           p.sql_type, p.size, p.digits, p.buffer, p.buffer_length, &p.indicator);
      if (!SQL_SUCCEEDED(rc)) return Fail("SQLBindParameter", st->handle);
    }
    std::u16string wide = Utf8ToUtf16(text);
    SQLRETURN rc = SQLExecDirectW(st->handle, Wide(wide), static_cast<SQLINTEGER>(wide.size()));
    if (rc == SQL_NO_DATA) {
      *no_rows = true;
      return nullptr;
    }
    if (!SQL_SUCCEEDED(rc)) return Fail("SQLExecDirect", st->handle);
    return nullptr;
  }

  Error Fail(std::string_view function, SQLHSTMT st) {
    return ConnectionError(function, SQL_HANDLE_STMT, st, dbc_, options_, &connection_lost_);
  }

  SQLHDBC dbc_;
  const OdbcOptions options_;
  bool connection_lost_ = false;
};

class OdbcDriver : public Driver {
 public:
  explicit OdbcDriver(OdbcOptions options) : options_(std::move(options)) {}

  Error Open(std::string_view data_source, std::unique_ptr<Conn>* out) const override {
    return OpenOdbc(std::string(data_source), options_, out);
  }
  Error DatabaseName(std::string_view data_source, std::string* name) const override {
    for (std::string_view key : {"DATABASE", "DBQ", "DSN"}) {
      *name = AttributeValue(data_source, key);
      if (!name->empty()) break;
    }
    return nullptr;
  }

 private:
  const OdbcOptions options_;
};

}  // namespace

std::shared_ptr<const Driver> NewOdbcDriver(OdbcOptions options) {
  return std::make_shared<OdbcDriver>(std::move(options));
}

Error OpenOdbc(const std::string& connection_string, const OdbcOptions& options,
               std::unique_ptr<Conn>* out) {
  const Environment& env = TheEnvironment();
  if (env.err) return env.err;
  SQLHDBC dbc = SQL_NULL_HDBC;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env.handle, &dbc))) {
    return Diagnostics("SQLAllocHandle", SQL_HANDLE_ENV, env.handle);
  }
  std::u16string wide = Utf8ToUtf16(connection_string);
  SQLRETURN rc = SQLDriverConnectW(dbc, nullptr, Wide(wide), static_cast<SQLSMALLINT>(wide.size()),
                                   nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) {
    Error err = Diagnostics("SQLDriverConnect", SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    return err;
  }
  *out = std::make_unique<OdbcConn>(dbc, options);
  return nullptr;
}

}  // namespace platform::sql::odbc
