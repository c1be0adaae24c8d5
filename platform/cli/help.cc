/*
 * Renders the application help page and the help command's page from a HelpInfo, whose options
 * pointer must point to a vector. Options print in the order given, each as a row holding a names
 * column and a usage column. Columns aligns the rows by code-point width.
 */
#include "platform/cli/help.h"

#include <algorithm>
#include <utility>

namespace platform::cli::internal {
namespace {

// The count is of code points, not of display columns. A three-byte UTF-8 character counts as one,
// even where a terminal draws it two columns wide.
size_t DisplayWidth(std::string_view text) {
  // Counts code points: a UTF-8 continuation byte starts no new character.
  return std::count_if(text.begin(), text.end(),
                       [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

// Lines of two columns, the second starting two blanks after the widest first
// column, the three leading blanks counted.
std::string Columns(const std::vector<std::pair<std::string, std::string>>& rows) {
  size_t width = 0;
  for (const auto& row : rows) width = std::max(width, DisplayWidth(row.first));
  std::string out;
  for (const auto& [first, second] : rows) {
    out += "   " + first;
    // Width is the largest first-column width among the rows, so this subtraction never goes below
    // zero.
    out.append(width - DisplayWidth(first) + 2, ' ');
    out += second + "\n";
  }
  return out;
}

std::string NamesColumn(const OptionSpec& option) {
  std::string out;
  for (const std::string& name : option.names) {
    if (!out.empty()) out += ", ";
    // A one-character name gets one dash and a longer name gets two. Every name of a text option
    // is followed by " value", as in "--conf value, -c value".
    out += (name.size() == 1 ? "-" : "--") + name;
    if (!option.is_bool) out += " value";
  }
  return out;
}

std::string UsageColumn(const OptionSpec& option) {
  return option.is_bool ? option.usage + " (default: false)" : option.usage;
}

std::string OptionColumns(const std::vector<OptionSpec>& options) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (const OptionSpec& option : options)
    rows.emplace_back(NamesColumn(option), UsageColumn(option));
  return Columns(rows);
}

}  // namespace

std::string AppHelp(const HelpInfo& info) {
  std::string out =
      "NAME:\n   " + std::string(info.name) + " - " + std::string(info.usage) + "\n\n";
  out += "USAGE:\n   " + std::string(info.help_name) +
         " [global options] command [command options] [arguments...]\n\n";
  if (!info.version.empty()) out += "VERSION:\n   " + std::string(info.version) + "\n\n";
  out += "COMMANDS:\n" + Columns({{"help, h", std::string(kHelpCommandUsage)}}) + "\n";
  out += "GLOBAL OPTIONS:\n" + OptionColumns(*info.options);
  return out;
}

std::string HelpCommandHelp(const HelpInfo& info) {
  std::string full_name = std::string(info.help_name) + " help";
  std::string out = "NAME:\n   " + full_name + " - " + std::string(kHelpCommandUsage) + "\n\n";
  out += "USAGE:\n   " + full_name + " [command]\n\n";
  std::vector<OptionSpec> help_only;
  for (const OptionSpec& option : *info.options) {
    // Keeps only yes/no options whose first name is "help", which assumes every option has at
    // least one name.
    if (option.is_bool && option.names.front() == "help") help_only.push_back(option);
  }
  out += "OPTIONS:\n" + OptionColumns(help_only);
  return out;
}

}  // namespace platform::cli::internal
