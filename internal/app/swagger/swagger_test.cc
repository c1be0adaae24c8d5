/*
 * Tests the rendered description and RenderDoc. For the description it parses ReadDoc's output as
 * JSON and checks its members in order, reads it back through the registry and runs an external
 * Node validator on it. For RenderDoc it checks escaping, marshalling and the fallback when a
 * template cannot be rendered. J records a test failure on unparsable text. At yields a shared
 * null for absent members, so lookups can be chained. Keys lists members as object() yields them,
 * and the order assertions rely on that being document order.
 */
#include "internal/app/swagger/swagger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/json/parse.h"
#include "platform/json/value.h"

namespace app::swagger {
namespace {

using platform::json::Value;

// The value of JSON `text`, which the test writes and knows to be valid.
Value J(std::string_view text) {
  Value v;
  EXPECT_EQ(platform::json::Parse(text, &v), nullptr) << text;
  return v;
}

// The member `key` of `object`, or null when there is none.
const Value& At(const Value& object, std::string_view key) {
  // A function-local static, so the returned reference stays valid after the call.
  static const Value kNull;
  const Value* member = object.Find(key);
  return member ? *member : kNull;
}

std::vector<std::string> Keys(const Value& object) {
  std::vector<std::string> keys;
  for (const auto& member : object.object()) keys.push_back(member.first);
  return keys;
}

Value ParseDoc() { return J(s().ReadDoc()); }

TEST(ReadDocTest, RendersTheServiceValues) {
  Value doc = ParseDoc();
  EXPECT_EQ(Keys(doc), (std::vector<std::string>{"schemes", "swagger", "info", "host", "basePath",
                                                 "paths", "definitions", "securityDefinitions"}));
  EXPECT_EQ(At(doc, "schemes"), J(R"(["http","https"])"));
  EXPECT_EQ(At(doc, "swagger"), Value::String("2.0"));
  EXPECT_EQ(At(doc, "host"), Value::String(""));
  EXPECT_EQ(At(doc, "basePath"), Value::String("/pumtra"));
  const Value& info = At(doc, "info");
  EXPECT_EQ(Keys(info), (std::vector<std::string>{"description", "title", "contact", "version"}));
  EXPECT_EQ(At(info, "description"), Value::String("Pumtra接口文档"));
  EXPECT_EQ(At(info, "title"), Value::String("Pumtra接口"));
  EXPECT_EQ(At(info, "version"), Value::String(""));
}

TEST(ReadDocTest, DescribesTheFiveCardOperations) {
  Value doc = ParseDoc();
  const Value& paths = At(doc, "paths");
  ASSERT_EQ(Keys(paths), (std::vector<std::string>{"/pumtra", "/pumtra/{id}"}));
  EXPECT_EQ(Keys(At(paths, "/pumtra")), (std::vector<std::string>{"get", "post"}));
  EXPECT_EQ(Keys(At(paths, "/pumtra/{id}")), (std::vector<std::string>{"get", "delete", "patch"}));
  struct Operation {
    std::string path, method, summary;
    std::vector<std::string> responses;
  } operations[] = {
      {"/pumtra", "get", "根据过滤器查询Pumtra数据", {"200", "401", "500"}},
      {"/pumtra", "post", "保存一条Pumtra数据到数据库", {"200", "400", "401", "500"}},
      {"/pumtra/{id}", "get", "根据id查询Pumtra数据", {"200", "400", "401", "500"}},
      {"/pumtra/{id}", "delete", "根据id从数据库删除一条Pumtra数据", {"200", "401", "500"}},
      {"/pumtra/{id}", "patch", "根据id更新Pumtra数据", {"200", "400", "401", "500"}},
  };
  for (const Operation& o : operations) {
    SCOPED_TRACE(o.method + " " + o.path);
    const Value& op = At(At(paths, o.path), o.method);
    std::vector<std::string> members = {"security", "tags", "summary", "parameters", "responses"};
    // Only GET /pumtra carries a description, and it sits second, right after security, as in the
    // template.
    if (o.method == "get" && o.path == "/pumtra")
      members.insert(members.begin() + 1, "description");
    EXPECT_EQ(Keys(op), members);
    EXPECT_EQ(At(op, "summary"), Value::String(o.summary));
    EXPECT_EQ(At(op, "tags"), J(R"(["Pumtra管理"])"));
    EXPECT_EQ(At(op, "security"), J(R"([{"ApiKeyAuth":[]}])"));
    // ASSERT stops the test before [0] could index an empty array.
    ASSERT_FALSE(At(op, "parameters").array().empty());
    EXPECT_EQ(At(op, "parameters").array()[0],
              J(R"({"type":"string","description":"项目ID, 默认default",)"
                R"("name":"x-request-project","in":"header"})"));
    EXPECT_EQ(Keys(At(op, "responses")), o.responses);
  }
}

TEST(ReadDocTest, DefinesTheRecordsInOrder) {
  Value doc = ParseDoc();
  const Value& definitions = At(doc, "definitions");
  EXPECT_EQ(Keys(definitions),
            (std::vector<std::string>{"entity.ErrorItem", "entity.ErrorResult", "entity.PumtraData",
                                      "entity.InsertOutput", "entity.StatusResult"}));
  std::vector<std::string> card_keys = Keys(At(At(definitions, "entity.PumtraData"), "properties"));
  // std::is_sorted compares the names byte by byte, so a new card field must be placed in that
  // order in the template.
  EXPECT_EQ(card_keys.size(), 26u);
  EXPECT_TRUE(std::is_sorted(card_keys.begin(), card_keys.end()));
  EXPECT_EQ(At(doc, "securityDefinitions"),
            J(R"({"ApiKeyAuth":{"type":"apiKey","name":"Authorization","in":"header"}})"));
}

TEST(ReadDocTest, IsReadFromTheRegistryUnderSwagger) {
  Register();
  std::string doc;
  // Reads back through the registry's lookup after Register and compares the result with a fresh
  // s's output.
  ASSERT_EQ(platform::swaggerui::ReadDoc("", &doc), nullptr);
  EXPECT_EQ(doc, s().ReadDoc());
}

// Runs a real Swagger 2.0 validator (npm's @apidevtools/swagger-parser) on
// the rendered description.
TEST(ReadDocTest, PassesASwagger2Validator) {
  const char* root = std::getenv("PUMTRA_SOURCE_DIR");
  // The test fails, rather than skips, when the source root is unset; it skips only when the
  // validator package is absent.
  ASSERT_NE(root, nullptr) << "PUMTRA_SOURCE_DIR is not set";
  std::filesystem::path source(root);
  if (!std::filesystem::exists(source / "node_modules/@apidevtools/swagger-parser")) {
    GTEST_SKIP() << "node_modules lacks the Swagger validator: run scripts/setup";
  }
  std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("pumtra-doc-" + std::to_string(getpid()) + ".json");
  std::ofstream(file) << s().ReadDoc();
  // Both paths are single-quoted for the shell, and 2>&1 folds stderr into the output so a failure
  // shows the validator's message.
  std::string command = "node '" + (source / "internal/app/swagger/validate_doc.js").string() +
                        "' '" + file.string() + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  int status = pclose(pipe);
  std::filesystem::remove(file);
  EXPECT_EQ(status, 0) << output;
  // The output must be exactly this one line, which includes the rendered title.
  EXPECT_EQ(output, "valid: Pumtra接口\n");
}

TEST(RenderDocTest, EscapesTheDescriptionAndInsertsTheOtherTextsUnchanged) {
  swaggerInfo info = SwaggerInfo;
  info.Description = "tab\t quote\" backslash-quote\\\" line\nend";
  info.Title = "a\"b\tc";
  EXPECT_EQ(RenderDoc("{{escape .Description}}|{{.Title}}", info),
            "tab\\t quote\\\" backslash-quote\\\\\\\" line\\nend|a\"b\tc");
}

TEST(RenderDocTest, MarshalWritesCompactJson) {
  swaggerInfo info = SwaggerInfo;
  // Compact output: no spaces between array elements.
  EXPECT_EQ(RenderDoc("{{ marshal .Schemes }}", info), R"(["http","https"])");
  info.Schemes = {"a<b", "\"q\""};
  info.Title = "x&y";
  EXPECT_EQ(RenderDoc("{{marshal .Schemes}} {{marshal .Title}}", info),
            R"(["a\u003cb","\"q\""] "x\u0026y")");
}

TEST(RenderDocTest, ReturnsTheTemplateUnchangedWhenItCannotBeRendered) {
  // The first two cases fail in Parse and the last two in Execute. In the Execute cases the text
  // already rendered before the failure is discarded too.
  for (const char* tmpl : {
           "{\"a\": \"{{.Title\"}",           // unclosed action
           "{{quote .Title}}",                // function not defined
           "{{.Title}} {{.Missing}}",         // field not defined
           "{{.Title}} {{escape .Schemes}}",  // escape of a list
       }) {
    EXPECT_EQ(RenderDoc(tmpl, SwaggerInfo), tmpl);
  }
}

}  // namespace
}  // namespace app::swagger
