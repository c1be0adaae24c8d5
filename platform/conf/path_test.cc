/*
 * Table tests that fix the lexical path cleaning of CleanPath and the shell-style variable
 * expansion of ExpandEnv; on failure each check prints its input.
 */
#include "platform/conf/path.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace platform::conf {
namespace {

TEST(PathTest, CleanPathRemovesRedundantElements) {
  // ".." above the root of an absolute path is dropped, while leading ".." in a relative path is
  // kept.
  const std::pair<std::string, std::string> cases[] = {
      {"", "."},
      {"/", "/"},
      {"a//b/", "a/b"},
      {"/a/./b/../c", "/a/c"},
      {"/../a", "/a"},
      {"../../a", "../../a"},
      {"a/../..", ".."},
      {"./", "."},
      {"/a/b/../../..", "/"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(CleanPath(in), want) << in;
}

TEST(PathTest, ExpandEnvFollowsShellRules) {
  setenv("CONF_PATH_TEST", "/v", 1);
  unsetenv("CONF_PATH_TEST_UNSET");
  // Unset variables expand to nothing and a "$" with no name stays literal, but an empty or
  // unclosed brace reference is removed.
  const std::pair<std::string, std::string> cases[] = {
      {"$CONF_PATH_TEST/x", "/v/x"},
      {"${CONF_PATH_TEST}x", "/vx"},
      {"$CONF_PATH_TEST_UNSET/x", "/x"},
      {"a$", "a$"},
      {"a$/b", "a$/b"},
      {"a${}b", "ab"},
      {"a${b", "ab"},
      {"no refs", "no refs"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(ExpandEnv(in), want) << in;
  // Removed again so that later tests see the process environment unchanged.
  unsetenv("CONF_PATH_TEST");
}

}  // namespace
}  // namespace platform::conf
