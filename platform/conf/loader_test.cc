/*
 * Tests Loader against a fresh temporary directory for each test. They cover path splitting,
 * directory resolution, the search order, error texts, environment overrides and key lower-casing.
 * NewLoader builds a Loader that sees only the variables in env_, so each case controls its
 * overrides. Load runs AddFile, ReadInConfig and Unmarshal in that order and stops at the first
 * error. Tests that build a Loader with the default constructor read the process environment
 * instead, so they set variables with setenv.
 */
#include "platform/conf/loader.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/conf/path.h"

namespace platform::conf {
namespace {

namespace fs = std::filesystem;

// The field names are mixed case, while the file's keys are lower-cased; decoding matches them
// without regard to case.
struct Listener {
  std::string Host;
  int64_t Port = 0;
};
BOOST_DESCRIBE_STRUCT(Listener, (), (Host, Port))

struct Logging {
  int64_t Level = 0;
};
BOOST_DESCRIBE_STRUCT(Logging, (), (Level))

struct Settings {
  std::string RunMode;
  Listener HTTP;
  Logging Log;
  // The optional stays empty when the file has no such key, because the environment alone cannot
  // create one.
  std::optional<std::vector<std::string>> Origins;
};
BOOST_DESCRIBE_STRUCT(Settings, (), (RunMode, HTTP, Log, Origins))

class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/conf_loader_XXXXXX";
    // mkdtemp replaces the X's in the writable array with a unique name and creates the directory.
    root_ = mkdtemp(pattern);
    fs::create_directories(root_ + "/conf");
  }
  void TearDown() override { fs::remove_all(root_); }

  void Write(const std::string& relative, const std::string& text) {
    fs::create_directories(fs::path(root_ + "/" + relative).parent_path());
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before any Load.
    std::ofstream(root_ + "/" + relative) << text;
  }

  // A loader that sees only the variables of `env_`.
  Loader NewLoader() {
    // The lambda captures this and reads env_ at each lookup, so a loader sees later changes to
    // env_ and must not outlive the fixture.
    return Loader([this](const std::string& name) -> std::optional<std::string> {
      auto it = env_.find(name);
      if (it == env_.end()) return std::nullopt;
      return it->second;
    });
  }

  std::string In(const std::string& relative) const { return root_ + "/" + relative; }

  // Loads `path` into `out`.
  Error Load(const std::string& path, Settings* out, Loader* used = nullptr) {
    Loader loader = NewLoader();
    Error err = loader.AddFile(path);
    if (!err) err = loader.ReadInConfig();
    if (!err) err = loader.Unmarshal(out);
    // The loader is copied out even on error, so a test can inspect file() and Settings().
    if (used != nullptr) *used = loader;
    return err;
  }

  std::string root_;
  std::map<std::string, std::string> env_;
};

TEST_F(LoaderTest, PathsGiveSearchNameTypeAndDirectory) {
  struct Case {
    std::string path;
    std::string name, type;
    std::vector<std::string> directories;
  };
  // Traces: ".yaml" has its dot at 0 and keeps "config"; "app." keeps type "env"; a backslash is
  // no separator, so "conf\\app.yaml" has no directory; "/etc//svc/./x/../app.json" cleans to
  // "/etc/svc".
  const Case cases[] = {
      {"/etc/svc/app.yaml", "app", "yaml", {"/etc/svc"}},
      {"/etc/svc/.yaml", "config", "yaml", {"/etc/svc"}},
      {"/etc/svc/app.", "app", "env", {"/etc/svc"}},
      {"/etc/svc/app.tar.yaml", "app.tar", "yaml", {"/etc/svc"}},
      {"app.yaml", "app", "yaml", {}},
      {"conf\\app.yaml", "conf\\app", "yaml", {}},
      {"/etc//svc/./x/../app.json", "app", "json", {"/etc/svc"}},
      {"/app.json", "app", "json", {"/"}},
  };
  for (const Case& c : cases) {
    Loader loader;
    ASSERT_EQ(loader.AddFile(c.path), nullptr) << c.path;
    EXPECT_EQ(loader.name(), c.name) << c.path;
    EXPECT_EQ(loader.type(), c.type) << c.path;
    EXPECT_EQ(loader.directories(), c.directories) << c.path;
  }
}

