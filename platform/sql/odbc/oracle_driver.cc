#include "platform/sql/odbc/oracle_driver.h"

#include "platform/sql/odbc/connection_string.h"
#include "platform/sql/odbc/odbc_driver.h"

namespace platform::sql::odbc {
namespace {

class OracleDriver : public Driver {
 public:
  Error Open(std::string_view url, std::unique_ptr<Conn>* out) const override {
    std::string connection_string;
    if (Error err = OracleConnectionString(url, &connection_string)) return err;
    static const OdbcOptions options{.marker_prefix = ":", .ping_statement = "SELECT 1 FROM DUAL"};
    return OpenOdbc(connection_string, options, out);
  }
  // The service name: the text after the last "/", up to a "?".
  Error DatabaseName(std::string_view url, std::string* name) const override {
    size_t slash = url.rfind('/');
    std::string_view rest = slash == std::string_view::npos ? url : url.substr(slash + 1);
    *name = std::string(rest.substr(0, rest.find('?')));
    return nullptr;
  }
};

}  // namespace

std::shared_ptr<const Driver> NewOracleDriver() { return std::make_shared<OracleDriver>(); }

}  // namespace platform::sql::odbc
