/*
 * Parses command-line arguments in the manner of Go's flag package for a CLI app. App::Run builds
 * option specs from Flags plus help and, when a version is given, version; reads options until the
 * first positional argument or "--"; then decides, in a fixed order, among the two-forms fault, a
 * parse fault, help, version, missing required flags, the help command and the app's Action. Each
 * option records its text value, whether it was set and which of its names were used. The options
 * and positional arguments reach the Action through a Context, whose lookups match any of an
 * option's names.
 */
#include "platform/cli/app.h"

#include <cstdlib>
#include <optional>

#include "platform/cli/help.h"
#include "platform/fmt/format.h"

namespace platform::cli {
namespace {

using internal::OptionSpec;

// Marks "no such name" in Lookup's pair of indexes.
constexpr size_t kNotFound = static_cast<size_t>(-1);

// The truth values of Go's strconv.ParseBool.
std::optional<bool> ParseBool(std::string_view text) {
  // Only these exact spellings are accepted; "yes" or "TRue" fail.
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == t) return true;
  }
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == f) return false;
  }
  return std::nullopt;
}

std::string BaseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  if (slash != std::string_view::npos && path.size() > 1) path.remove_prefix(slash + 1);
  return path.empty() ? "." : std::string(path);
}

// The result of reading the options: every option's state, the first fault
// and the positional arguments.
struct Parse {
  std::vector<OptionSpec> specs;
  std::vector<internal::ParsedOption> options;
  std::vector<std::vector<bool>> visited;  // per option, per name
  std::string fault;
  std::vector<std::string> positional;

  // Returns the option's index and the matching name's index within it; the first spec with that
  // name wins.
  std::pair<size_t, size_t> Lookup(std::string_view name) const {
    for (size_t i = 0; i < specs.size(); ++i) {
      for (size_t j = 0; j < specs[i].names.size(); ++j) {
        if (specs[i].names[j] == name) return {i, j};
      }
    }
    return {kNotFound, kNotFound};
  }

  // Reads one argument at args[*next]; false when the options end here.
  bool ParseOne(const std::vector<std::string>& args, size_t* next) {
    const std::string& arg = args[*next];
    // A lone "-" or any text not starting with '-' ends the options and becomes the first
    // positional argument.
    if (arg.size() < 2 || arg[0] != '-') return false;
    size_t dashes = 1;
    if (arg[1] == '-') {
      dashes = 2;
      // A bare "--" ends the options and is consumed, so it never appears among the positional
      // arguments.
      if (arg.size() == 2) {
        ++*next;
        return false;
      }
    }
    std::string name = arg.substr(dashes);
    // Three dashes, "-=x" and "--=x" are faults.
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      fault = "bad flag syntax: " + arg;
      return false;
    }
    ++*next;
    std::optional<std::string> value;
    // The search starts at 1 because name[0] is never '='; "-port=80" splits into port and 80, and
    // "-x=" gives an empty value.
    if (size_t eq = name.find('=', 1); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    auto [option, name_index] = Lookup(name);
    if (option == kNotFound) {
      fault = "flag provided but not defined: -" + name;
      return false;
    }
    if (specs[option].is_bool) {
      // A bool option without "=value" is true and never takes the next argument; "-help=false"
      // stores "false".
      std::optional<bool> truth = value ? ParseBool(*value) : true;
      if (!truth) {
        fault = Format("invalid boolean value %q for -%s: %v", *value, name, "parse error");
        return false;
      }
      options[option].value = *truth ? "true" : "false";
    } else if (value) {
      options[option].value = *value;
    } else if (*next < args.size()) {
      // A non-bool option without "=" takes the next argument whatever it is, even one starting
      // with '-'.
      options[option].value = args[(*next)++];
    } else {
      fault = "flag needs an argument: -" + name;
      return false;
    }
    options[option].set = true;
    // Repeating the same name leaves one mark and the later value wins; TwoFormsFault reads these
    // marks.
    visited[option][name_index] = true;
    return true;
  }

  void Run(const std::vector<std::string>& args) {
    for (const OptionSpec& spec : specs) {
      options.push_back({spec.names, "", false});
      visited.emplace_back(spec.names.size(), false);
    }
    // args[0] is the program name.
    size_t next = 1;
    while (next < args.size() && ParseOne(args, &next)) {
    }
    // Positional arguments are kept only when no fault stopped the loop, and are everything from
    // where the options ended.
    if (fault.empty()) positional.assign(args.begin() + next, args.end());
  }

  // "Cannot use two forms ..." when one option was given under two names.
  std::string TwoFormsFault() const {
    for (size_t i = 0; i < specs.size(); ++i) {
      size_t first = kNotFound;
      for (size_t j = 0; j < specs[i].names.size(); ++j) {
        if (!visited[i][j]) continue;
        if (first != kNotFound) {
          // Names are paired in declaration order, not the order given: with names {"port", "p"}
          // both used, the text ends "p port".
          return "Cannot use two forms of the same flag: " + specs[i].names[j] + " " +
                 specs[i].names[first];
        }
        first = j;
      }
    }
    return "";
  }

