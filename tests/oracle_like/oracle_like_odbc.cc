// An ODBC driver for tests that behaves, where it matters to the service, as
// Oracle's ODBC driver is documented to, and forwards everything else to a
// real driver. unixODBC loads it like any driver:
//
//   DRIVER=/path/liboracle_like_odbc.so;ForwardDriver=PostgreSQL Unicode;Server=...
//
// ForwardDriver names a driver registered in odbcinst.ini, or the path of a
// driver library; every other attribute but DRIVER is handed to it.
//
// Where it differs from the driver below:
// - SQLBindParameter, SQLBindCol and SQLGetData refuse SQL_C_SBIGINT and
//   SQL_C_UBIGINT with HY004 "Invalid SQL data type".
// - SQL_ATTR_LOGIN_TIMEOUT and SQL_ATTR_CONNECTION_DEAD are answered HYC00
//   "Optional feature not implemented", set or read.
// - A lost session (a state of class 08 from below, or PostgreSQL's 57P01
//   after pg_terminate_backend) is HY000 with native error 3113,
//   "ORA-03113: end-of-file on communication channel"; every later statement
//   on that connection fails with HY000, native error 3114, "ORA-03114: not
//   connected to ORACLE".
// - An execution fails with HY000, native error 24816, when a non-long text
//   parameter whose declared size (at four bytes a character) or data could
//   exceed 4000 bytes follows a long one (SQL_LONGVARCHAR, SQL_WLONGVARCHAR);
//   and with native error 1461 when a non-long text's data exceeds 4000
//   bytes in UTF-8.
// - A repeated key (23505 from below) is 23000 with native error 1,
//   "ORA-00001: unique constraint violated"; a NULL in a NOT NULL column
//   (23502) is 23000 with native error 1400, "ORA-01400: cannot insert NULL".
//   Both messages go on with the message from below.
//
// Handles are the driver manager's to serialise, as for any driver.
#include <dlfcn.h>
#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace {

// SQLWCHAR buffers are reinterpreted as char16_t throughout this file, which needs the two types
// to have the same size.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC's SQLWCHAR is UTF-16");

// Bytes of a non-long text bind. At 4 bytes a character, a declared size of 1000 gives 4000 and
// counts as within the limit, while 1001 gives 4004 and counts as possibly exceeding it.
constexpr size_t kMaxVarcharBytes = 4000;
constexpr size_t kMaxBytesPerCharacter = 4;

// The entry points of the driver below.
struct Below {
  // One function pointer for each ODBC entry that the shim forwards, filled by LoadBelow with the
  // symbol of that name from the library below.
  SQLRETURN (*AllocHandle)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*);
  SQLRETURN (*FreeHandle)(SQLSMALLINT, SQLHANDLE);
  SQLRETURN (*SetEnvAttr)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER);
  SQLRETURN(*DriverConnectW)
  (SQLHDBC, SQLHWND, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLUSMALLINT);
  SQLRETURN (*Disconnect)(SQLHDBC);
  SQLRETURN (*SetConnectAttrW)(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER);
  SQLRETURN (*GetConnectAttrW)(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*);
  SQLRETURN (*GetInfoW)(SQLHDBC, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*);
  SQLRETURN (*EndTran)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT);
  SQLRETURN(*BindParameter)
  (SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLULEN, SQLSMALLINT, SQLPOINTER,
   SQLLEN, SQLLEN*);
  SQLRETURN (*BindCol)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*);
  SQLRETURN (*ExecDirectW)(SQLHSTMT, SQLWCHAR*, SQLINTEGER);
  SQLRETURN (*PrepareW)(SQLHSTMT, SQLWCHAR*, SQLINTEGER);
  SQLRETURN (*Execute)(SQLHSTMT);
  SQLRETURN (*NumResultCols)(SQLHSTMT, SQLSMALLINT*);
  SQLRETURN(*DescribeColW)
  (SQLHSTMT, SQLUSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLSMALLINT*, SQLULEN*,
   SQLSMALLINT*, SQLSMALLINT*);
  SQLRETURN (*Fetch)(SQLHSTMT);
  SQLRETURN (*GetData)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*);
  SQLRETURN (*RowCount)(SQLHSTMT, SQLLEN*);
  SQLRETURN (*MoreResults)(SQLHSTMT);
  SQLRETURN (*FreeStmt)(SQLHSTMT, SQLUSMALLINT);
  SQLRETURN (*CloseCursor)(SQLHSTMT);
  SQLRETURN (*Cancel)(SQLHSTMT);
  SQLRETURN (*SetStmtAttrW)(SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER);
  SQLRETURN (*GetStmtAttrW)(SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*);
  SQLRETURN(*GetDiagRecW)
  (SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLWCHAR*, SQLINTEGER*, SQLWCHAR*, SQLSMALLINT,
   SQLSMALLINT*);
};

// dlsym returns void*, which is cast to the pointer type of the field; the result is true only
// when the symbol exists.
template <class F>
bool Load(void* library, const char* name, F** f) {
  *f = reinterpret_cast<F*>(dlsym(library, name));
  return *f != nullptr;
}

