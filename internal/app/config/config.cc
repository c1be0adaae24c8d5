/*
 * Holds the single process-wide configuration record and the code that loads and prints it.
 * MustLoad runs the loader's three steps (add files, read, decode) at most once per process
 * through call_once. Any failure ends the process through the plain fatal logger, with a message
 * prefix naming the step. The record that C() returns is replaced only after every step succeeds.
 * PrintWithJSON masks a copy's passwords, encodes it as indented JSON and writes the text straight
 * to the standard output descriptor.
 */
#include "internal/app/config/config.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "platform/conf/loader.h"
#include "platform/fmt/format.h"
#include "platform/json/codec.h"
#include "platform/log/plain.h"

namespace app::config {
namespace {

// Only non-empty passwords are replaced, so an unset password still prints as an empty text.
constexpr std::string_view kPasswordMask = "******";

Config& MutableConfig() {
  // The record is created on first use and never destroyed, so references from C() stay valid
  // through static destruction at exit.
  static Config* const config = new Config();
  return *config;
}

[[noreturn]] void FailLoading(std::string_view message, const platform::Error& reason) {
  platform::log::PlainFatal(platform::Format("%s %s", message, reason));
}

void Mask(std::string* password) {
  if (!password->empty()) *password = kPasswordMask;
}

// Writes all of `text` to standard output in one write where the system
// allows.
void WriteStdout(std::string_view text) {
  // Flushes buffered stdio output first, so earlier printf text comes before the raw write below.
  std::fflush(stdout);
  while (!text.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    // An interrupted write is retried; any other error, or a write of zero bytes, drops the rest
    // without reporting it.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// `config` as indented JSON with its passwords masked.
std::string MaskedJSON(const Config& config, platform::Error* error) {
  // The masking is done on a copy, so the caller's record keeps its real passwords.
  Config masked = config;
  Mask(&masked.Redis.Password);
  Mask(&masked.Mysql.Password);
  Mask(&masked.Oracle.Password);
  Mask(&masked.MQTT.Password);
  Mask(&masked.RabbitMQ.Password);
  std::string text;
  *error = platform::json::MarshalIndent(masked, "", " ", &text);
  return text;
}

}  // namespace

const Config& C() { return MutableConfig(); }

void MustLoad(const std::vector<std::string>& paths) {
  static std::once_flag once;
  // The lambda runs before call_once returns, so capturing `paths` by reference is enough.
  std::call_once(once, [&paths] {
    platform::conf::Loader loader;
    for (const std::string& path : paths) {
      if (platform::Error err = loader.AddFile(path)) FailLoading("Fatal error config file: ", err);
    }
    if (platform::Error err = loader.ReadInConfig()) {
      FailLoading("Fatal error config file: ", err);
    }
    Config loaded;
    if (platform::Error err = loader.Unmarshal(&loaded)) {
      FailLoading("unable to decode into struct: ", err);
    }
    // Assigned only here, after every step has succeeded; each failure above ends the process
    // first, so C() never holds a partly decoded record.
    MutableConfig() = std::move(loaded);
  });
}

void PrintWithJSON(const Config& config) {
  if (!config.PrintConfig) return;
  platform::Error err;
  std::string text = MaskedJSON(config, &err);
  if (err) {
    // The error line goes to standard output without a trailing newline, and nothing else is
    // printed.
    WriteStdout("[CONFIG] JSON marshal error: " + platform::ErrorText(err));
    return;
  }
  WriteStdout(text + "\n");
}

void PrintWithJSON() { PrintWithJSON(C()); }

}  // namespace app::config
