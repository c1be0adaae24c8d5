// Configuration sections shared by the services of the IoT system: the HTTP
// listener, cross-origin rules, response compression, logging and the
// connection settings of stores and message brokers.
//
// Every record is a plain value whose members start at their zero values and
// are described with Boost.Describe, so that the configuration loader and the
// JSON codec see the members by name, in declaration order. The member names
// are configuration keys letter for letter (`ExcludedExtentions`, `UseSSl`).
// A list member is absent (std::nullopt) unless the configuration gives it.
//
// The records are values without shared state; the functions are queries.
#pragma once

#include <boost/describe.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace service::config {

using TextList = std::optional<std::vector<std::string>>;

// The target of a log hook, a text with two tests.
struct LogHook : std::string {
  using std::string::string;
  LogHook() = default;
  LogHook(std::string text) : std::string(std::move(text)) {}

  bool IsGorm() const { return *this == "gorm"; }
  bool IsMongo() const { return *this == "mongo"; }
};

struct HTTP {
  std::string Host;
  int64_t Port = 0;
  std::string CertFile;
  std::string KeyFile;
  int64_t ShutdownTimeout = 0;
  int64_t MaxContentLength = 0;
  int64_t MaxLoggerLength = 0;
};
BOOST_DESCRIBE_STRUCT(HTTP, (),
                      (Host, Port, CertFile, KeyFile, ShutdownTimeout, MaxContentLength,
                       MaxLoggerLength))

struct CORS {
  bool Enable = false;
  TextList AllowOrigins;
  TextList AllowMethods;
  TextList AllowHeaders;
  bool AllowCredentials = false;
  int64_t MaxAge = 0;
};
BOOST_DESCRIBE_STRUCT(CORS, (),
                      (Enable, AllowOrigins, AllowMethods, AllowHeaders, AllowCredentials, MaxAge))

struct GZIP {
  bool Enable = false;
  TextList ExcludedExtentions;
  TextList ExcludedPaths;
};
BOOST_DESCRIBE_STRUCT(GZIP, (), (Enable, ExcludedExtentions, ExcludedPaths))

struct Log {
  int64_t Level = 0;
  std::string Format;
  std::string Output;
  std::string OutputFile;
  int64_t MaxAge = 0;
  int64_t RotationTime = 0;
  int64_t RotationSize = 0;
  uint64_t RotationCount = 0;
  bool EnableHook = false;
  TextList HookLevels;
  LogHook Hook;
  int64_t HookMaxThread = 0;
  int64_t HookMaxBuffer = 0;
};
BOOST_DESCRIBE_STRUCT(Log, (),
                      (Level, Format, Output, OutputFile, MaxAge, RotationTime, RotationSize,
                       RotationCount, EnableHook, HookLevels, Hook, HookMaxThread, HookMaxBuffer))

struct Mongo {
  std::string Addr;
  std::string DBName;
  uint64_t PoolSize = 0;
  uint16_t HeartbeatInterval = 0;
  uint16_t MaxConnIdleTime = 0;
};
BOOST_DESCRIBE_STRUCT(Mongo, (), (Addr, DBName, PoolSize, HeartbeatInterval, MaxConnIdleTime))

struct Redis {
  std::string Type;
  TextList Addrs;
  std::string Password;
  int64_t PoolSize = 0;
};
BOOST_DESCRIBE_STRUCT(Redis, (), (Type, Addrs, Password, PoolSize))

struct MQ {
  std::string MQType;
  std::string TopicPrefix;
};
BOOST_DESCRIBE_STRUCT(MQ, (), (MQType, TopicPrefix))

struct MQTT {
  std::string Host;
  int64_t Port = 0;
  std::string Username;
  std::string Password;

  // "tcp://host:port"; the credentials are not part of it.
  std::string DNS() const;
};
BOOST_DESCRIBE_STRUCT(MQTT, (), (Host, Port, Username, Password))

struct RabbitMQ {
  std::string Host;
  int64_t Port = 0;
  std::string Username;
  std::string Password;
  std::string VHost;
  std::string Exchange;
  std::string Queue;

  // "amqp://user:password@host:port/vhost", each text inserted unescaped.
  std::string DNS() const;
};
BOOST_DESCRIBE_STRUCT(RabbitMQ, (), (Host, Port, Username, Password, VHost, Exchange, Queue))

struct Root {
  std::string UserName;
};
BOOST_DESCRIBE_STRUCT(Root, (), (UserName))

struct JWTAuth {
  bool Enable = false;
  std::string SigningMethod;
  std::string SigningKey;
  int64_t Expired = 0;
  std::string Store;
  std::string FilePath;
  int64_t RedisDB = 0;
  std::string RedisPrefix;
};
BOOST_DESCRIBE_STRUCT(JWTAuth, (),
                      (Enable, SigningMethod, SigningKey, Expired, Store, FilePath, RedisDB,
                       RedisPrefix))

struct Captcha {
  std::string Store;
  int64_t Length = 0;
  int64_t Width = 0;
  int64_t Height = 0;
  int64_t RedisDB = 0;
  std::string RedisPrefix;
};
BOOST_DESCRIBE_STRUCT(Captcha, (), (Store, Length, Width, Height, RedisDB, RedisPrefix))

struct RateLimiter {
  bool Enable = false;
  int64_t Count = 0;
  int64_t RedisDB = 0;
};
BOOST_DESCRIBE_STRUCT(RateLimiter, (), (Enable, Count, RedisDB))

struct Influx {
  std::string Protocol;
  std::string Addr;
  std::string HttpAddr;
  std::string Username;
  std::string Password;
  std::optional<int64_t> Timeout;
  std::string RetentionPolicy;
};
BOOST_DESCRIBE_STRUCT(Influx, (),
                      (Protocol, Addr, HttpAddr, Username, Password, Timeout, RetentionPolicy))

