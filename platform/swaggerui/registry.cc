/*
 * Keeps the name-to-reader map behind one shared mutex. Register inserts under the exclusive lock
 * and ends the process on a null or duplicate reader. ReadDoc looks a reader up under the shared
 * lock and calls it only after the lock is released.
 */
#include "platform/swaggerui/registry.h"

#include <map>
#include <mutex>
#include <shared_mutex>

#include "platform/log/plain.h"

namespace platform::swaggerui {
namespace {

struct Registry {
  std::shared_mutex mu;
  // std::less<> lets find take a string_view without building a std::string.
  std::map<std::string, std::shared_ptr<const Swagger>, std::less<>> readers;
};

// Constructed on first use, so that registrations from static initialisers of
// other translation units find it ready.
Registry& TheRegistry() {
  // Allocated once and never deleted, so the registry stays usable from any later static
  // initialiser or destructor.
  static Registry* registry = new Registry;
  return *registry;
}

}  // namespace

void Register(std::string_view name, std::shared_ptr<const Swagger> reader) {
  if (reader == nullptr) {
    platform::log::PlainFatal("swaggerui: Register of a null reader for \"" + std::string(name) +
                              "\"");
  }
  Registry& registry = TheRegistry();
  std::unique_lock lock(registry.mu);
  if (!registry.readers.emplace(std::string(name), std::move(reader)).second) {
    // The write lock is released before the message is written and the process ends.
    lock.unlock();
    platform::log::PlainFatal("swaggerui: a reader is already registered under \"" +
                              std::string(name) + "\"");
  }
}

Error ReadDoc(std::string_view name, std::string* doc) {
  if (name.empty()) name = kDefaultName;
  std::shared_ptr<const Swagger> reader;
  {
    Registry& registry = TheRegistry();
    std::shared_lock lock(registry.mu);
    // Checked before the name, so an empty registry reports that nothing is registered at all,
    // whatever name was asked for.
    if (registry.readers.empty()) return NewError("no API description has been registered");
    auto it = registry.readers.find(name);
    if (it == registry.readers.end()) {
      return NewError("no API description is registered under \"" + std::string(name) + "\"");
    }
    // Copying the shared pointer keeps the reader alive after the lock is released, so ReadDoc
    // runs without the lock and a slow reader holds up neither registrations nor other reads.
    reader = it->second;
  }
  *doc = reader->ReadDoc();
  return nullptr;
}

}  // namespace platform::swaggerui
