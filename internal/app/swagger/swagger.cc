/*
 * Renders the service description. RenderDoc builds a Template with the marshal and escape
 * functions, parses the template and executes it with the six SwaggerInfo values. On a parse or
 * execution error it returns the raw template instead. s::ReadDoc repeats this on every call, and
 * Register places an s in the swaggerui registry.
 */
#include "internal/app/swagger/swagger.h"

#include <memory>

#include "internal/app/swagger/template.h"
#include "platform/json/writer.h"
#include "platform/strings/text.h"

namespace app::swagger {
namespace {

platform::Error Marshal(const Template::Value& arg, std::string* out) {
  platform::json::Writer w;
  if (const std::string* text = std::get_if<std::string>(&arg)) {
    w.String(*text);
  } else {
    w.BeginArray();
    for (const std::string& item : std::get<std::vector<std::string>>(arg)) w.String(item);
    w.EndArray();
  }
  *out = w.error() ? "" : w.TakeText();
  return nullptr;
}

// The order of the replacements matters. Given a backslash followed by a quote, step two gives two
// backslashes and a quote, and step three turns that into three backslashes and a quote. Other
// backslashes are left alone.
platform::Error Escape(const Template::Value& arg, std::string* out) {
  const std::string* text = std::get_if<std::string>(&arg);
  if (text == nullptr) return platform::NewError("escape takes a text, not a list");
  *out = platform::ReplaceAll(*text, "\t", "\\t");
  *out = platform::ReplaceAll(*out, "\"", "\\\"");
  *out = platform::ReplaceAll(*out, "\\\\\"", "\\\\\\\"");
  return nullptr;
}

}  // namespace

const swaggerInfo SwaggerInfo = {
    .Version = "",
    .Host = "",
    .BasePath = "/pumtra",
    .Schemes = {"http", "https"},
    .Title = "Pumtra接口",
    .Description = "Pumtra接口文档",
};

std::string RenderDoc(std::string_view tmpl, swaggerInfo info) {
  // Escape leaves line feeds alone, so they become the two characters backslash-n here; info is a
  // copy, so this change stays local.
  info.Description = platform::ReplaceAll(info.Description, "\n", "\\n");
  Template t("swagger_info", {{"marshal", Marshal}, {"escape", Escape}});
  if (t.Parse(tmpl)) return std::string(tmpl);
  std::string rendered;
  platform::Error err = t.Execute(
      {
          {"Version", info.Version},
          {"Host", info.Host},
          {"BasePath", info.BasePath},
          {"Schemes", info.Schemes},
          {"Title", info.Title},
          {"Description", info.Description},
      },
      &rendered);
  if (err) return std::string(tmpl);
  return rendered;
}

std::string s::ReadDoc() const { return RenderDoc(doc, SwaggerInfo); }

void Register() {
  platform::swaggerui::Register(platform::swaggerui::kDefaultName, std::make_shared<const s>());
}

}  // namespace app::swagger
