#include "service/config/config.h"

#include "platform/fmt/format.h"

namespace service::config {

std::string MQTT::DNS() const { return platform::Format("tcp://%s:%d", Host, Port); }

std::string RabbitMQ::DNS() const {
  return platform::Format("amqp://%s:%s@%s:%d/%s", Username, Password, Host, Port, VHost);
}

Config& C() {
  static Config* const config = new Config();
  return *config;
}

}  // namespace service::config
