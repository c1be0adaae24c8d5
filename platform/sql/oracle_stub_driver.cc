#include "platform/sql/drivers.h"

namespace platform::sql {
namespace {

class OracleStubDriver : public Driver {
 public:
  Error Open(std::string_view, std::unique_ptr<Conn>*) const override {
    return NewError("oracle: no Oracle client driver is installed");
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

std::shared_ptr<const Driver> NewOracleStubDriver() { return std::make_shared<OracleStubDriver>(); }

}  // namespace platform::sql
