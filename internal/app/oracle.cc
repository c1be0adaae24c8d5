#include "internal/app/oracle.h"

#include <cstdio>

#include "platform/fmt/format.h"

namespace app {
namespace {

// A libpq keyword/value connection string; values single-quoted.
std::string PostgresConnectionText(const config::Oracle& o) {
  std::string out;
  auto add = [&](std::string_view key, std::string_view value) {
    if (!out.empty()) out += ' ';
    out += key;
    out += "='";
    for (char c : value) {
      if (c == '\'' || c == '\\') out += '\\';
      out += c;
    }
    out += '\'';
  };
  if (!o.Host.empty()) add("host", o.Host);
  if (o.Port != 0) add("port", std::to_string(o.Port));
  if (!o.Username.empty()) add("user", o.Username);
  if (!o.Password.empty()) add("password", o.Password);
  add("dbname", o.Database);
  return out;
}

}  // namespace

std::string EscapePathSegment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                std::string_view("-_.~$&+:=@").find(static_cast<char>(c)) != std::string_view::npos;
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string OracleConnectionText(const config::Oracle& o) {
  return platform::Format("oracle://%s:%s@%s:%d/%s", EscapePathSegment(o.Username),
                          EscapePathSegment(o.Password), o.Host, o.Port, o.Database);
}

platform::Error InitOracleFrom(const config::Oracle& o,
                               std::shared_ptr<platform::orm::Engine>* engine,
                               std::function<void()>* close) {
  std::string driver = o.Driver.empty() ? "oracle" : o.Driver;
  std::string data_source;
  if (driver == "sqlite3") {
    data_source = o.Database;
  } else if (driver == "postgres") {
    data_source = PostgresConnectionText(o);
  } else {
    data_source = OracleConnectionText(o);
  }
  std::shared_ptr<platform::orm::Engine> e;
  if (platform::Error err = platform::orm::Engine::New(driver, data_source, &e)) return err;
  *close = [e] {
    if (platform::Error err = e->Close()) {
      std::string line = platform::Format("oracle close error: %s\n", err);
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fflush(stdout);
    }
  };
  if (o.MaxOpenConns != 0) e->SetMaxOpenConns(o.MaxOpenConns);
  if (o.MaxIdleConns != 0) e->SetMaxIdleConns(o.MaxIdleConns);
  if (platform::Error err = e->Ping()) return err;
  *engine = std::move(e);
  return nullptr;
}

platform::Error InitOracle(std::shared_ptr<platform::orm::Engine>* engine,
                           std::function<void()>* close) {
  config::Oracle section = config::C().Oracle;
  return InitOracleFrom(section, engine, close);
}

}  // namespace app
