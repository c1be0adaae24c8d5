// InitOracle with the "postgres" driver against the server named by the
// PUMTRA_PG_* variables (skipped when PUMTRA_PG_URL is unset).
#include <gtest/gtest.h>

#include <cstdlib>

#include "internal/app/oracle.h"

namespace app {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

TEST(InitOraclePostgresTest, ConnectsFromTheSectionFields) {
  if (Env("PUMTRA_PG_URL").empty()) GTEST_SKIP() << "PUMTRA_PG_URL is not set";
  config::Oracle o;
  o.Driver = "postgres";
  o.Host = Env("PUMTRA_PG_HOST");
  o.Port = std::atoll(Env("PUMTRA_PG_PORT").c_str());
  o.Username = Env("PUMTRA_PG_USER");
  o.Password = "it's a \\ secret";  // quoted for libpq; the test server trusts every user
  o.Database = Env("PUMTRA_PG_DB");
  std::shared_ptr<platform::orm::Engine> engine;
  std::function<void()> close;
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(InitOracleFrom(o, &engine, &close), nullptr);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("PING DATABASE postgres"),
            std::string::npos);
  close();

  o.Database = "no_such_database";
  ::testing::internal::CaptureStdout();
  platform::Error err = InitOracleFrom(o, &engine, &close);
  ::testing::internal::GetCapturedStdout();
  EXPECT_NE(platform::ErrorText(err).find("no_such_database"), std::string::npos)
      << platform::ErrorText(err);
}

}  // namespace
}  // namespace app
