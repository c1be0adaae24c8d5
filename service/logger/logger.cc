/*
 * Stores trace id, user id, tag and error stack values in a platform::Context under private keys
 * and reads them back. WithContext then turns them into fields of a new entry of the process-wide
 * logger, next to the version set by SetVersion. Values are stored with WithValue and fetched by
 * key address through std::any, so a getter returns an empty value both when the key is missing
 * and when the stored type differs.
 */
#include "service/logger/logger.h"

#include <any>
#include <utility>

#include "platform/fmt/format.h"

namespace service::logger {
namespace {

// Keys compared by address; only this file can reach them.
struct TraceIDKey {};
struct UserIDKey {};
struct TagKey {};
struct StackKey {};
// Distinct empty types give each constant its own address, and only these addresses serve as keys.
constexpr TraceIDKey kTraceIDKey;
constexpr UserIDKey kUserIDKey;
constexpr TagKey kTagKey;
constexpr StackKey kStackKey;

// Written once by SetVersion before other threads start.
std::string& Version() {
  // Allocated on the heap and never freed, so the string is not destroyed at exit and stays
  // readable by any late log call.
  static std::string* const version = new std::string();
  return *version;
}

template <class T>
T FromContext(const platform::Context& ctx, const void* key) {
  const std::any* value = ctx.Value(key);
  if (value == nullptr) return T();
  // any_cast on a pointer returns null when the type differs instead of throwing, which gives the
  // default value.
  const T* typed = std::any_cast<T>(value);
  return typed != nullptr ? *typed : T();
}

}  // namespace

void SetVersion(std::string v) { Version() = std::move(v); }

void SetFormatter(std::string_view format) {
  platform::log::Logger::Std().SetFormatter(format == "json" ? platform::log::NewJSONFormatter()
                                                             : platform::log::NewTextFormatter());
}

platform::Context NewTraceIDContext(const platform::Context& ctx, std::string trace_id) {
  return ctx.WithValue(&kTraceIDKey, std::move(trace_id));
}

platform::Context NewUserIDContext(const platform::Context& ctx, std::string user_id) {
  return ctx.WithValue(&kUserIDKey, std::move(user_id));
}

platform::Context NewTagContext(const platform::Context& ctx, std::string tag) {
  return ctx.WithValue(&kTagKey, std::move(tag));
}

platform::Context NewStackContext(const platform::Context& ctx, platform::Error stack) {
  return ctx.WithValue(&kStackKey, std::move(stack));
}

std::string FromTraceIDContext(const platform::Context& ctx) {
  return FromContext<std::string>(ctx, &kTraceIDKey);
}

std::string FromUserIDContext(const platform::Context& ctx) {
  return FromContext<std::string>(ctx, &kUserIDKey);
}

std::string FromTagContext(const platform::Context& ctx) {
  return FromContext<std::string>(ctx, &kTagKey);
}

platform::Error FromStackContext(const platform::Context& ctx) {
  return FromContext<platform::Error>(ctx, &kStackKey);
}

platform::log::Entry WithContext(const platform::Context& ctx) {
  // "version" is always added, even when empty; the other fields only when non-empty or non-null.
  // The tests show fields printed in key order, not in the order they are added here.
  platform::log::Entry entry = platform::log::NewEntry().WithField("version", Version());
  if (std::string id = FromTraceIDContext(ctx); !id.empty()) {
    entry = entry.WithField("trace_id", std::move(id));
  }
  if (std::string id = FromUserIDContext(ctx); !id.empty()) {
    entry = entry.WithField("user_id", std::move(id));
  }
  if (std::string tag = FromTagContext(ctx); !tag.empty()) {
    entry = entry.WithField("tag", std::move(tag));
  }
  if (platform::Error stack = FromStackContext(ctx)) {
    // "%+v" prints the error text with its recorded stack, if any; an error without one prints
    // just its text.
    entry = entry.WithField("stack", platform::Format("%+v", stack));
  }
  return entry;
}

}  // namespace service::logger