// The entry points of the driver library at `path`, loaded once and kept
// for the life of the process; null when the library or one of them is
// missing.
const Below* LoadBelow(const std::string& path) {
  // The map is created with new and never deleted, so it stays usable while other static objects
  // are destroyed at exit.
  static std::mutex mu;
  static std::map<std::string, const Below*>* loaded = new std::map<std::string, const Below*>;
  std::lock_guard<std::mutex> lock(mu);
  auto it = loaded->find(path);
  // Later connects reuse the cached entry. This includes a null cached for a library that failed,
  // so a failed load is not tried again.
  if (it != loaded->end()) return it->second;
  // RTLD_LOCAL keeps the SQL* symbols of the driver below out of the global namespace, where they
  // would share names with this library's own exports.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) return nullptr;
  auto* b = new Below;
  bool ok =
      Load(library, "SQLAllocHandle", &b->AllocHandle) &&
      Load(library, "SQLFreeHandle", &b->FreeHandle) &&
      Load(library, "SQLSetEnvAttr", &b->SetEnvAttr) &&
      Load(library, "SQLDriverConnectW", &b->DriverConnectW) &&
      Load(library, "SQLDisconnect", &b->Disconnect) &&
      Load(library, "SQLSetConnectAttrW", &b->SetConnectAttrW) &&
      Load(library, "SQLGetConnectAttrW", &b->GetConnectAttrW) &&
      Load(library, "SQLGetInfoW", &b->GetInfoW) && Load(library, "SQLEndTran", &b->EndTran) &&
      Load(library, "SQLBindParameter", &b->BindParameter) &&
      Load(library, "SQLBindCol", &b->BindCol) &&
      Load(library, "SQLExecDirectW", &b->ExecDirectW) &&
      Load(library, "SQLPrepareW", &b->PrepareW) && Load(library, "SQLExecute", &b->Execute) &&
      Load(library, "SQLNumResultCols", &b->NumResultCols) &&
      Load(library, "SQLDescribeColW", &b->DescribeColW) && Load(library, "SQLFetch", &b->Fetch) &&
      Load(library, "SQLGetData", &b->GetData) && Load(library, "SQLRowCount", &b->RowCount) &&
      Load(library, "SQLMoreResults", &b->MoreResults) &&
      Load(library, "SQLFreeStmt", &b->FreeStmt) &&
      Load(library, "SQLCloseCursor", &b->CloseCursor) && Load(library, "SQLCancel", &b->Cancel) &&
      Load(library, "SQLSetStmtAttrW", &b->SetStmtAttrW) &&
      Load(library, "SQLGetStmtAttrW", &b->GetStmtAttrW) &&
      Load(library, "SQLGetDiagRecW", &b->GetDiagRecW);
  // One missing symbol rejects the whole library; the handle from dlopen stays open.
  if (!ok) {
    delete b;
    b = nullptr;
  }
  (*loaded)[path] = b;
  return b;
}

// The library of the driver that `name` names: a path as it is, else the
// "Driver" entry of its odbcinst.ini section; a file name without directory
// is looked for in the "odbc" directory beside the installer library, where
// the driver manager looks too.
std::string DriverLibrary(const std::string& name) {
  // A name with a slash is taken as a path, for example "/usr/lib/x/psqlodbcw.so".
  if (name.find('/') != std::string::npos) return name;
  char path[1024] = "";
  // Reads the "Driver" key of the section named `name`; a missing section or key gives "".
  SQLGetPrivateProfileString(name.c_str(), "Driver", "", path, sizeof path, "odbcinst.ini");
  std::string library = path;
  if (library.empty() || library.find('/') != std::string::npos) return library;
  Dl_info info{};
  // dladdr on a function of the installer library gives that library's file. For example,
  // "/usr/lib/libodbcinst.so.2" and "psqlodbcw.so" give "/usr/lib/odbc/psqlodbcw.so".
  if (dladdr(reinterpret_cast<void*>(&SQLGetPrivateProfileString), &info) && info.dli_fname) {
    std::string installer = info.dli_fname;
    return installer.substr(0, installer.rfind('/') + 1) + "odbc/" + library;
  }
  return library;
}

// Keeps only the low byte of each code unit, so the result is exact only for ASCII text.
std::string Narrow(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) out += static_cast<char>(c);
  return out;
}

// SQL_NTS means the text runs to its terminating zero; any other length counts UTF-16 code units.
std::u16string WideText(const SQLWCHAR* text, SQLINTEGER length) {
  const auto* p = reinterpret_cast<const char16_t*>(text);
  if (!p) return u"";
  if (length == SQL_NTS) return std::u16string(p);
  return std::u16string(p, static_cast<size_t>(length));
}

// Counts UTF-8 bytes. For example, u"aé€" gives 1 + 2 + 3 = 6. A high surrogate with a unit after
// it counts as one 4-byte character and skips that unit; a high surrogate at the end counts as 3.
size_t Utf8Length(std::u16string_view text) {
  size_t bytes = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) {
      bytes += 4;
      ++i;
    } else {
      bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
    }
  }
  return bytes;
}

// One diagnostic record, in the shape that SQLGetDiagRecW and SQLGetDiagFieldW hand out.
struct Record {
  std::u16string state;
  SQLINTEGER native = 0;
  std::u16string message;
};

struct Handle {
  explicit Handle(SQLSMALLINT t) : type(t) {}
  SQLSMALLINT type;
  // Emptied at the start of each call that reports on the handle, so the records always belong to
  // the latest such call.
  std::vector<Record> records;  // of the last call on the handle
};

