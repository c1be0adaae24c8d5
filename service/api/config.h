// Settings of the foundation's API client: where the platform API is reached.
// A plain value, described with Boost.Describe so that the configuration
// loader and the JSON codec see its members by name.
#pragma once

#include <boost/describe.hpp>
#include <cstdint>
#include <string>

namespace service::api {

struct Config {
  std::string Schema;
  std::string Host;
  int64_t Timeout = 0;
};
BOOST_DESCRIBE_STRUCT(Config, (), (Schema, Host, Timeout))

}  // namespace service::api
