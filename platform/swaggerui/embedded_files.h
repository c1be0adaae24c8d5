// The table of files embedded into the binary, generated at configure time
// (see CMakeLists.txt). Used only by assets.cc.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform::swaggerui::internal {

struct EmbeddedFile {
  std::string_view name;
  const char* begin;
  const char* end;
};

extern const EmbeddedFile kIndexPageFile;
extern const EmbeddedFile kPackageFiles[];
extern const size_t kPackageFileCount;

}  // namespace platform::swaggerui::internal