TEST_F(LoaderTest, FileNameWithoutDotIsRefused) {
  // "" and "conf/" have empty file names, and in "/etc/svc.d/app" the dot lies in the directory,
  // not the file name.
  for (std::string path : {"conf/app", "", "conf/", "/etc/svc.d/app"}) {
    Loader loader;
    Error err = loader.AddFile(path);
    ASSERT_NE(err, nullptr) << path;
    EXPECT_NE(err->Text().find("\"" + path + "\""), std::string::npos) << err->Text();
    EXPECT_NE(err->Text().find("no type extension"), std::string::npos) << err->Text();
    // The refusal leaves the defaults untouched.
    EXPECT_EQ(loader.name(), "config");
    EXPECT_TRUE(loader.directories().empty());
  }
}

TEST_F(LoaderTest, DirectoriesAreExpandedMadeAbsoluteAndKeptOnce) {
  // HOME is saved and restored because the default Loader and ResolveSearchDirectory read the
  // process environment.
  const char* home = std::getenv("HOME");
  std::string saved_home = home == nullptr ? "" : home;
  setenv("HOME", "/home/op", 1);
  setenv("CONF_LOADER_TEST_DIR", "/srv/conf", 1);
  Loader loader;
  ASSERT_EQ(loader.AddFile("$HOME/app.yaml"), nullptr);
  ASSERT_EQ(loader.AddFile("$HOME/.svc/app.yaml"), nullptr);
  ASSERT_EQ(loader.AddFile("${CONF_LOADER_TEST_DIR}/app.yaml"), nullptr);
  // "/srv/conf/../conf" cleans to "/srv/conf", which is already present, so six calls give five
  // directories.
  ASSERT_EQ(loader.AddFile("$CONF_LOADER_TEST_DIR/../conf/app.yaml"), nullptr);
  // The unset variable expands to empty, so the directory becomes "/x".
  ASSERT_EQ(loader.AddFile("$CONF_LOADER_TEST_UNSET/x/app.yaml"), nullptr);
  // A relative directory is resolved against the working directory at the time of the call.
  ASSERT_EQ(loader.AddFile("rel/dir/app.yaml"), nullptr);
  setenv("HOME", saved_home.c_str(), 1);
  unsetenv("CONF_LOADER_TEST_DIR");
  EXPECT_EQ(loader.directories(),
            (std::vector<std::string>{"/home/op", "/home/op/.svc", "/srv/conf", "/x",
                                      AbsolutePath("rel/dir")}));
  EXPECT_EQ(AbsolutePath("rel/dir"), CleanPath(fs::current_path().string() + "/rel/dir"));
}

TEST_F(LoaderTest, SearchTakesTheFirstCandidateAndParsesAsTheGivenType) {
  // app.json comes first in the search order and is read as YAML, which
  // accepts this JSON text too.
  Write("conf/app.json", R"({"RunMode": "from-json"})");
  Write("conf/app.yaml", "RunMode: from-yaml\n");
  Settings s;
  Loader used;
  ASSERT_EQ(Load(In("conf/app.yaml"), &s, &used), nullptr);
  EXPECT_EQ(s.RunMode, "from-json");
  // The reported file is app.json even though the configured type is yaml.
  EXPECT_EQ(used.file(), root_ + "/conf/app.json");

  // Read as TOML, the same JSON file fails to parse.
  Error err = Load(In("conf/app.toml"), &s);
  ASSERT_NE(err, nullptr);
  // rfind with position 0 checks only for a prefix of the error text.
  EXPECT_EQ(err->Text().rfind("While parsing config: toml: line 1", 0), 0u) << err->Text();
}

