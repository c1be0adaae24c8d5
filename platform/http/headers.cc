/*
 * Keeps header fields as an ordered list of name/value pairs, matching names case-insensitively
 * through EqualFoldASCII. Add lets a name repeat. Get and Has see the first match, and Values sees
 * every match in order. Set collapses the matches into one entry, and Del removes them. Returned
 * views point into stored strings, so a later Add, Set or Del may leave them dangling.
 */
#include <algorithm>

#include "platform/http/handler.h"
#include "platform/strings/ascii.h"

namespace platform::http {
// Returns the first match. An absent name and an empty value both give an empty view, so Has is
// needed to tell them apart.
std::string_view Headers::Get(std::string_view name) const {
  for (const auto& [field, value] : fields_) {
    if (EqualFoldASCII(field, name)) return value;
  }
  return {};
}

bool Headers::Has(std::string_view name) const {
  return std::any_of(fields_.begin(), fields_.end(),
                     [&](const auto& f) { return EqualFoldASCII(f.first, name); });
}

std::vector<std::string_view> Headers::Values(std::string_view name) const {
  std::vector<std::string_view> values;
  for (const auto& [field, value] : fields_) {
    if (EqualFoldASCII(field, name)) values.emplace_back(value);
  }
  return values;
}

void Headers::Set(std::string_view name, std::string_view value) {
  auto first = std::find_if(fields_.begin(), fields_.end(),
                            [&](const auto& f) { return EqualFoldASCII(f.first, name); });
  if (first == fields_.end()) {
    fields_.emplace_back(std::string(name), std::string(value));
    return;
  }
  // The name is overwritten as well, so the spelling passed to the latest Set is the one kept.
  first->first = std::string(name);
  first->second = std::string(value);
  // Later duplicates are removed from first+1 on, keeping the entry's position: A, X-Trace, B,
  // x-trace followed by Set("X-TRACE", "c") leaves A, X-TRACE:c, B.
  fields_.erase(std::remove_if(first + 1, fields_.end(),
                               [&](const auto& f) { return EqualFoldASCII(f.first, name); }),
                fields_.end());
}

void Headers::Add(std::string_view name, std::string_view value) {
  fields_.emplace_back(std::string(name), std::string(value));
}

void Headers::Del(std::string_view name) {
  fields_.erase(std::remove_if(fields_.begin(), fields_.end(),
                               [&](const auto& f) { return EqualFoldASCII(f.first, name); }),
                fields_.end());
}

}  // namespace platform::http
