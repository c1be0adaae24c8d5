/*
 * Serves the embedded files by turning the generated table's begin/end pointer pairs into string
 * views over read-only data; nothing is copied, and lookups scan the package table linearly.
 */
#include "platform/swaggerui/assets.h"

#include "platform/swaggerui/embedded_files.h"

namespace platform::swaggerui {
namespace {

std::string_view Content(const internal::EmbeddedFile& file) {
  // The length is the pointer difference; the view points into the embedded data, which lasts for
  // the whole process.
  return std::string_view(file.begin, static_cast<size_t>(file.end - file.begin));
}

}  // namespace

std::string_view IndexPage() { return Content(internal::kIndexPageFile); }

std::optional<std::string_view> FindAsset(std::string_view name) {
  for (size_t i = 0; i < internal::kPackageFileCount; ++i) {
    // Names compare exactly and case-sensitively; the first table entry with the name wins.
    if (internal::kPackageFiles[i].name == name) return Content(internal::kPackageFiles[i]);
  }
  return std::nullopt;
}

}  // namespace platform::swaggerui
