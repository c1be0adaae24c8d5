// The API description UI as an operator sees it: a real browser opens
// index.html from the running service and renders the card operations.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tests/harness/http_client.h"
#include "tests/harness/service_process.h"

namespace tests {
namespace {

TEST(SwaggerUi, BrowserRendersTheCardOperations) {
  ServiceOptions options;
  options.extra_yaml = "Swagger: true\nGZIP:\n  Enable: true\n";
  ServiceProcess service = ServiceProcess::Start(options);

  HttpClient client;
  HttpResponse page = client.Get(service.url("/pumtra/swagger/index.html"));
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.Header("Content-Type"), "text/html; charset=utf-8");

  std::string script = std::string(std::getenv("PUMTRA_SOURCE_DIR")) +
                       "/tests/swagger_ui_chromium.sh " + service.url("");
  int rc = std::system(script.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  if (WEXITSTATUS(rc) == 77) GTEST_SKIP() << "chromium is not installed";
  EXPECT_EQ(WEXITSTATUS(rc), 0);
  EXPECT_EQ(service.Stop(), 0);
}

}  // namespace
}  // namespace tests
