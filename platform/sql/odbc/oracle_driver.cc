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
    return OpenOdbc(connection_string, OracleOdbcOptions(), out);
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

const OdbcOptions& OracleOdbcOptions() {
  static const OdbcOptions options{
      .marker_prefix = ":",
      .ping_statement = "SELECT 1 FROM DUAL",
      // ORA-00028 session killed, 01012 not logged on, 01033/01034/01089/01092
      // instance starting, down or shutting down, 02396/02399 idle or connect
      // time exceeded, 03113/03114/03135 end of file, not connected, lost
      // contact, 12153 TNS not connected, 12537/12547/12570/12571 TNS
      // connection closed, lost contact, packet read and write failures.
      .session_lost_native_errors = {28, 1012, 1033, 1034, 1089, 1092, 2396, 2399, 3113, 3114, 3135,
                                     12153, 12537, 12547, 12570, 12571},
  };
  return options;
}

std::shared_ptr<const Driver> NewOracleDriver() { return std::make_shared<OracleDriver>(); }

}  // namespace platform::sql::odbc