struct Env : Handle {
  Env() : Handle(SQL_HANDLE_ENV) {}
  // Only stored and read back; Connect sets ODBC 3 on its own environment below, whatever is
  // stored here.
  SQLINTEGER odbc_version = SQL_OV_ODBC3;
};

// Each connection owns a private environment and connection of the driver below, made in Connect
// and freed by FreeBelow.
struct Dbc : Handle {
  Dbc() : Handle(SQL_HANDLE_DBC) {}
  const Below* below = nullptr;
  SQLHENV below_env = SQL_NULL_HENV;
  SQLHDBC below_dbc = SQL_NULL_HDBC;
  // Set by Forwarded when a lost session is seen, and never cleared. Afterwards, prepare, execute,
  // fetch and getdata fail with 3114, and disconnect reports success.
  bool lost = false;
  // Integer attributes set before the connection, applied below on connect.
  std::vector<std::pair<SQLINTEGER, SQLPOINTER>> pending;
};

// A copy of the arguments of one binding. buffer and indicator belong to the application and are
// read only when CheckTextBinds runs at execution.
struct Param {
  SQLSMALLINT c_type;
  SQLSMALLINT sql_type;
  SQLULEN size;
  SQLPOINTER buffer;
  SQLLEN buffer_length;
  SQLLEN* indicator;
};

struct Stmt : Handle {
  Stmt() : Handle(SQL_HANDLE_STMT) {}
  Dbc* dbc = nullptr;
  SQLHSTMT below = SQL_NULL_HSTMT;
  // Ordered by parameter number, which CheckTextBinds relies on to know which texts come after a
  // long one.
  std::map<SQLUSMALLINT, Param> params;
};

// Adds a record made by this shim, without a call to the driver below, and returns SQL_ERROR.
SQLRETURN Refuse(Handle* h, std::u16string state, SQLINTEGER native, std::u16string message) {
  h->records.push_back({std::move(state), native, std::move(message)});
  return SQL_ERROR;
}

SQLRETURN InvalidType(Handle* h) { return Refuse(h, u"HY004", 0, u"Invalid SQL data type"); }
SQLRETURN NotImplemented(Handle* h) {
  return Refuse(h, u"HYC00", 0, u"Optional feature not implemented");
}
SQLRETURN NotConnected(Stmt* s) {
  return Refuse(s, u"HY000", 3114, u"ORA-03114: not connected to ORACLE");
}

// The signed and unsigned 64-bit C types that Oracle's driver refuses.
bool IsBigintType(SQLSMALLINT c_type) { return c_type == SQL_C_SBIGINT || c_type == SQL_C_UBIGINT; }

// Copies the diagnostic records of the driver below for `rc` into `h`, as
// Oracle's driver would report them; a lost session marks `dbc`.
SQLRETURN Forwarded(SQLRETURN rc, Handle* h, SQLSMALLINT type, SQLHANDLE below, Dbc* dbc) {
  // Only SQL_ERROR and SQL_SUCCESS_WITH_INFO carry records, so every other result passes through
  // untouched.
  if (rc != SQL_ERROR && rc != SQL_SUCCESS_WITH_INFO) return rc;
  // Reads records 1, 2, … from the driver below until its GetDiagRecW no longer succeeds, which is
  // SQL_NO_DATA after the last record.
  for (SQLSMALLINT n = 1;; ++n) {
    SQLWCHAR state[6] = {};
    SQLWCHAR message[2048] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    // For a statement, dbc is the owning connection, whose `below` table serves every handle type.
    if (!SQL_SUCCEEDED(dbc->below->GetDiagRecW(type, below, n, state, &native, message,
                                               static_cast<SQLSMALLINT>(std::size(message)),
                                               &length))) {
      break;
    }
    // The state takes exactly 5 units, and the message runs to its zero. A message longer than the
    // buffer arrives cut to 2047 units.
    Record r{WideText(state, 5), native, WideText(message, SQL_NTS)};
    // For example "\n(23505) duplicate key …", added after the Oracle text so the original stays
    // visible.
    std::u16string from_below = u"\n(" + r.state + u") " + r.message;
    // Class 08 is a connection exception. For example, 08S01 becomes HY000 with native error 3113
    // and marks the connection lost.
    if (r.state.compare(0, 2, u"08") == 0 || r.state == u"57P01") {
      dbc->lost = true;
      r = {u"HY000", 3113, u"ORA-03113: end-of-file on communication channel" + from_below};
    } else if (r.state == u"23505") {
      r = {u"23000", 1, u"ORA-00001: unique constraint violated" + from_below};
    } else if (r.state == u"23502") {
      r = {u"23000", 1400, u"ORA-01400: cannot insert NULL" + from_below};
    }
    h->records.push_back(std::move(r));
  }
  return rc;
}

SQLRETURN ForwardedStmt(SQLRETURN rc, Stmt* s) {
  return Forwarded(rc, s, SQL_HANDLE_STMT, s->below, s->dbc);
}

