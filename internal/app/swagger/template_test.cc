/*
 * Tests that templates render literal text, field actions and function actions, that parsing
 * refuses malformed actions with the line where each starts, and that execution fails on a missing
 * field or a list inserted without a function.
 */
#include "internal/app/swagger/template.h"

#include <gtest/gtest.h>

namespace app::swagger {
namespace {

platform::Error Upper(const Template::Value& arg, std::string* out) {
  *out = std::get<std::string>(arg);
  // The cast to unsigned char keeps std::toupper defined for bytes above 127; std::get above would
  // throw on a list, which these tests never pass.
  for (char& c : *out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return nullptr;
}

const Template::Data kData = {{"Name", std::string("ab")},
                              {"List", std::vector<std::string>{"x", "y"}}};

// Newlines inside an action count as blanks and the text after the last action stays literal, so
// "{{\n.Name\n}}\n" renders "ab\n".
TEST(TemplateTest, RendersFieldsAndFunctionsBetweenLiteralText) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"", ""},
      {"plain {text} }}", "plain {text} }}"},
      {"<{{.Name}}>", "<ab>"},
      {"{{ upper  .Name }}{{.Name}}", "ABab"},
      {"{{\n.Name\n}}\n", "ab\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Template t("t", {{"upper", Upper}});
    ASSERT_EQ(t.Parse(c.text), nullptr);
    std::string out;
    ASSERT_EQ(t.Execute(kData, &out), nullptr);
    EXPECT_EQ(out, c.want);
  }
}

TEST(TemplateTest, RefusesMalformedTemplates) {
  struct Case {
    std::string text, error;
  } cases[] = {
      {"a\n{{.Name", "template: t:2: unclosed action"},
      {"{{}}", "template: t:1: malformed action"},
      {"{{upper .Name extra}}", "template: t:1: malformed action"},
      {"{{Name}}", "template: t:1: malformed field Name"},
      {"{{.Na-me}}", "template: t:1: malformed field .Na-me"},
      {"\n\n{{lower .Name}}", "template: t:3: function \"lower\" not defined"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Template t("t", {{"upper", Upper}});
    EXPECT_EQ(platform::ErrorText(t.Parse(c.text)), c.error);
  }
}

TEST(TemplateTest, ExecutionFailsOnMissingFieldsAndLists) {
  struct Case {
    std::string text, error;
  } cases[] = {
      {"{{.Other}}", "template: t:1: no field Other"},
      {"x\n{{.List}}", "template: t:2: field List is a list"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // An empty function map is enough here, since these templates call no function.
    Template t("t", {});
    ASSERT_EQ(t.Parse(c.text), nullptr);
    std::string out;
    EXPECT_EQ(platform::ErrorText(t.Execute(kData, &out)), c.error);
  }
}

}  // namespace
}  // namespace app::swagger
