// A command-line parser for a single-action program: an application with a
// name, usage and version, text options with aliases and a required mark, and
// the built-in "help"/"h" and "version"/"v" yes/no options and "help" command.
// Options follow the Go flag syntax: one or two leading dashes, values after
// "=" or in the next argument, "--" ending the options, the last of repeated
// values winning. Usage faults are written with the help text and returned.
//
//   platform::cli::App app;
//   app.Name = "tool";
//   app.Flags = {{.Name = "conf", .Aliases = {"c"}, .Usage = "file", .Required = true}};
//   app.Action = [](const platform::cli::Context& c) { return Start(c.String("conf")); };
//   platform::Error err = app.Run(argc, argv);
//
// An App is a description; Run keeps its parse state to itself, so one App may
// be run from several threads as long as its Writer and ErrWriter allow it.
#pragma once

#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.h"

namespace platform::cli {

namespace internal {
// One option's state after parsing.
struct ParsedOption {
  std::vector<std::string> names;
  std::string value;
  bool set = false;
};
}  // namespace internal

// A text option, known by Name and by each of its Aliases.
struct StringFlag {
  std::string Name;
  std::vector<std::string> Aliases;
  std::string Usage;
  bool Required = false;
};

// What the action sees of one parsed command line.
class Context {
 public:
  // The value of the text option known by `name`, or the empty text when the
  // option was not given.
  std::string String(std::string_view name) const;
  // Whether the option known by `name` was given under any of its names.
  bool IsSet(std::string_view name) const;
  // The positional arguments after the options.
  const std::vector<std::string>& Args() const { return args_; }

 private:
  friend struct App;
  const internal::ParsedOption* Find(std::string_view name) const;

  std::vector<internal::ParsedOption> options_;
  std::vector<std::string> args_;
};

using ActionFunc = std::function<Error(const Context&)>;

struct App {
  std::string Name;
  // The program name in the usage line; empty means the base name of the
  // first argument.
  std::string HelpName;
  std::string Usage;
  // Empty means no version option and no VERSION section.
  std::string Version;
  std::vector<StringFlag> Flags;
  ActionFunc Action;
  // Help text, version line and usage faults go to Writer; the unknown help
  // topic message goes to ErrWriter.
  std::ostream* Writer = &std::cout;
  std::ostream* ErrWriter = &std::cerr;

  // Parses `args` (args[0] is the program and is not parsed) and then prints
  // the help text or the version line, reports a usage fault, or runs Action.
  // Returns the usage fault or the action's error; a help command given an
  // unknown topic ends the process with status 3.
  Error Run(const std::vector<std::string>& args) const;
  Error Run(int argc, const char* const* argv) const;
};

}  // namespace platform::cli
