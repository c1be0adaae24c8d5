// Fuzz target of the configuration formats: the first byte picks one of the
// supported types, the rest is the file's text. What parses goes the way of a
// loaded file: keys lower-cased, environment overrides applied (two variables
// are set), decoded into the configuration record and encoded as JSON, as
// PrintConfig prints it.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "internal/app/config/config.h"
#include "platform/conf/decode.h"
#include "platform/conf/formats.h"
#include "platform/conf/settings.h"
#include "platform/json/codec.h"

namespace {

std::optional<std::string> Environment(const std::string& name) {
  if (name == "HTTP.PORT") return "9090";
  if (name == "LOG") return "x";
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto& types = platform::conf::kSupportedTypes;
  const std::string_view type = types[data[0] % types.size()];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  platform::conf::Node document;
  if (platform::conf::ParseDocument(type, text, &document)) return 0;
  platform::conf::LowerKeys(&document);
  const platform::conf::Node settings = platform::conf::ApplyEnvironment(document, &Environment);
  app::config::Config config;
  if (platform::conf::Decode(settings, &config)) return 0;
  std::string json;
  std::ignore = platform::json::MarshalIndent(config, "", " ", &json);
  return 0;
}