TEST_F(LoaderTest, SearchSkipsDirectoriesAndEndsWithTheBareName) {
  // The directory named app.json is skipped, and no other extension exists, so the bare "conf/app"
  // is found. Its type stays "env" from "app.", so "RUNMODE=bare" is parsed as env text.
  fs::create_directories(root_ + "/conf/app.json");
  Write("conf/app", "RUNMODE=bare\n");
  Settings s;
  ASSERT_EQ(Load(In("conf/app."), &s), nullptr);
  EXPECT_EQ(s.RunMode, "bare");
}

TEST_F(LoaderTest, DefaultSearchNameIsConfig) {
  // The path ".yaml" gives no name, so "config" is searched; config.json is found and read as
  // YAML.
  Write("conf/config.json", "RunMode: yaml-text\n");
  Settings s;
  ASSERT_EQ(Load(In("conf/.yaml"), &s), nullptr);
  EXPECT_EQ(s.RunMode, "yaml-text");
}

TEST_F(LoaderTest, NotFoundNamesSearchNameAndDirectories) {
  Settings s;
  // A path without a directory adds none, hence "[]"; %q escapes the backslash as "conf\\app".
  EXPECT_EQ(ErrorText(Load("app.yaml", &s)), R"(Config File "app" Not Found in "[]")");
  EXPECT_EQ(ErrorText(Load("conf\\app.yaml", &s)), R"(Config File "conf\\app" Not Found in "[]")");
  EXPECT_EQ(ErrorText(Load(In("conf/missing.yaml"), &s)),
            "Config File \"missing\" Not Found in \"[" + root_ + "/conf]\"");

  Loader loader = NewLoader();
  // The second AddFile replaces the name with "b" but adds a second directory; the directories are
  // listed in order, separated by a space.
  ASSERT_EQ(loader.AddFile(root_ + "/conf/a.yaml"), nullptr);
  ASSERT_EQ(loader.AddFile(root_ + "/b.yaml"), nullptr);
  EXPECT_EQ(ErrorText(loader.ReadInConfig()),
            "Config File \"b\" Not Found in \"[" + root_ + "/conf " + root_ + "]\"");
}

TEST_F(LoaderTest, TypeIsCheckedOnlyAfterAFileIsFound) {
  Settings s;
  // No file exists yet, so "not found" wins over the type. Once app.yaml exists, the search finds
  // it, and the type "YAML" is then refused.
  EXPECT_EQ(ErrorText(Load(In("conf/app.YAML"), &s)),
            "Config File \"app\" Not Found in \"[" + root_ + "/conf]\"");
  Write("conf/app.yaml", "RunMode: x\n");
  EXPECT_EQ(ErrorText(Load(In("conf/app.YAML"), &s)), R"(Unsupported Config Type "YAML")");
}

TEST_F(LoaderTest, UnreadableFileGivesTheSystemError) {
  // A socket is found (it is no directory) but cannot be opened as a file.
  const std::string path = In("conf/app.yaml");
  // Binding a Unix socket creates a socket file at the path. stat accepts it as a non-directory,
  // but fopen then fails with the system's "no such device or address".
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for the terminating zero that the value-initialized address already
  // holds.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  path.copy(address.sun_path, path.size());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  Settings s;
  EXPECT_EQ(ErrorText(Load(path, &s)), "open " + path + ": no such device or address");
  close(fd);
}