struct Influx2 {
  std::string Addr;
  std::string Token;
  std::string Org;
  std::string Bucket;
  std::string Username;
  std::string Password;
  std::optional<uint64_t> Timeout;
  std::optional<bool> UseGZip;
  std::optional<uint64_t> LogLevel;
  std::optional<uint64_t> MaxRetries;
  std::optional<uint64_t> MaxIdleConns;
  std::optional<uint64_t> MaxIdleConnsPerHost;
  std::optional<uint64_t> IdleConnTimeout;
  std::optional<uint64_t> DialTimeout;
  std::optional<uint64_t> TLSHandshakeTimeout;
};
BOOST_DESCRIBE_STRUCT(Influx2, (),
                      (Addr, Token, Org, Bucket, Username, Password, Timeout, UseGZip, LogLevel,
                       MaxRetries, MaxIdleConns, MaxIdleConnsPerHost, IdleConnTimeout, DialTimeout,
                       TLSHandshakeTimeout))

struct Taos {
  std::string Addr;
  int64_t MaxConn = 0;
};
BOOST_DESCRIBE_STRUCT(Taos, (), (Addr, MaxConn))

// Member names repeat their type names, so the types are named qualified.
struct TSDB {
  std::string DBType;
  std::string DBName;
  int64_t Timeout = 0;
  ::service::config::Influx Influx;
  ::service::config::Influx2 Influx2;
  ::service::config::Taos Taos;
};
BOOST_DESCRIBE_STRUCT(TSDB, (), (DBType, DBName, Timeout, Influx, Influx2, Taos))

struct MySQL {
  std::string Host;
  int64_t Port = 0;
  std::string User;
  std::string Password;
  std::string DBName;
  std::string Parameters;
};
BOOST_DESCRIBE_STRUCT(MySQL, (), (Host, Port, User, Password, DBName, Parameters))

struct Postgres {
  std::string Host;
  int64_t Port = 0;
  std::string User;
  std::string Password;
  std::string DBName;
  std::string SSLMode;
};
BOOST_DESCRIBE_STRUCT(Postgres, (), (Host, Port, User, Password, DBName, SSLMode))

struct Sqlite3 {
  std::string Path;
};
BOOST_DESCRIBE_STRUCT(Sqlite3, (), (Path))

struct Gorm {
  bool Debug = false;
  std::string DBType;
  int64_t MaxLifetime = 0;
  int64_t MaxOpenConns = 0;
  int64_t MaxIdleConns = 0;
  std::string TablePrefix;
  bool EnableAutoMigrate = false;
  ::service::config::MySQL MySQL;
  ::service::config::Postgres Postgres;
  ::service::config::Sqlite3 Sqlite3;
};
BOOST_DESCRIBE_STRUCT(Gorm, (),
                      (Debug, DBType, MaxLifetime, MaxOpenConns, MaxIdleConns, TablePrefix,
                       EnableAutoMigrate, MySQL, Postgres, Sqlite3))

struct ApiGateway {
  std::string Host;
  int64_t Port = 0;
  std::string AppKey;
  std::string AppSecret;
};
BOOST_DESCRIBE_STRUCT(ApiGateway, (), (Host, Port, AppKey, AppSecret))

struct Zeebe {
  std::string GatewayAddress;
  bool UsePlaintextConnection = false;
};
BOOST_DESCRIBE_STRUCT(Zeebe, (), (GatewayAddress, UsePlaintextConnection))

struct Minio {
  std::string Endpoint;
  std::string AccessKeyID;
  std::string SecretAccessKey;
  bool UseSSl = false;
  int64_t ExpireIn = 0;
};
BOOST_DESCRIBE_STRUCT(Minio, (), (Endpoint, AccessKeyID, SecretAccessKey, UseSSl, ExpireIn))

struct SpeechSynthesis {
  std::string Host;
};
BOOST_DESCRIBE_STRUCT(SpeechSynthesis, (), (Host))

// The foundation's own configuration record; this service keeps its settings
// in its own record and never fills this one.
struct Config {
  std::string RunMode;
  bool Swagger = false;
  bool PrintConfig = false;
  ::service::config::HTTP HTTP;
  ::service::config::Log Log;
  ::service::config::Root Root;
  ::service::config::JWTAuth JWTAuth;
  ::service::config::Captcha Captcha;
  ::service::config::RateLimiter RateLimiter;
  ::service::config::CORS CORS;
  ::service::config::GZIP GZIP;
  ::service::config::Redis Redis;
  ::service::config::Mongo Mongo;
  ::service::config::TSDB TSDB;
  ::service::config::Gorm Gorm;
  ::service::config::MySQL MySQL;
  ::service::config::Postgres Postgres;
  ::service::config::Sqlite3 Sqlite3;
  ::service::config::MQ MQ;
  ::service::config::MQTT MQTT;
  ::service::config::RabbitMQ RabbitMQ;
  ::service::config::ApiGateway ApiGateway;
  ::service::config::Zeebe Zeebe;
  ::service::config::Minio Minio;
  ::service::config::SpeechSynthesis SpeechSynthesis;
};
BOOST_DESCRIBE_STRUCT(Config, (),
                      (RunMode, Swagger, PrintConfig, HTTP, Log, Root, JWTAuth, Captcha,
                       RateLimiter, CORS, GZIP, Redis, Mongo, TSDB, Gorm, MySQL, Postgres, Sqlite3,
                       MQ, MQTT, RabbitMQ, ApiGateway, Zeebe, Minio, SpeechSynthesis))

// The one zero-valued foundation record, made when the program starts.
Config& C();

}  // namespace service::config
