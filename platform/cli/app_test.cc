/*
 * Tests App::Run end to end over one fixture application that has a required text option "conf"
 * with the alias "c" and a version. The fixture sends Writer and ErrWriter to string streams and
 * has the action record what it saw. The table test prefixes each command line with a program path
 * and runs it. It then checks the printed text, the returned error text, the option value the
 * action received and that the error stream stayed empty. Further tests cover positional arguments
 * with an action error, an explicit help name without a version, and the exit of the help command
 * on an unknown topic.
 */
#include "platform/cli/app.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>

namespace platform::cli {
namespace {

// The whole application page. The names column is as wide as its widest entry, "--conf value, -c
// value" (22 characters), plus two blanks. So "--help, -h" (10 characters) is followed by 14
// blanks. The built-in yes/no options come after the text options.
const char kHelp[] =
    "NAME:\n"
    "   pumtra - OstrelPumtra接口\n"
    "\n"
    "USAGE:\n"
    "   pumtra [global options] command [command options] [arguments...]\n"
    "\n"
    "VERSION:\n"
    "   v3.0.11\n"
    "\n"
    "COMMANDS:\n"
    "   help, h  Shows a list of commands or help for one command\n"
    "\n"
    "GLOBAL OPTIONS:\n"
    "   --conf value, -c value  配置文件(.json,.yaml,.toml)\n"
    "   --help, -h              show help (default: false)\n"
    "   --version, -v           print the version (default: false)\n";

class AppTest : public ::testing::Test {
 protected:
  AppTest() {
    app_.Name = "pumtra";
    app_.Usage = "OstrelPumtra接口";
    app_.Version = "v3.0.11";
    app_.Flags = {{.Name = "conf",
                   .Aliases = {"c"},
                   .Usage = "配置文件(.json,.yaml,.toml)",
                   .Required = true}};
    // The action records the option value and the positional arguments, then returns
    // action_error_. That error stays default unless a test sets it, and a default error reads as
    // the empty text in the table.
    app_.Action = [this](const Context& c) {
      started_with_ = c.String("conf");
      args_ = c.Args();
      return action_error_;
    };
    app_.Writer = &out_;
    app_.ErrWriter = &err_;
  }

  // Runs the app over "/opt/bin/pumtra" followed by `args`.
  Error Run(std::vector<std::string> args) {
    // args[0] is not parsed. With HelpName empty, the base name "pumtra" of this path becomes the
    // name in the usage line.
    args.insert(args.begin(), "/opt/bin/pumtra");
    return app_.Run(args);
  }

