// Loader finds one configuration file, parses it by its configured type and
// decodes it, with environment overrides, into a record described with
// Boost.Describe (see decode.h for the conversion rules).
//
//   platform::conf::Loader loader;
//   if (Error err = loader.AddFile("conf/app.yaml")) ...   // no type extension
//   if (Error err = loader.ReadInConfig()) ...             // not found, type, read, parse
//   if (Error err = loader.Unmarshal(&config)) ...         // a value not convertible
//
// A path is taken apart at its last "/" into a search directory (up to and
// including the "/") and a file name, whose last "." separates the search
// name from the type. The directories are searched in the order added for
// the search name with each supported extension (formats.h order) and then
// without one; the first regular file found is parsed as the configured type,
// whatever its own extension. The search name starts as "config" and the
// type as "env". Keys are matched without regard to case; the environment
// variable named by a key's dotted path in upper case overrides a key that
// the file holds (settings.h).
//
// A Loader is used by one thread at a time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/conf/decode.h"
#include "platform/conf/node.h"
#include "platform/conf/settings.h"
#include "platform/error/error.h"

namespace platform::conf {

class Loader {
 public:
  Loader() : environment_(ProcessEnvironment()) {}
  explicit Loader(Environment environment) : environment_(std::move(environment)) {}

  // Takes `path` apart and records its search name, type and directory. A
  // file name without "." is an error and changes nothing.
  Error AddFile(std::string_view path);

  // Finds the file, checks the type, reads and parses the file and
  // lower-cases its keys.
  Error ReadInConfig();

  // Decodes the file's settings, with the environment overrides, into `*out`.
  template <class T>
  Error Unmarshal(T* out) const {
    return Decode(Settings(), out);
  }

  // The settings that Unmarshal decodes.
  Node Settings() const;

  const std::string& name() const { return name_; }
  const std::string& type() const { return type_; }
  const std::vector<std::string>& directories() const { return directories_; }
  // The path of the file that ReadInConfig found.
  const std::string& file() const { return file_; }

 private:
  // The first candidate file, or the empty text.
  std::string FindFile() const;

  Environment environment_;
  std::string name_ = "config";
  std::string type_ = "env";
  std::vector<std::string> directories_;
  std::string file_;
  Node document_ = Node::Map();
};

}  // namespace platform::conf
