// From a parsed document to the settings that are decoded: keys lower-cased,
// environment overrides applied.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/conf/node.h"

namespace platform::conf {

// Turns every key at every level of `document` (mappings inside lists
// included) to lower case; of keys that become equal the later one wins.
void LowerKeys(Node* document);

// Looks up an environment variable: its value, or nullopt when unset.
using Environment = std::function<std::optional<std::string>(const std::string& name)>;

// The process environment.
Environment ProcessEnvironment();

// The settings to decode from a lower-cased `document`. Every leaf (a value
// that is not a mapping, or an empty mapping), addressed by its keys joined
// with ".", takes the value of the environment variable named by that path in
// upper case when it is set and not empty. A leaf is dropped when the
// variable of one of its sections is set and not empty while its own is not,
// and when it is null without a variable. The result is nested again at ".".
Node ApplyEnvironment(const Node& document, const Environment& environment);

}  // namespace platform::conf