  App app_;
  std::ostringstream out_, err_;
  Error action_error_;
  // An optional, so "the action never ran" (nullopt) differs from "ran with an empty value". For
  // example, {"-c", ""} must yield "".
  std::optional<std::string> started_with_;
  std::vector<std::string> args_;
};

struct Case {
  std::vector<std::string> args;
  std::string out;                  // expected standard output
  std::string error;                // expected error text, "" for none
  std::optional<std::string> conf;  // value the action saw; nullopt: not started
};

TEST_F(AppTest, OutcomesOfCommandLines) {
  const std::string help = kHelp;
  // Help and version win over the required check, so "-h" alone prints help with no error.
  // "-h=false" switches help off and lets the action run. Repeating one name keeps the last value.
  // Mixing two names of one option is a fault even when the values agree. "help h" prints the help
  // command's own page.
  const Case cases[] = {
      {{}, help, "Required flag \"conf\" not set", std::nullopt},
      {{"-x"},
       "Incorrect Usage. flag provided but not defined: -x\n\n" + help,
       "flag provided but not defined: -x",
       std::nullopt},
      {{"--xy=1", "-c", "a"},
       "Incorrect Usage. flag provided but not defined: -xy\n\n" + help,
       "flag provided but not defined: -xy",
       std::nullopt},
      {{"-c"},
       "Incorrect Usage. flag needs an argument: -c\n\n" + help,
       "flag needs an argument: -c",
       std::nullopt},
      {{"---c", "a"},
       "Incorrect Usage. bad flag syntax: ---c\n\n" + help,
       "bad flag syntax: ---c",
       std::nullopt},
      {{"-=a"},
       "Incorrect Usage. bad flag syntax: -=a\n\n" + help,
       "bad flag syntax: -=a",
       std::nullopt},
      {{"-c", "a", "-h=maybe"},
       "Incorrect Usage. invalid boolean value \"maybe\" for -h: parse error\n\n" + help,
       "invalid boolean value \"maybe\" for -h: parse error",
       std::nullopt},
      {{"-c", "a", "--conf", "b"},
       "Cannot use two forms of the same flag: c conf\n" + help,
       "Cannot use two forms of the same flag: c conf",
       std::nullopt},
      // The two-forms check comes before a later fault.
      {{"-c", "a", "--conf", "b", "-x"},
       "Cannot use two forms of the same flag: c conf\n" + help,
       "Cannot use two forms of the same flag: c conf",
       std::nullopt},
      {{"-h", "--help"},
       "Cannot use two forms of the same flag: h help\n" + help,
       "Cannot use two forms of the same flag: h help",
       std::nullopt},
      {{"-h"}, help, "", std::nullopt},
      {{"--help", "-c", "a"}, help, "", std::nullopt},
      {{"-c", "a", "-help"}, help, "", std::nullopt},
      {{"-h", "-v"}, help, "", std::nullopt},
      {{"-h=false", "-c", "a"}, "", "", "a"},
      {{"-v"}, "pumtra version v3.0.11\n", "", std::nullopt},
      {{"--version=true", "-c", "a"}, "pumtra version v3.0.11\n", "", std::nullopt},
      {{"-c", "a", "help"}, help, "", std::nullopt},
      {{"-c", "a", "h"}, help, "", std::nullopt},
      {{"-c", "a", "help", "h"},
       "NAME:\n"
       "   pumtra help - Shows a list of commands or help for one command\n"
       "\n"
       "USAGE:\n"
       "   pumtra help [command]\n"
       "\n"
       "OPTIONS:\n"
       "   --help, -h  show help (default: false)\n",
       "",
       std::nullopt},
      // A positional argument ends the options.
      {{"run", "-c", "a"}, help, "Required flag \"conf\" not set", std::nullopt},
      {{"help", "-c", "a"}, help, "Required flag \"conf\" not set", std::nullopt},
      // The service starts, under each form of the option.
      {{"-c", "a.json"}, "", "", "a.json"},
      {{"--conf", "a.json"}, "", "", "a.json"},
      {{"-conf", "a.json"}, "", "", "a.json"},
      {{"-c=a.json"}, "", "", "a.json"},
      {{"--conf=a=b.json"}, "", "", "a=b.json"},
      {{"-conf=a.json"}, "", "", "a.json"},
      {{"-c", "first", "-c", "second"}, "", "", "second"},
      {{"-c", ""}, "", "", ""},
      {{"-c", "-x"}, "", "", "-x"},
      {{"-c", "a", "serve", "-x"}, "", "", "a"},
      {{"-c", "a", "--", "help"}, help, "", std::nullopt},
      {{"-c", "a", "--", "-x"}, "", "", "a"},
      {{"-", "-c", "a"}, help, "Required flag \"conf\" not set", std::nullopt},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += "[" + a + "]";
    // Brackets make an empty argument visible in a failure trace as "[]".
    SCOPED_TRACE(line);
    // Only out_ and started_with_ are reset between cases. err_ keeps its content, so a stray
    // write to it fails the check below for that case and for every later one.
    out_.str("");
    // The action sets started_with_ only when it runs, so a stale value from the previous case
    // would hide a case where the action never ran.
    started_with_.reset();
    Error err = Run(c.args);
    EXPECT_EQ(out_.str(), c.out);
    EXPECT_EQ(ErrorText(err), c.error);
    EXPECT_EQ(started_with_, c.conf);
    EXPECT_EQ(err_.str(), "");
  }
}

// The action sees only the arguments after the options, and Run returns the action's error
// unchanged.
TEST_F(AppTest, ActionSeesPositionalArgumentsAndReturnsItsError) {
  action_error_ = NewError("start failed");
  Error err = Run({"-c", "x", "serve", "now"});
  EXPECT_EQ(ErrorText(err), "start failed");
  EXPECT_EQ(args_, (std::vector<std::string>{"serve", "now"}));
}

// With Version empty, no version option exists, so "-v" is an unknown option. The page loses its
// VERSION section, and the names column is still aligned across the two remaining options.
TEST_F(AppTest, ExplicitHelpNameAndNoVersion) {
  app_.HelpName = "tool";
  app_.Version = "";
  Error err = Run({"-v"});
  EXPECT_EQ(ErrorText(err), "flag provided but not defined: -v");
  const std::string out = out_.str();
  EXPECT_NE(out.find("USAGE:\n   tool [global options]"), std::string::npos) << out;
  EXPECT_EQ(out.find("VERSION:"), std::string::npos) << out;
  EXPECT_NE(out.find("   --conf value, -c value  配置文件(.json,.yaml,.toml)\n"
                     "   --help, -h              show help (default: false)\n"),
            std::string::npos)
      << out;
}

TEST_F(AppTest, HelpTopicThatNamesNoCommandExitsWithStatusThree) {
  // EXPECT_EXIT matches its pattern against the child process's standard error, so the message
  // must go to std::cerr, not to the string stream.
  app_.ErrWriter = &std::cerr;
  EXPECT_EXIT(Run({"-c", "a", "help", "nosuch"}), ::testing::ExitedWithCode(3),
              "^No help topic for 'nosuch'\n$");
}

}  // namespace
}  // namespace platform::cli