// Oracle's checks of the text parameters of an execution, in parameter
// order.
SQLRETURN CheckTextBinds(Stmt* s) {
  // Once a long text has been seen, every later text parameter is checked against the 24816 rule.
  bool after_long = false;
  for (const auto& [number, p] : s->params) {
    bool long_text = p.sql_type == SQL_LONGVARCHAR || p.sql_type == SQL_WLONGVARCHAR;
    bool text = p.sql_type == SQL_CHAR || p.sql_type == SQL_VARCHAR || p.sql_type == SQL_WCHAR ||
                p.sql_type == SQL_WVARCHAR;
    if (long_text) after_long = true;
    if (!text) continue;
    // The indicator, when bound, gives the length; otherwise the buffer length does. SQL_NULL_DATA
    // counts as 0 bytes.
    SQLLEN length = p.indicator ? *p.indicator : p.buffer_length;
    size_t bytes = 0;
    if (length != SQL_NULL_DATA && p.buffer) {
      if (p.c_type == SQL_C_WCHAR) {
        // For wide data the length is in bytes and is halved to code units; for example, an
        // indicator of 10 reads 5 units.
        bytes =
            Utf8Length(WideText(static_cast<const SQLWCHAR*>(p.buffer),
                                length == SQL_NTS ? SQL_NTS : static_cast<SQLINTEGER>(length / 2)));
      } else if (p.c_type == SQL_C_CHAR) {
        // Other C types, such as numbers or dates, count 0 bytes here, so only their declared size
        // can trip a check.
        bytes = length == SQL_NTS ? std::strlen(static_cast<const char*>(p.buffer))
                                  : static_cast<size_t>(length);
      }
    }
    // For example, a declared size of 2000 after a long gives 8000 > 4000 and 24816. Data of 5000
    // bytes with no long before it gives 1461.
    bool could_exceed =
        p.size * kMaxBytesPerCharacter > kMaxVarcharBytes || bytes > kMaxVarcharBytes;
    // Checked before the 1461 rule, so an oversized text after a long one reports 24816.
    if (after_long && could_exceed) {
      return Refuse(s, u"HY000", 24816,
                    u"ORA-24816: Expanded non LONG bind data supplied after actual LONG or LOB "
                    u"column");
    }
    if (bytes > kMaxVarcharBytes) {
      return Refuse(s, u"HY000", 1461,
                    u"ORA-01461: can bind a LONG value only for insert into a LONG column");
    }
  }
  // Only the first failing parameter is reported; an execution that passes reaches the driver
  // below.
  return SQL_SUCCESS;
}

struct Attribute {
  std::u16string key;
  std::u16string value;  // as written, braces kept
};

// The attributes of a connection string, in order.
std::vector<Attribute> SplitAttributes(std::u16string_view cs) {
  std::vector<Attribute> out;
  size_t at = 0;
  // Reads "key=value" pairs split by ';'; the scan stops at a remainder that has no '='.
  while (at < cs.size()) {
    size_t eq = cs.find(u'=', at);
    if (eq == std::u16string_view::npos) break;
    size_t end = eq + 1;
    // A braced value may hold ';' and '=', and "}}" inside the braces stands for one '}'. For
    // example, "PWD={a;b}}c};X=1" gives PWD "{a;b}}c}" and then X "1".
    if (end < cs.size() && cs[end] == u'{') {
      for (++end; end < cs.size(); ++end) {
        if (cs[end] != u'}') continue;
        if (end + 1 < cs.size() && cs[end + 1] == u'}') {
          ++end;
          continue;
        }
        ++end;
        break;
      }
    }
    // After a closing brace the value still runs to the next ';', or to the end of the string.
    end = std::min(cs.find(u';', end), cs.size());
    out.push_back(
        {std::u16string(cs.substr(at, eq - at)), std::u16string(cs.substr(eq + 1, end - eq - 1))});
    // `at` may land one past the end, which ends the loop.
    at = end + 1;
  }
  return out;
}

bool SameKey(std::u16string_view a, std::u16string_view b) {
  // Folds only ASCII letters, which is enough for the attribute keys compared here.
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [&](char16_t x, char16_t y) { return lower(x) == lower(y); });
}

std::u16string Unbraced(std::u16string_view value) {
  if (value.size() < 2 || value.front() != u'{' || value.back() != u'}') {
    return std::u16string(value);
  }
  std::u16string out;
  // Drops the outer braces and turns each "}}" into '}'; for example, "{a}}b}" gives "a}b".
  for (size_t i = 1; i + 1 < value.size(); ++i) {
    out += value[i];
    if (value[i] == u'}') ++i;
  }
  return out;
}

