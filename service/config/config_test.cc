#include "service/config/config.h"

#include <gtest/gtest.h>

namespace service::config {
namespace {

TEST(ConfigTest, LogHookTestsAreExactAndCaseSensitive) {
  struct Case {
    const char* hook;
    bool gorm, mongo;
  };
  const Case cases[] = {{"gorm", true, false},   {"mongo", false, true},  {"Gorm", false, false},
                        {"gorm ", false, false}, {"MONGO", false, false}, {"", false, false}};
  for (const Case& c : cases) {
    LogHook hook(c.hook);
    EXPECT_EQ(hook.IsGorm(), c.gorm) << c.hook;
    EXPECT_EQ(hook.IsMongo(), c.mongo) << c.hook;
  }
}

TEST(ConfigTest, MqttAddressLeavesOutCredentials) {
  EXPECT_EQ(MQTT{}.DNS(), "tcp://:0");
  EXPECT_EQ((MQTT{"broker", 1883, "user", "secret"}).DNS(), "tcp://broker:1883");
}

TEST(ConfigTest, RabbitAddressInsertsTextsUnescaped) {
  RabbitMQ rabbit{"mq", 5672, "guest", "p@ss/word", "/vh", "exchange", "queue"};
  EXPECT_EQ(rabbit.DNS(), "amqp://guest:p@ss/word@mq:5672//vh");
  EXPECT_EQ(RabbitMQ{}.DNS(), "amqp://:@:0/");
}

TEST(ConfigTest, FoundationRecordStartsZeroValued) {
  const Config& c = C();
  EXPECT_EQ(&c, &C());
  EXPECT_EQ(c.RunMode, "");
  EXPECT_EQ(c.HTTP.MaxLoggerLength, 0);
  EXPECT_FALSE(c.CORS.AllowOrigins.has_value());
  EXPECT_FALSE(c.TSDB.Influx.Timeout.has_value());
  EXPECT_FALSE(c.TSDB.Influx2.UseGZip.has_value());
  EXPECT_FALSE(c.Minio.UseSSl);
}

}  // namespace
}  // namespace service::config
