// The process-wide registry of API descriptions: a map from an instance name
// to the reader that renders that description. Modules register their reader
// once while the process initialises; the UI handler reads the description
// for every request of "doc.json".
//
//   platform::swaggerui::Register("swagger", std::make_shared<MyDoc>());
//   std::string doc;
//   platform::Error err = platform::swaggerui::ReadDoc("", &doc);
//
// Thread-safe: registration takes the registry's write lock, reads its read
// lock; ReadDoc of a reader may therefore run for several requests at once.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/error/error.h"

namespace platform::swaggerui {

// A source of one rendered API description. Implementations must allow
// concurrent calls.
class Swagger {
 public:
  virtual ~Swagger() = default;
  // The description's text; called once for every registry read.
  virtual std::string ReadDoc() const = 0;
};

// The instance name read when none is given.
inline constexpr std::string_view kDefaultName = "swagger";

// Registers `reader` under `name`. A null reader, or a second reader under a
// name already taken, is a start-up fault: it is written through the plain
// logger and the process exits with status 1.
void Register(std::string_view name, std::shared_ptr<const Swagger> reader);

// Stores in `*doc` the ReadDoc text of the reader registered under `name`
// (empty: kDefaultName). Fails when nothing is registered at all or nothing
// under that name.
Error ReadDoc(std::string_view name, std::string* doc);

}  // namespace platform::swaggerui
