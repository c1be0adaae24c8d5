/*
 * Tests loading and printing the configuration record. Most tests use a loader whose environment
 * lookup always answers nothing, so only file contents count. MustLoad runs once per process and
 * ends the process on failure, so its tests run inside death-test child processes. Exit status 1
 * means a loading failure, 2 means a failed check, and 3 means a failed chdir.
 */
#include "internal/app/config/config.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/conf/formats.h"
#include "platform/conf/loader.h"
#include "platform/json/codec.h"

namespace app::config {
namespace {

namespace fs = std::filesystem;

// Paths are resolved against PUMTRA_SOURCE_DIR, or against the working directory when the variable
// is unset.
std::string TestData(const std::string& relative) {
  const char* source = std::getenv("PUMTRA_SOURCE_DIR");
  return std::string(source == nullptr ? "." : source) + "/internal/app/config/testdata/" +
         relative;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Follows MustLoad's three steps in the same order but returns the first error instead of ending
// the process; later steps are skipped after an error.
platform::Error LoadInto(const std::string& path, Config* out) {
  platform::conf::Loader loader([](const std::string&) { return std::nullopt; });
  platform::Error err = loader.AddFile(path);
  if (!err) err = loader.ReadInConfig();
  if (!err) err = loader.Unmarshal(out);
  return err;
}

// Whole records are compared through their JSON text, so any field a sample sets beyond `want`
// shows up as a difference.
std::string CompactJSON(const Config& config) {
  std::string text;
  EXPECT_EQ(platform::json::Marshal(config, &text), nullptr);
  return text;
}

TEST(ConfigTest, EveryTypeLoadsTheSameRecord) {
  Config want;
  want.HTTP.Host = "0.0.0.0";
  want.HTTP.Port = 8080;
  want.HTTP.ShutdownTimeout = 30;
  want.CORS.Enable = true;
  want.CORS.AllowOrigins = {{"http://a.example", "https://b.example"}};
  want.GZIP.Enable = true;
  want.GZIP.ExcludedExtentions = {{".png", ".gz"}};
  // An empty list is distinct from an absent key here: the samples give ExcludedPaths as an empty
  // list, while unset optional lists encode differently.
  want.GZIP.ExcludedPaths = std::vector<std::string>{};
  want.Log.Level = 4;
  want.Log.Format = "json";
  want.Log.Output = "stdout";
  want.Log.RotationCount = 7;
  want.Log.Hook = "gorm";
  // The braces follow Oracle's member order, so the two numbers are MaxOpenConns 10 and
  // MaxIdleConns 0, and Driver comes last.
  want.Oracle = {"db.example", 1521, "scott", "tiger", "ORCL", 10, 0, "oracle"};
  want.Mongo.HeartbeatInterval = 15;
  want.API.Timeout = 5;

  for (std::string_view type : platform::conf::kSupportedTypes) {
    // For the type "yaml" this is formats/sample_yaml.yaml; every supported type needs its own
    // sample.
    std::string path = TestData("formats/sample_" + std::string(type) + "." + std::string(type));
    Config got;
    ASSERT_EQ(LoadInto(path, &got), nullptr) << path;
    EXPECT_EQ(CompactJSON(got), CompactJSON(want)) << path;
  }
}

TEST(ConfigTest, ExampleConfigurationRunsOnTheEmbeddedDatabase) {
  const char* source = std::getenv("PUMTRA_SOURCE_DIR");
  Config got;
  ASSERT_EQ(LoadInto(std::string(source == nullptr ? "." : source) + "/config/config.yaml", &got),
            nullptr);
  EXPECT_EQ(got.RunMode, "release");
  EXPECT_TRUE(got.Swagger);
  EXPECT_EQ(got.HTTP.Port, 8080);
  EXPECT_EQ(got.Log.Level, 4);
  EXPECT_EQ(got.Log.Output, "stdout");
  EXPECT_EQ(got.Oracle.Driver, "sqlite3");
  EXPECT_EQ(got.Oracle.Database, "var/pumtra.db");
}

// Only keys present in the file can be overridden, so the example lists the
// ones an operator sets from the environment.
TEST(ConfigTest, ExampleConfigurationTakesTlsAndPoolFromTheEnvironment) {
  const char* source = std::getenv("PUMTRA_SOURCE_DIR");
  // Names are the upper-cased, dot-joined paths of the lower-cased file keys.
  const std::map<std::string, std::string> env = {{"HTTP.CERTFILE", "/etc/pumtra/cert.pem"},
                                                  {"HTTP.KEYFILE", "/etc/pumtra/key.pem"},
                                                  {"ORACLE.MAXOPENCONNS", "8"},
                                                  {"ORACLE.MAXIDLECONNS", "8"},
                                                  {"ORACLE.DRIVER", "postgres"},
                                                  {"ORACLE.HOST", "db.test"}};
  // Names not in the map answer nullopt, so every other key keeps its value from the file.
  platform::conf::Loader loader([&env](const std::string& name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  });
  Config got;
  platform::Error err =
      loader.AddFile(std::string(source == nullptr ? "." : source) + "/config/config.yaml");
  if (!err) err = loader.ReadInConfig();
  if (!err) err = loader.Unmarshal(&got);
  ASSERT_EQ(err, nullptr);
  EXPECT_EQ(got.HTTP.CertFile, "/etc/pumtra/cert.pem");
  EXPECT_EQ(got.HTTP.KeyFile, "/etc/pumtra/key.pem");
  EXPECT_EQ(got.Oracle.MaxOpenConns, 8);
  EXPECT_EQ(got.Oracle.MaxIdleConns, 8);
  EXPECT_EQ(got.Oracle.Driver, "postgres");
  EXPECT_EQ(got.Oracle.Host, "db.test");
}

// After lower-casing, keys must spell the field name exactly. The correctly spelled
// "ExcludedExtensions" therefore fills nothing, and the field stays nullopt. The unknown key also
// leaves other fields, such as MaxLoggerLength, at zero.
TEST(ConfigTest, FieldNamesAreKeysLetterForLetter) {
  struct Case {
    std::string yaml;
    std::optional<std::vector<std::string>> want;
  };
  const Case cases[] = {
      {"GZIP:\n  ExcludedExtensions: [.png]\n", std::nullopt},
      {"gzip:\n  excludedextentions: [.png]\n", std::vector<std::string>{".png"}},
  };
  for (const Case& c : cases) {
    // mkdtemp replaces the X's with a fresh name; each case removes its directory at the end.
    char dir[] = "/tmp/app_config_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::ofstream(std::string(dir) + "/app.yaml") << c.yaml;
    Config got;
    ASSERT_EQ(LoadInto(std::string(dir) + "/app.yaml", &got), nullptr);
    EXPECT_EQ(got.GZIP.ExcludedExtentions, c.want) << c.yaml;
    EXPECT_EQ(got.HTTP.MaxLoggerLength, 0);
    fs::remove_all(dir);
  }
}

TEST(ConfigTest, PrintedDocumentMasksPasswords) {
  Config config;
  ASSERT_EQ(LoadInto(TestData("printed.yaml"), &config), nullptr);
  testing::internal::CaptureStdout();
  PrintWithJSON(config);
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed, ReadFile(TestData("printed_expected.txt")));
  EXPECT_EQ(config.Oracle.Password, "tiger");  // the record itself keeps the password

  // With PrintConfig off, nothing at all is written, not even a newline.
  config.PrintConfig = false;
  testing::internal::CaptureStdout();
  PrintWithJSON(config);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(ConfigTest, IsDebugModeOnlyForDebug) {
  Config config;
  // The match is exact: case and a trailing space both make it fail.
  for (const char* mode : {"", "Debug", "release", "debug "}) {
    config.RunMode = mode;
    EXPECT_FALSE(config.IsDebugMode()) << mode;
  }
  config.RunMode = "debug";
  EXPECT_TRUE(config.IsDebugMode());
}

// MustLoad in a child process: loads, then exits 0 when `check` holds.
void LoadAndCheck(const std::vector<std::string>& paths, bool (*check)(const Config&)) {
  MustLoad(paths);
  std::exit(check(C()) ? 0 : 2);
}

// Every fatal line begins with a date, a time and a space; each case gives only the text after
// them.
constexpr char kTimestamp[] = "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";

TEST(MustLoadDeathTest, FailuresEndTheProcessWithStatusOne) {
  struct Case {
    std::string path;
    std::string line;  // regular expression after the time stamp
  };
  const std::string formats = TestData("formats");
  // The double space after each colon comes from the "%s %s" format joining a message that already
  // ends in a space. A bare name reports an empty search list. A backslash is not a separator, so
  // "conf\app" is the searched name. An upper-case extension is an unknown type. Paths without an
  // extension, the empty path and a directory path all fail before any search.
  const Case cases[] = {
      {"app.yaml", R"(Fatal error config file:  Config File "app" Not Found in "\[\]")"},
      {"conf\\app.yaml",
       R"(Fatal error config file:  Config File "conf\\\\app" Not Found in "\[\]")"},
      {formats + "/missing.yaml",
       "Fatal error config file:  Config File \"missing\" Not Found in \"\\[" + formats + "\\]\""},
      {formats + "/sample_yaml.YAML",
       R"(Fatal error config file:  Unsupported Config Type "YAML")"},
      {TestData("broken/broken.yaml"),
       R"(Fatal error config file:  While parsing config: yaml: line [0-9]+: .+)"},
      {formats + "/sample_yaml", "Fatal error config file:  config file \"" + formats +
                                     "/sample_yaml\": the file name has no type extension"},
      {"", R"(Fatal error config file:  config file "": the file name has no type extension)"},
      {formats + "/", "Fatal error config file:  config file \"" + formats +
                          "/\": the file name has no type extension"},
      {TestData("broken/level.yaml"),
       "unable to decode into struct:  1 error\\(s\\) decoding:\n\n\\* cannot parse 'Log.Level' "
       "as int: strconv.ParseInt: parsing \"info\": invalid syntax"},
  };
  for (const Case& c : cases) {
    // The pattern ends with "\n$", so the fatal line must be the last output of the child.
    EXPECT_EXIT(LoadAndCheck({c.path}, [](const Config&) { return true; }),
                testing::ExitedWithCode(1), std::string(kTimestamp) + c.line + "\n$")
        << c.path;
  }
}

TEST(MustLoadDeathTest, UnreadableFileEndsTheProcess) {
  char dir[] = "/tmp/app_config_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/app.yaml";
  // A Unix socket bound at the path makes the file exist but fail to open as a file, so open
  // reports "no such device or address".
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // address{} is zero-filled, so the copied path stays terminated without copying a terminator.
  path.copy(address.sun_path, path.size());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EXIT(LoadAndCheck({path}, [](const Config&) { return true; }), testing::ExitedWithCode(1),
              std::string(kTimestamp) + "Fatal error config file:  open " + path +
                  ": no such device or address\n$");
  close(fd);
  fs::remove_all(dir);
}

// chdir makes the relative names resolve under testdata. Whichever of the two racing calls runs
// first, both samples give the same values, and the later call with another file changes nothing.
TEST(MustLoadDeathTest, LoadsOnceFromARelativePath) {
  EXPECT_EXIT(
      {
        if (chdir(TestData("").c_str()) != 0) std::exit(3);
        std::thread racer([] { MustLoad({"formats/sample_toml.toml"}); });
        MustLoad({"formats/sample_yaml.yaml"});
        racer.join();
        MustLoad({"printed.yaml"});  // later calls change nothing
        std::exit(C().HTTP.Port == 8080 && C().Oracle.Password == "tiger" ? 0 : 2);
      },
      testing::ExitedWithCode(0), "");
}

// HTTP.PORT replaces one value, and the host from the file stays. LOG given as a text replaces the
// whole log section, so its level and format are left zero and empty. A comma-separated text fills
// the list with two origins.
TEST(MustLoadDeathTest, EnvironmentOverridesTheFile) {
  EXPECT_EXIT(
      {
        setenv("HTTP.PORT", "9090", 1);
        setenv("LOG", "hidden", 1);
        setenv("CORS.ALLOWORIGINS", "http://x,http://y", 1);
        LoadAndCheck({TestData("formats/sample_yaml.yaml")}, [](const Config& c) {
          return c.HTTP.Port == 9090 && c.HTTP.Host == "0.0.0.0" && c.Log.Level == 0 &&
                 c.Log.Format.empty() &&
                 c.CORS.AllowOrigins == std::vector<std::string>{"http://x", "http://y"};
        });
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace app::config
