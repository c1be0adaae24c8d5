// Help pages of an App: the application help and the help command's own page.
// Internal to platform/cli.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::cli::internal {

// An option as the parser and the help pages see it: the App's text options
// followed by the built-in yes/no options.
struct OptionSpec {
  std::vector<std::string> names;
  std::string usage;
  bool is_bool = false;
  bool required = false;
};

struct HelpInfo {
  std::string_view name;
  std::string_view help_name;
  std::string_view usage;
  std::string_view version;
  const std::vector<OptionSpec>* options;
};

// The built-in help command.
inline constexpr std::string_view kHelpCommandUsage =
    "Shows a list of commands or help for one command";

std::string AppHelp(const HelpInfo& info);
std::string HelpCommandHelp(const HelpInfo& info);

}  // namespace platform::cli::internal
