// The Swagger 2.0 description of the card API: the template `doc`, the
// values `SwaggerInfo` filled into it, and the reader `s` whose ReadDoc
// renders it. The program registers one `s` under the instance name
// "swagger" in the process-wide description registry (platform/swaggerui)
// with Register, first thing in main.
//
//   app::swagger::Register();
//   std::string text = app::swagger::s().ReadDoc();   // the rendered description
//
// Everything here is read-only after registration; ReadDoc may run on
// several threads at once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/swaggerui/registry.h"

namespace app::swagger {

// The values filled into the description.
struct swaggerInfo {
  std::string Version;
  std::string Host;
  std::string BasePath;
  std::vector<std::string> Schemes;
  std::string Title;
  std::string Description;
};

// The values of this service's description; changed by nothing.
extern const swaggerInfo SwaggerInfo;

// The description template: JSON with the placeholders of the six values.
extern const std::string_view doc;

// The description reader: renders `doc` with `SwaggerInfo` on every call.
class s : public platform::swaggerui::Swagger {
 public:
  // Never fails: a template that cannot be rendered is returned unchanged.
  std::string ReadDoc() const override;
};

// Registers an `s` under "swagger". A second call is a start-up fault that
// ends the process (see platform::swaggerui::Register).
void Register();

// Renders `tmpl` with `info`: the functions "marshal" (JSON encoding) and
// "escape" (tab, double quote and backslash-quote escaped for a JSON string)
// are available, and line feeds of info.Description are first written as
// "\n". Returns `tmpl` unchanged when it cannot be parsed or rendered.
std::string RenderDoc(std::string_view tmpl, swaggerInfo info);

}  // namespace app::swagger