  bool BoolSet(std::string_view name) const {
    auto [option, unused] = Lookup(name);
    return option != kNotFound && options[option].value == "true";
  }

  // The long names of the required options that were not given.
  std::vector<std::string> MissingRequired() const {
    std::vector<std::string> missing;
    for (size_t i = 0; i < specs.size(); ++i) {
      if (!specs[i].required || options[i].set) continue;
      std::string long_name;
      for (const std::string& name : specs[i].names) {
        // The last name longer than one letter is reported; an option with only one-letter names
        // is never reported missing.
        if (name.size() > 1) long_name = name;
      }
      if (!long_name.empty()) missing.push_back(long_name);
    }
    return missing;
  }
};

Error RequiredFlagsError(const std::vector<std::string>& missing) {
  // One name prints as Required flag "port" not set; several are joined with ", " inside a single
  // pair of quotes.
  if (missing.size() == 1) return NewError(Format("Required flag %q not set", missing[0]));
  std::string joined;
  for (const std::string& name : missing) joined += (joined.empty() ? "" : ", ") + name;
  return NewError(Format("Required flags %q not set", joined));
}

}  // namespace

const internal::ParsedOption* Context::Find(std::string_view name) const {
  for (const internal::ParsedOption& option : options_) {
    for (const std::string& n : option.names) {
      if (n == name) return &option;
    }
  }
  return nullptr;
}

std::string Context::String(std::string_view name) const {
  const internal::ParsedOption* option = Find(name);
  return option ? option->value : "";
}

bool Context::IsSet(std::string_view name) const {
  const internal::ParsedOption* option = Find(name);
  return option && option->set;
}

Error App::Run(int argc, const char* const* argv) const {
  return Run(std::vector<std::string>(argv, argv + argc));
}

Error App::Run(const std::vector<std::string>& args) const {
  Parse parse;
  for (const StringFlag& flag : Flags) {
    // The flag's Name comes first, then its aliases; these flags are never bool.
    OptionSpec spec{{flag.Name}, flag.Usage, false, flag.Required};
    spec.names.insert(spec.names.end(), flag.Aliases.begin(), flag.Aliases.end());
    parse.specs.push_back(std::move(spec));
  }
  // Help and version come after the app's flags, so an app flag named "help" or "h" is found first
  // by Lookup and shadows them.
  parse.specs.push_back({{"help", "h"}, "show help", true, false});
  if (!Version.empty()) parse.specs.push_back({{"version", "v"}, "print the version", true, false});
  parse.Run(args);

  std::string help_name = HelpName;
  // An empty argument list falls back to Name.
  if (help_name.empty()) help_name = args.empty() ? Name : BaseName(args[0]);
  internal::HelpInfo info{Name, help_name, Usage, Version, &parse.specs};
  std::ostream& out = *Writer;

  // Checked before the parse fault, so it wins even when parsing also failed.
  if (std::string two_forms = parse.TwoFormsFault(); !two_forms.empty()) {
    out << two_forms << "\n" << internal::AppHelp(info) << std::flush;
    return NewError(two_forms);
  }
  if (!parse.fault.empty()) {
    out << "Incorrect Usage. " << parse.fault << "\n\n" << internal::AppHelp(info) << std::flush;
    return NewError(parse.fault);
  }
  // Help and version come before the required check, so "-h" works without the required flags.
  if (parse.BoolSet("help")) {
    out << internal::AppHelp(info) << std::flush;
    return nullptr;
  }
  if (parse.BoolSet("version")) {
    out << Name << " version " << Version << "\n" << std::flush;
    return nullptr;
  }
  if (std::vector<std::string> missing = parse.MissingRequired(); !missing.empty()) {
    out << internal::AppHelp(info) << std::flush;
    return RequiredFlagsError(missing);
  }
  const std::vector<std::string>& positional = parse.positional;
  // A first positional "help" or "h" is the help command: alone it shows the app help, "help help"
  // shows the help command's own help, and any other topic exits the process with status 3.
  if (!positional.empty() && (positional[0] == "help" || positional[0] == "h")) {
    if (positional.size() == 1) {
      out << internal::AppHelp(info) << std::flush;
    } else if (positional[1] == "help" || positional[1] == "h") {
      out << internal::HelpCommandHelp(info) << std::flush;
    } else {
      // out is flushed before ErrWriter is written, and std::exit never returns to the caller.
      out << std::flush;
      *ErrWriter << "No help topic for '" << positional[1] << "'\n" << std::flush;
      std::exit(3);
    }
    return nullptr;
  }
  // With no Action, faults are still reported but a clean parse returns success.
  if (!Action) return nullptr;
  Context context;
  context.options_ = std::move(parse.options);
  context.args_ = positional;
  return Action(context);
}

}  // namespace platform::cli