TEST_F(LoaderTest, EnvironmentOverridesKeysThatTheFileHolds) {
  Write("conf/app.yaml", "HTTP:\n  Host: file-host\n  Port: 8080\nLog:\n  Level: 4\n");
  struct Case {
    std::string title;
    std::map<std::string, std::string> env;
    Listener want_http;
    int64_t want_level;
  };
  // "0x10" decodes to 16, so text from a variable accepts a base prefix. A non-empty HTTP variable
  // leaves Host and Port at zero, yet HTTP.PORT still applies through it.
  const Case cases[] = {
      {"no variables", {}, {"file-host", 8080}, 4},
      {"key variable replaces the file's value", {{"HTTP.PORT", "9090"}}, {"file-host", 9090}, 4},
      {"empty variable counts as unset", {{"HTTP.PORT", ""}}, {"file-host", 8080}, 4},
      {"names are upper case only",
       {{"http.port", "9090"}, {"Http.Port", "9091"}},
       {"file-host", 8080},
       4},
      {"section variable hides its keys", {{"HTTP", "x"}}, {"", 0}, 4},
      {"key variable shows through a section variable",
       {{"HTTP", "x"}, {"HTTP.PORT", "9090"}},
       {"", 9090},
       4},
      {"empty section variable hides nothing", {{"HTTP", ""}}, {"file-host", 8080}, 4},
      {"variable value is decoded as text", {{"LOG.LEVEL", "0x10"}}, {"file-host", 8080}, 16},
  };
  for (const Case& c : cases) {
    // Each case replaces env_ before Load builds its loader.
    env_ = c.env;
    Settings s;
    ASSERT_EQ(Load(In("conf/app.yaml"), &s), nullptr) << c.title;
    EXPECT_EQ(s.HTTP.Host, c.want_http.Host) << c.title;
    EXPECT_EQ(s.HTTP.Port, c.want_http.Port) << c.title;
    EXPECT_EQ(s.Log.Level, c.want_level) << c.title;
  }
}

TEST_F(LoaderTest, EnvironmentCannotSetKeysTheFileLacks) {
  Write("conf/app.yaml", "HTTP:\n  Host: file-host\n");
  // Each variable names a key absent from the file, so all of them are ignored.
  env_ = {{"HTTP.PORT", "9090"}, {"RUNMODE", "debug"}, {"ORIGINS", "a,b"}};
  Settings s;
  ASSERT_EQ(Load(In("conf/app.yaml"), &s), nullptr);
  EXPECT_EQ(s.HTTP.Port, 0);
  EXPECT_EQ(s.RunMode, "");
  EXPECT_FALSE(s.Origins.has_value());
}

TEST_F(LoaderTest, EnvironmentReachesNullKeysAndListsAndFailsLikeTheFile) {
  // "RunMode:" holds a null that the environment may fill, and "a,b" becomes a two-item list where
  // the file holds a list.
  Write("conf/app.yaml", "RunMode:\nOrigins: [x]\nLog:\n  Level: 4\n");
  env_ = {{"RUNMODE", "release"}, {"ORIGINS", "a,b"}};
  Settings s;
  ASSERT_EQ(Load(In("conf/app.yaml"), &s), nullptr);
  EXPECT_EQ(s.RunMode, "release");
  EXPECT_EQ(s.Origins, (std::vector<std::string>{"a", "b"}));

  env_ = {{"LOG.LEVEL", "info"}};
  // A value the decoder cannot convert fails the same way it would coming from the file, naming
  // the field path 'Log.Level'.
  EXPECT_EQ(ErrorText(Load(In("conf/app.yaml"), &s)),
            "1 error(s) decoding:\n\n* cannot parse 'Log.Level' as int: strconv.ParseInt: "
            "parsing \"info\": invalid syntax");
}

TEST_F(LoaderTest, KeysOfEveryLevelAreLowerCased) {
  // Both "HTTP" and "http" lower-case to "http". The later mapping replaces the earlier one, so
  // PORT is gone.
  Write("conf/app.json", R"({"HTTP": {"PORT": 1}, "http": {"Host": "h"}})");
  Loader used;
  Settings s;
  ASSERT_EQ(Load(In("conf/app.json"), &s, &used), nullptr);
  Node want = Node::Map();
  want.SetPath("http.host", Node::String("h"));
  EXPECT_EQ(used.Settings(), want);  // the later of two equal keys wins
}

}  // namespace
}  // namespace platform::conf
