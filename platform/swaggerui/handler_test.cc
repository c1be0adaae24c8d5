/*
 * Tests the UI handler end to end. Each UI name is served with the content type of its ending, and
 * package files come back byte-identical to the installed UI package. "doc.json" returns the text
 * of a fixed reader registered under the default name, and the index page links the package files
 * and the description. Unmatched targets get the bare 404, and a process with an empty registry
 * raises a Fault.
 */
#include "platform/swaggerui/handler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/error/fault.h"
#include "platform/swaggerui/registry.h"

namespace platform::swaggerui {
namespace {

using testing::HasSubstr;

// The description that the fixed reader returns; the "doc.json" cases compare bodies with it.
constexpr char kDoc[] = R"({"swagger":"2.0"})";

class FixedDoc : public Swagger {
 public:
  std::string ReadDoc() const override { return kDoc; }
};

// The content of a file of the installed UI package.
std::string PackageFile(const std::string& name) {
  // Files are looked up under PUMTRA_SOURCE_DIR, or under the working directory when it is unset;
  // a file that cannot be opened yields an empty string, which the caller reports as a missing
  // package.
  const char* root = std::getenv("PUMTRA_SOURCE_DIR");
  std::ifstream in(std::string(root ? root : ".") + "/node_modules/swagger-ui-dist/" + name,
                   std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

class ServeTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Register ends the process on a second reader under the same name, so the static flag makes
    // the registration happen once per process, however often the suite is set up.
    static const bool registered = [] {
      Register(kDefaultName, std::make_shared<FixedDoc>());
      return true;
    }();
    (void)registered;
  }
};

struct ServedCase {
  std::string target;
  std::string content_type;
  std::string file;  // the package file expected as body; empty: checked elsewhere
};

TEST_F(ServeTest, ServesTheNamesWithTheirContentTypes) {
  // Each expected type follows the matched name, not the file. For "swagger-ui.css.map" the
  // backward scan matches "swagger-ui.css" at the start of the file name, so the type is text/css,
  // while the body is the whole map file, taken from the path after "/pumtra/swagger/". The query
  // "?v=3" is cut off before the file is looked up.
  const ServedCase cases[] = {
      {"/pumtra/swagger/swagger-ui.css", "text/css; charset=utf-8", "swagger-ui.css"},
      {"/pumtra/swagger/swagger-ui.css?v=3", "text/css; charset=utf-8", "swagger-ui.css"},
      {"/pumtra/swagger/swagger-ui.js", "application/javascript", "swagger-ui.js"},
      {"/pumtra/swagger/swagger-ui-bundle.js", "application/javascript", "swagger-ui-bundle.js"},
      {"/pumtra/swagger/swagger-ui-standalone-preset.js", "application/javascript",
       "swagger-ui-standalone-preset.js"},
      // The source maps match the shorter script and style names first.
      {"/pumtra/swagger/swagger-ui.js.map", "application/javascript", "swagger-ui.js.map"},
      {"/pumtra/swagger/swagger-ui.css.map", "text/css; charset=utf-8", "swagger-ui.css.map"},
      {"/pumtra/swagger/swagger-ui-bundle.js.map", "application/javascript",
       "swagger-ui-bundle.js.map"},
      {"/pumtra/swagger/favicon-16x16.png", "image/png", "favicon-16x16.png"},
      {"/pumtra/swagger/sub/dir/favicon-32x32.png", "image/png", "favicon-32x32.png"},
      {"/pumtra/swagger/oauth2-redirect.html", "text/html; charset=utf-8", "oauth2-redirect.html"},
      // The script that the redirect page loads.
      {"/pumtra/swagger/oauth2-redirect.js", "application/javascript", "oauth2-redirect.js"},
  };
  for (const ServedCase& c : cases) {
    SCOPED_TRACE(c.target);
    Response r = Serve(c.target);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.content_type, c.content_type);
    std::string expected = PackageFile(c.file);
    // An empty expected body means the package is not installed, which would otherwise show up
    // only as a body mismatch.
    ASSERT_FALSE(expected.empty()) << "package file missing: run scripts/setup";
    // EXPECT_TRUE on == keeps a mismatch from printing both file contents in full.
    EXPECT_TRUE(r.body == expected) << "body differs from the package's " << c.file;
  }
}

TEST_F(ServeTest, DocJsonIsTheRegisteredDescriptionWhereverTheNameStands) {
  // The last occurrence decides: in "/pumtra/swagger/index.html?doc.json" the name in the query
  // stands after "index.html", so the description is served; neither the query nor the path before
  // the name matters.
  for (const char* target : {"/pumtra/swagger/doc.json", "/pumtra/swagger/doc.json?x=1&y=2",
                             "/pumtra/swagger/a/doc.json", "/pumtra/swagger/doc.json??..",
                             "/pumtra/swagger/index.html?doc.json"}) {
    SCOPED_TRACE(target);
    Response r = Serve(target);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.content_type, "application/json");
    EXPECT_EQ(r.body, kDoc);
  }
}

