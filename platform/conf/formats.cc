/*
 * Chooses a parser by exact, case-sensitive type name, with aliases such as yml, props or env
 * sharing one parser. Any other name, including an empty one, returns an error without touching
 * *out.
 */
#include "platform/conf/formats.h"

#include <algorithm>

namespace platform::conf {

bool IsSupportedType(std::string_view type) {
  return std::find(kSupportedTypes.begin(), kSupportedTypes.end(), type) != kSupportedTypes.end();
}

Error ParseDocument(std::string_view type, std::string_view text, Node* out) {
  if (type == "json") return ParseJSON(text, out);
  if (type == "toml") return ParseTOML(text, out);
  if (type == "yaml" || type == "yml") return ParseYAML(text, out);
  if (type == "properties" || type == "props" || type == "prop") return ParseProperties(text, out);
  if (type == "hcl" || type == "tfvars") return ParseHCL(text, out);
  if (type == "dotenv" || type == "env") return ParseDotenv(text, out);
  if (type == "ini") return ParseINI(text, out);
  return NewError("unsupported configuration type");
}

}  // namespace platform::conf
