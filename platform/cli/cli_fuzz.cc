// Fuzz target of the command line: the input split at NUL bytes into the
// arguments after the program name, parsed by the service's own command
// description. The action must see the value of the option it was given. A
// help command for an unknown topic ends the process by design, so inputs
// that can reach it are skipped.

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/cli/app.h"

namespace {

bool IsHelp(const std::string& arg) { return arg == "help" || arg == "h"; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args = {"pumtra"};
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty()) {
    size_t end = rest.find('\0');
    args.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  for (size_t i = 1; i + 1 < args.size(); ++i) {
    if (IsHelp(args[i]) && !IsHelp(args[i + 1])) return 0;
  }

  std::ostringstream out, err;
  platform::cli::App app;
  app.Name = "pumtra";
  app.Usage = "card records";
  app.Version = "v0.0.0";
  app.Flags = {{.Name = "conf", .Aliases = {"c"}, .Usage = "configuration file", .Required = true}};
  app.Writer = &out;
  app.ErrWriter = &err;
  app.Action = [](const platform::cli::Context& c) -> platform::Error {
    if (!c.IsSet("conf") || c.String("conf") != c.String("c")) std::abort();
    return nullptr;
  };
  std::ignore = app.Run(args);
  return 0;
}