TEST_F(ServeTest, IndexPageStartsTheUiOnTheDescriptionBesideIt) {
  // "/pumtra/swagger/doc.json/index.html" matches "index.html" because it stands later than
  // "doc.json".
  for (const char* target : {"/pumtra/swagger/index.html", "/pumtra/swagger/doc.json/index.html"}) {
    SCOPED_TRACE(target);
    Response r = Serve(target);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.content_type, "text/html; charset=utf-8");
    for (const char* part :
         {"href=\"./swagger-ui.css\"", "href=\"./favicon-32x32.png\"",
          "href=\"./favicon-16x16.png\"", "src=\"./swagger-ui-bundle.js\"",
          "src=\"./swagger-ui-standalone-preset.js\"", "id=\"swagger-ui\"", "url: \"doc.json\"",
          "validatorUrl: null", "layout: \"StandaloneLayout\"",
          "SwaggerUIBundle.plugins.DownloadUrl", "SwaggerUIStandalonePreset"}) {
      EXPECT_THAT(r.body, HasSubstr(part));
    }
  }
}

TEST_F(ServeTest, UnknownNamesAreNotFoundWithoutContentType) {
  // Traces: "swagger-ui.jsx" matches the name "swagger-ui.js", but no file "swagger-ui.jsx" is
  // embedded. In "x?swagger-ui.css" the text in front, "/pumtra/swagger/x?", is not a prefix of
  // the path "/pumtra/swagger/x". "oauth2-redirect.json" matches "/oauth2-redirect.js" but names
  // no file, and "swagger-initializer.js" contains no name at all.
  for (const char* target : {
           "/pumtra/swagger/",
           "/pumtra/swagger/other.txt",
           "/pumtra/swagger/index.htm",
           "/pumtra/swagger/swagger-ui.jsx",    // a name, but no such file
           "/pumtra/swagger/x?swagger-ui.css",  // the name only in the query
           "/pumtra/swagger/oauth2-redirect.json",
           "/pumtra/swagger/swagger-initializer.js",
       }) {
    SCOPED_TRACE(target);
    Response r = Serve(target);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.content_type, "");
    EXPECT_EQ(r.body, "404 page not found");
  }
}

TEST(ServeDeathTest, DocJsonWithoutARegisteredDescriptionRaisesAFault) {
  // A fresh copy of this binary, whose registry is empty.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits 0 only for a Fault with the registry's message, 2 for a Fault with any other
  // message, and 1 when Serve returns normally.
  EXPECT_EXIT(
      {
        try {
          Serve("/pumtra/swagger/doc.json");
        } catch (const Fault& fault) {
          std::exit(fault.value_text() == "no API description has been registered" ? 0 : 2);
        }
        std::exit(1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace platform::swaggerui
