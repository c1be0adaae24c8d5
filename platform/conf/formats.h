// Parsers of the supported configuration file types into a Node document.
// Each returns null and sets `*out` to the document's top-level mapping, or
// returns the parser's reason.
//
//   json                      JSON object
//   toml                      TOML
//   yaml, yml                 YAML mapping (first document)
//   properties, props, prop   lines "key = value", "key: value" or "key value"
//   dotenv, env               lines "KEY=VALUE"
//   ini                       "[section]" headers and "key = value" lines
//   hcl, tfvars               HCL: "key = value", blocks "name { ... }"
//
// Keys of the flat formats (properties, dotenv, env, ini) are split at "."
// into nested sections; an ini section name gives the section path, and keys
// before the first section belong to the section "DEFAULT".
#pragma once

#include <array>
#include <string_view>

#include "platform/conf/node.h"
#include "platform/error/error.h"

namespace platform::conf {

// The supported types, in the order in which candidate files are searched.
inline constexpr std::array<std::string_view, 12> kSupportedTypes = {
    "json", "toml", "yaml",   "yml",    "properties", "props",
    "prop", "hcl",  "tfvars", "dotenv", "env",        "ini"};

// True when `type` is one of kSupportedTypes, case included.
bool IsSupportedType(std::string_view type);

// Parses `text` as a document of the supported `type`.
Error ParseDocument(std::string_view type, std::string_view text, Node* out);

Error ParseJSON(std::string_view text, Node* out);
Error ParseTOML(std::string_view text, Node* out);
Error ParseYAML(std::string_view text, Node* out);
Error ParseProperties(std::string_view text, Node* out);
Error ParseDotenv(std::string_view text, Node* out);
Error ParseINI(std::string_view text, Node* out);
Error ParseHCL(std::string_view text, Node* out);

}  // namespace platform::conf