SQLRETURN Connect(Dbc* d, std::u16string_view cs) {
  std::u16string forward_driver;
  std::u16string forwarded;
  for (const Attribute& a : SplitAttributes(cs)) {
    if (SameKey(a.key, u"ForwardDriver")) {
      // Unbraced because the value is used as a section name or a path; the attributes passed on
      // keep their braces as written.
      forward_driver = Unbraced(a.value);
    } else if (!SameKey(a.key, u"DRIVER")) {
      // For example, "DRIVER=x;ForwardDriver={PostgreSQL Unicode};Server=h" gives ";Server=h",
      // which becomes "DRIVER={PostgreSQL Unicode};Server=h".
      forwarded += u";" + a.key + u"=" + a.value;
    }
  }
  if (forward_driver.empty()) {
    return Refuse(d, u"HY000", 0, u"the connection string names no ForwardDriver");
  }
  std::string library = DriverLibrary(Narrow(forward_driver));
  d->below = library.empty() ? nullptr : LoadBelow(library);
  if (!d->below) {
    return Refuse(d, u"HY000", 0, u"cannot load the ForwardDriver " + forward_driver);
  }
  forwarded = u"DRIVER={" + forward_driver + u"}" + forwarded;
  const Below& b = *d->below;
  // On failure, any handles already made stay in d, and SQLDriverConnectW frees them through
  // FreeBelow.
  if (!SQL_SUCCEEDED(b.AllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &d->below_env)) ||
      !SQL_SUCCEEDED(b.SetEnvAttr(d->below_env, SQL_ATTR_ODBC_VERSION,
                                  reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)) ||
      !SQL_SUCCEEDED(b.AllocHandle(SQL_HANDLE_DBC, d->below_env, &d->below_dbc))) {
    return Refuse(d, u"HY001", 0, u"cannot allocate the handles of the ForwardDriver");
  }
  // Attributes set before the connect are applied in the order they were set; their results are
  // ignored.
  for (const auto& [attribute, value] : d->pending) {
    b.SetConnectAttrW(d->below_dbc, attribute, value, SQL_IS_INTEGER);
  }
  SQLRETURN rc = b.DriverConnectW(
      d->below_dbc, nullptr, reinterpret_cast<SQLWCHAR*>(forwarded.data()),
      static_cast<SQLSMALLINT>(forwarded.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
  // A lost-session state met while connecting also marks the connection lost.
  return Forwarded(rc, d, SQL_HANDLE_DBC, d->below_dbc, d);
}

// Needs d->below to be set. The dbc is freed before its env, and both are reset to null, so a
// second call does nothing.
void FreeBelow(Dbc* d) {
  if (d->below_dbc != SQL_NULL_HDBC) d->below->FreeHandle(SQL_HANDLE_DBC, d->below_dbc);
  if (d->below_env != SQL_NULL_HENV) d->below->FreeHandle(SQL_HANDLE_ENV, d->below_env);
  d->below_dbc = SQL_NULL_HDBC;
  d->below_env = SQL_NULL_HENV;
}

// The type tag guards the cast; a null handle or one of another type gives null, which callers
// turn into SQL_INVALID_HANDLE.
Dbc* AsDbc(SQLHANDLE h) {
  auto* handle = static_cast<Handle*>(h);
  return handle && handle->type == SQL_HANDLE_DBC ? static_cast<Dbc*>(handle) : nullptr;
}
Stmt* AsStmt(SQLHANDLE h) {
  auto* handle = static_cast<Handle*>(h);
  return handle && handle->type == SQL_HANDLE_STMT ? static_cast<Stmt*>(handle) : nullptr;
}

// The start of every call on a statement: the handle, its records cleared.
Stmt* Begin(SQLHSTMT h) {
  // Clearing the records here makes SQLGetDiagRecW after the call see only that call's records.
  Stmt* s = AsStmt(h);
  if (s) s->records.clear();
  return s;
}

}  // namespace

extern "C" {

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
  switch (type) {
    // Environments and connections are made without touching any driver below; a library is loaded
    // only on connect.
    case SQL_HANDLE_ENV:
      *output = new Env;
      return SQL_SUCCESS;
    case SQL_HANDLE_DBC:
      *output = new Dbc;
      return SQL_SUCCESS;
    // A statement needs a connected connection, and its handle below is made on the connection's
    // handle below.
    case SQL_HANDLE_STMT: {
      Dbc* d = AsDbc(input);
      if (!d) return SQL_INVALID_HANDLE;
      d->records.clear();
      // 08003 means the connection is not open.
      if (d->below_dbc == SQL_NULL_HDBC) return Refuse(d, u"08003", 0, u"not connected");
      auto* s = new Stmt;
      s->dbc = d;
      SQLRETURN rc = Forwarded(d->below->AllocHandle(SQL_HANDLE_STMT, d->below_dbc, &s->below), d,
                               SQL_HANDLE_DBC, d->below_dbc, d);
      // On failure the wrapper is deleted, and *output is left untouched.
      if (!SQL_SUCCEEDED(rc)) {
        delete s;
        return rc;
      }
      *output = s;
      return rc;
    }
    default:
      return SQL_ERROR;
  }
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
  switch (type) {
    case SQL_HANDLE_ENV:
      // An environment owns nothing below, since each connection makes its own environment below.
      delete static_cast<Env*>(handle);
      return SQL_SUCCESS;
    case SQL_HANDLE_DBC: {
      Dbc* d = AsDbc(handle);
      if (!d) return SQL_INVALID_HANDLE;
      // `below` is null for a connection that never tried to connect.
      if (d->below) FreeBelow(d);
      delete d;
      return SQL_SUCCESS;
    }
    case SQL_HANDLE_STMT: {
      Stmt* s = AsStmt(handle);
      if (!s) return SQL_INVALID_HANDLE;
      // Reads the statement's connection, so statements must be freed before their connection is.
      s->dbc->below->FreeHandle(SQL_HANDLE_STMT, s->below);
      delete s;
      return SQL_SUCCESS;
    }
    default:
      return SQL_INVALID_HANDLE;
  }
}

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER) {
  // Only the ODBC version is stored; every other attribute is accepted and ignored.
  if (attribute == SQL_ATTR_ODBC_VERSION) {
    static_cast<Env*>(env)->odbc_version =
        static_cast<SQLINTEGER>(reinterpret_cast<intptr_t>(value));
  }
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER,
                                SQLINTEGER*) {
  // Any other attribute is answered with HYC00.
  if (attribute != SQL_ATTR_ODBC_VERSION) return NotImplemented(static_cast<Env*>(env));
  *static_cast<SQLINTEGER*>(value) = static_cast<Env*>(env)->odbc_version;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC dbc, SQLHWND, SQLWCHAR* in, SQLSMALLINT in_length,
                                    SQLWCHAR* out, SQLSMALLINT out_max, SQLSMALLINT* out_length,
                                    SQLUSMALLINT) {
  Dbc* d = AsDbc(dbc);
  if (!d) return SQL_INVALID_HANDLE;
  d->records.clear();
  // in_length may be SQL_NTS.
  std::u16string cs = WideText(in, in_length);
  SQLRETURN rc = Connect(d, cs);
  // The handles below are freed on failure, so a retry starts with new ones; `below` stays loaded.
  if (!SQL_SUCCEEDED(rc)) {
    if (d->below) FreeBelow(d);
    return rc;
  }
  // Returns the connection string as received, ForwardDriver included, and its full length even
  // when the copy is cut.
  if (out_length) *out_length = static_cast<SQLSMALLINT>(cs.size());
  if (out && out_max > 0) {
    // For example, out_max 10 with a 20-unit string copies 9 units and a zero.
    size_t n = std::min<size_t>(cs.size(), static_cast<size_t>(out_max) - 1);
    std::copy_n(cs.data(), n, reinterpret_cast<char16_t*>(out));
    out[n] = 0;
  }
  return rc;
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC dbc) {
  Dbc* d = AsDbc(dbc);
  if (!d) return SQL_INVALID_HANDLE;
  d->records.clear();
  // A connection that never connected disconnects with success.
  if (!d->below) return SQL_SUCCESS;
  SQLRETURN rc = d->below->Disconnect(d->below_dbc);
  // After a lost session, the results of the disconnect below are dropped and success is returned.
  if (!d->lost) rc = Forwarded(rc, d, SQL_HANDLE_DBC, d->below_dbc, d);
  FreeBelow(d);
  return d->lost ? SQL_SUCCESS : rc;
}

SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                                     SQLINTEGER length) {
  Dbc* d = AsDbc(dbc);
  if (!d) return SQL_INVALID_HANDLE;
  d->records.clear();
  // Refused both before and after the connect.
  if (attribute == SQL_ATTR_LOGIN_TIMEOUT || attribute == SQL_ATTR_CONNECTION_DEAD) {
    return NotImplemented(d);
  }
  // Before the connect, only integer-sized values are queued, and Connect applies them with
  // SQL_IS_INTEGER.
  if (d->below_dbc == SQL_NULL_HDBC) {
    if (length != SQL_IS_INTEGER && length != SQL_IS_UINTEGER && length != 0) {
      return NotImplemented(d);
    }
    d->pending.emplace_back(attribute, value);
    return SQL_SUCCESS;
  }
  return Forwarded(d->below->SetConnectAttrW(d->below_dbc, attribute, value, length), d,
                   SQL_HANDLE_DBC, d->below_dbc, d);
}

SQLRETURN SQL_API SQLGetConnectAttrW(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                                     SQLINTEGER max, SQLINTEGER* length) {
  Dbc* d = AsDbc(dbc);
  if (!d) return SQL_INVALID_HANDLE;
  d->records.clear();
  if (attribute == SQL_ATTR_LOGIN_TIMEOUT || attribute == SQL_ATTR_CONNECTION_DEAD ||
      d->below_dbc == SQL_NULL_HDBC) {
    return NotImplemented(d);
  }
  return Forwarded(d->below->GetConnectAttrW(d->below_dbc, attribute, value, max, length), d,
                   SQL_HANDLE_DBC, d->below_dbc, d);
}

SQLRETURN SQL_API SQLGetInfoW(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT max,
                              SQLSMALLINT* length) {
  Dbc* d = AsDbc(dbc);
  if (!d) return SQL_INVALID_HANDLE;
  d->records.clear();
  // Before the connect, no information can be read.
  if (d->below_dbc == SQL_NULL_HDBC) return NotImplemented(d);
  return Forwarded(d->below->GetInfoW(d->below_dbc, type, value, max, length), d, SQL_HANDLE_DBC,
                   d->below_dbc, d);
}

SQLRETURN SQL_API SQLEndTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion) {
  Dbc* d = type == SQL_HANDLE_DBC ? AsDbc(handle) : nullptr;
  // An environment handle or an unconnected connection returns success without reaching any driver
  // below.
  if (!d || d->below_dbc == SQL_NULL_HDBC) return SQL_SUCCESS;  // autocommit: nothing is open
  d->records.clear();
  return Forwarded(d->below->EndTran(SQL_HANDLE_DBC, d->below_dbc, completion), d, SQL_HANDLE_DBC,
                   d->below_dbc, d);
}

