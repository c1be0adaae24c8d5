#include "internal/app/swagger/swagger.h"

#include <memory>

#include "internal/app/swagger/template.h"
#include "platform/json/writer.h"

namespace app::swagger {
namespace {

void ReplaceAll(std::string* text, std::string_view from, std::string_view to) {
  for (size_t pos = text->find(from); pos != std::string::npos;
       pos = text->find(from, pos + to.size())) {
    text->replace(pos, from.size(), to);
  }
}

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

platform::Error Escape(const Template::Value& arg, std::string* out) {
  const std::string* text = std::get_if<std::string>(&arg);
  if (text == nullptr) return platform::NewError("escape takes a text, not a list");
  *out = *text;
  ReplaceAll(out, "\t", "\\t");
  ReplaceAll(out, "\"", "\\\"");
  ReplaceAll(out, "\\\\\"", "\\\\\\\"");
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
  ReplaceAll(&info.Description, "\n", "\\n");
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
