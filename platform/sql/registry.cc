#include <map>
#include <mutex>

#include "platform/sql/driver.h"
#include "platform/sql/drivers.h"
#include "platform/sql/odbc/oracle_driver.h"

namespace platform::sql {
namespace {

struct Registry {
  std::mutex mu;
  std::map<std::string, std::shared_ptr<const Driver>, std::less<>> drivers;
};

// Built-in drivers are registered on first use, so that linking the library
// is all a program needs.
Registry& TheRegistry() {
  static Registry* r = [] {
    auto* r = new Registry;
    r->drivers["sqlite3"] = NewSqliteDriver();
    r->drivers["postgres"] = NewPostgresDriver();
    r->drivers["oracle"] = odbc::NewOracleDriver();
    return r;
  }();
  return *r;
}

}  // namespace

void RegisterDriver(std::string name, std::shared_ptr<const Driver> driver) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> l(r.mu);
  r.drivers[std::move(name)] = std::move(driver);
}

std::shared_ptr<const Driver> LookupDriver(std::string_view name) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> l(r.mu);
  auto it = r.drivers.find(name);
  return it == r.drivers.end() ? nullptr : it->second;
}

}  // namespace platform::sql