SQLRETURN SQL_API SQLBindParameter(SQLHSTMT stmt, SQLUSMALLINT number, SQLSMALLINT io,
                                   SQLSMALLINT c_type, SQLSMALLINT sql_type, SQLULEN size,
                                   SQLSMALLINT digits, SQLPOINTER buffer, SQLLEN buffer_length,
                                   SQLLEN* indicator) {
  Stmt* s = Begin(stmt);
  if (!s) return SQL_INVALID_HANDLE;
  // Refused before reaching the driver below, so no binding for this number is recorded.
  if (IsBigintType(c_type)) return InvalidType(s);
  SQLRETURN rc =
      ForwardedStmt(s->dbc->below->BindParameter(s->below, number, io, c_type, sql_type, size,
                                                 digits, buffer, buffer_length, indicator),
                    s);
  // Only successful bindings are recorded, and binding a number again replaces its entry.
  if (SQL_SUCCEEDED(rc)) {
    s->params[number] = {c_type, sql_type, size, buffer, buffer_length, indicator};
  }
  return rc;
}

SQLRETURN SQL_API SQLBindCol(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT c_type,
                             SQLPOINTER buffer, SQLLEN buffer_length, SQLLEN* indicator) {
  Stmt* s = Begin(stmt);
  if (!s) return SQL_INVALID_HANDLE;
  if (IsBigintType(c_type)) return InvalidType(s);
  return ForwardedStmt(
      s->dbc->below->BindCol(s->below, column, c_type, buffer, buffer_length, indicator), s);
}

SQLRETURN SQL_API SQLGetData(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT c_type,
                             SQLPOINTER buffer, SQLLEN buffer_length, SQLLEN* indicator) {
  Stmt* s = Begin(stmt);
  if (!s) return SQL_INVALID_HANDLE;
  // Checked before `lost`, so a 64-bit type gives HY004 even on a lost connection.
  if (IsBigintType(c_type)) return InvalidType(s);
  // The lost check guards only prepare, execute, fetch and getdata; other statement calls still
  // reach the driver below.
  if (s->dbc->lost) return NotConnected(s);
  return ForwardedStmt(
      s->dbc->below->GetData(s->below, column, c_type, buffer, buffer_length, indicator), s);
}

SQLRETURN SQL_API SQLPrepareW(SQLHSTMT stmt, SQLWCHAR* text, SQLINTEGER length) {
  Stmt* s = Begin(stmt);
  if (!s) return SQL_INVALID_HANDLE;
  if (s->dbc->lost) return NotConnected(s);
  return ForwardedStmt(s->dbc->below->PrepareW(s->below, text, length), s);
}

SQLRETURN SQL_API SQLExecute(SQLHSTMT stmt) {
  Stmt* s = Begin(stmt);
  if (!s) return SQL_INVALID_HANDLE;
  if (s->dbc->lost) return NotConnected(s);
  // The text checks run before each execution, so a failing one never reaches the driver below.
  if (SQLRETURN rc = CheckTextBinds(s); rc != SQL_SUCCESS) return rc;
  return ForwardedStmt(s->dbc->below->Execute(s->below), s);
}

SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT stmt, SQLWCHAR* text, SQLINTEGER length) {
  Stmt* s = Begin(stmt);
  if (!s) return SQL_INVALID_HANDLE;
  if (s->dbc->lost) return NotConnected(s);
  if (SQLRETURN rc = CheckTextBinds(s); rc != SQL_SUCCESS) return rc;
  return ForwardedStmt(s->dbc->below->ExecDirectW(s->below, text, length), s);
}

SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT stmt, SQLSMALLINT* count) {
  Stmt* s = Begin(stmt);
  if (!s) return SQL_INVALID_HANDLE;
  return ForwardedStmt(s->dbc->below->NumResultCols(s->below, count), s);
}

SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT stmt, SQLUSMALLINT column, SQLWCHAR* name,
                                  SQLSMALLINT max, SQLSMALLINT* name_length, SQLSMALLINT* type,
                                  SQLULEN* size, SQLSMALLINT* digits, SQLSMALLINT* nullable) {
  Stmt* s = Begin(stmt);
  if (!s) return SQL_INVALID_HANDLE;
  return ForwardedStmt(s->dbc->below->DescribeColW(s->below, column, name, max, name_length, type,
                                                   size, digits, nullable),
                       s);
}

SQLRETURN SQL_API SQLFetch(SQLHSTMT stmt) {
  Stmt* s = Begin(stmt);
  if (!s) return SQL_INVALID_HANDLE;
  if (s->dbc->lost) return NotConnected(s);
  return ForwardedStmt(s->dbc->below->Fetch(s->below), s);
}

SQLRETURN SQL_API SQLRowCount(SQLHSTMT stmt, SQLLEN* count) {
  Stmt* s = Begin(stmt);
  if (!s) return SQL_INVALID_HANDLE;
  return ForwardedStmt(s->dbc->below->RowCount(s->below, count), s);
}

SQLRETURN SQL_API SQLMoreResults(SQLHSTMT stmt) {
  Stmt* s = Begin(stmt);
  if (!s) return SQL_INVALID_HANDLE;
  return ForwardedStmt(s->dbc->below->MoreResults(s->below), s);
}

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT stmt, SQLUSMALLINT option) {
  // SQL_DROP frees the handle below and the wrapper, just as SQLFreeHandle does.
  if (option == SQL_DROP) return SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  Stmt* s = Begin(stmt);
  if (!s) return SQL_INVALID_HANDLE;
  // Keeps params in step with the reset below; SQL_CLOSE and SQL_UNBIND leave params as they are.
  if (option == SQL_RESET_PARAMS) s->params.clear();
  return ForwardedStmt(s->dbc->below->FreeStmt(s->below, option), s);
}

SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT stmt) {
  Stmt* s = Begin(stmt);
  if (!s) return SQL_INVALID_HANDLE;
  return ForwardedStmt(s->dbc->below->CloseCursor(s->below), s);
}

SQLRETURN SQL_API SQLCancel(SQLHSTMT stmt) {
  Stmt* s = Begin(stmt);
  if (!s) return SQL_INVALID_HANDLE;
  return ForwardedStmt(s->dbc->below->Cancel(s->below), s);
}

SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value,
                                  SQLINTEGER length) {
  Stmt* s = Begin(stmt);
  if (!s) return SQL_INVALID_HANDLE;
  return ForwardedStmt(s->dbc->below->SetStmtAttrW(s->below, attribute, value, length), s);
}

SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value,
                                  SQLINTEGER max, SQLINTEGER* length) {
  Stmt* s = Begin(stmt);
  if (!s) return SQL_INVALID_HANDLE;
  return ForwardedStmt(s->dbc->below->GetStmtAttrW(s->below, attribute, value, max, length), s);
}

SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT, SQLHANDLE handle, SQLSMALLINT number, SQLWCHAR* state,
                                 SQLINTEGER* native, SQLWCHAR* message, SQLSMALLINT max,
                                 SQLSMALLINT* length) {
  // Reads this shim's own records; the driver below is never asked here.
  auto* h = static_cast<Handle*>(handle);
  // Record numbers count from 1.
  if (!h || number < 1) return SQL_ERROR;
  if (static_cast<size_t>(number) > h->records.size()) return SQL_NO_DATA;
  const Record& r = h->records[static_cast<size_t>(number) - 1];
  if (state) {
    // The state always takes 5 units and a zero, so the buffer needs room for 6.
    std::copy_n(r.state.data(), 5, reinterpret_cast<char16_t*>(state));
    state[5] = 0;
  }
  if (native) *native = r.native;
  // The length here is in characters, while SQLGetDiagFieldW gives bytes.
  if (length) *length = static_cast<SQLSMALLINT>(r.message.size());
  if (!message || max <= 0) return SQL_SUCCESS;
  // For example, max 4 with a 10-unit message copies 3 units and a zero, and returns
  // SQL_SUCCESS_WITH_INFO.
  size_t n = std::min<size_t>(r.message.size(), static_cast<size_t>(max) - 1);
  std::copy_n(r.message.data(), n, reinterpret_cast<char16_t*>(message));
  message[n] = 0;
  return n < r.message.size() ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

// The driver manager reads the header's record count and, of each record,
// the fields beside the state, native error and message.
SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT, SQLHANDLE handle, SQLSMALLINT number,
                                   SQLSMALLINT field, SQLPOINTER value, SQLSMALLINT max,
                                   SQLSMALLINT* length) {
  auto* h = static_cast<Handle*>(handle);
  if (!h) return SQL_INVALID_HANDLE;
  // Record 0 is the header, of which only SQL_DIAG_NUMBER is answered.
  if (number == 0) {
    if (field != SQL_DIAG_NUMBER) return SQL_ERROR;
    *static_cast<SQLINTEGER*>(value) = static_cast<SQLINTEGER>(h->records.size());
    return SQL_SUCCESS;
  }
  // A negative number, or one past the last record, gives SQL_NO_DATA.
  if (number < 0 || static_cast<size_t>(number) > h->records.size()) return SQL_NO_DATA;
  const Record& r = h->records[static_cast<size_t>(number) - 1];
  std::u16string text;
  switch (field) {
    case SQL_DIAG_NATIVE:
      *static_cast<SQLINTEGER*>(value) = r.native;
      return SQL_SUCCESS;
    case SQL_DIAG_ROW_NUMBER:
      *static_cast<SQLLEN*>(value) = SQL_ROW_NUMBER_UNKNOWN;
      return SQL_SUCCESS;
    case SQL_DIAG_COLUMN_NUMBER:
      *static_cast<SQLINTEGER*>(value) = SQL_COLUMN_NUMBER_UNKNOWN;
      return SQL_SUCCESS;
    case SQL_DIAG_SQLSTATE:
      text = r.state;
      break;
    case SQL_DIAG_MESSAGE_TEXT:
      text = r.message;
      break;
    case SQL_DIAG_CLASS_ORIGIN:
    case SQL_DIAG_SUBCLASS_ORIGIN:
      text = u"ODBC 3.0";
      break;
    // The connection and server names are answered with an empty string.
    case SQL_DIAG_CONNECTION_NAME:
    case SQL_DIAG_SERVER_NAME:
      break;
    default:
      return SQL_ERROR;
  }
  // For string fields, both the length and max are in bytes, so the room is counted in units.
  if (length) *length = static_cast<SQLSMALLINT>(text.size() * sizeof(char16_t));
  size_t room = max > 0 ? static_cast<size_t>(max) / sizeof(char16_t) : 0;
  // With no room, only the length is reported, along with SQL_SUCCESS_WITH_INFO.
  if (!value || room == 0) return SQL_SUCCESS_WITH_INFO;
  // For example, max 12 bytes gives 6 units, which is 5 characters and a zero.
  size_t n = std::min(text.size(), room - 1);
  std::copy_n(text.data(), n, static_cast<char16_t*>(value));
  static_cast<char16_t*>(value)[n] = 0;
  return n < text.size() ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

}  // extern "C"
