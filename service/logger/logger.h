// Log entries enriched from a context, over the process-wide logger.
//
// WithContext(ctx) makes an entry holding "version" (the text given to
// SetVersion, always present) and, when the context holds non-empty values
// under this module's keys, "trace_id", "user_id", "tag", and "stack" (the
// stored error printed with "%+v": its text and its recorded stack). Debugf
// writes a debug line with no fields at all.
//
//   platform::Context ctx = service::logger::NewTagContext(platform::Context(), "__main__");
//   service::logger::WithContext(ctx).Infof("服务退出");
//
// Thread-safety: SetVersion is called once at start-up before other threads
// run; everything else may be called from any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/context/context.h"
#include "platform/error/error.h"
#include "platform/log/logger.h"

namespace service::logger {

// Sets the text of the "version" field.
void SetVersion(std::string v);

// Exactly "json": the JSON layout; any other text: the text layout. A new
// formatter replaces the process-wide logger's under its lock.
void SetFormatter(std::string_view format);

// A context derived from `ctx` carrying the value under this module's key.
platform::Context NewTraceIDContext(const platform::Context& ctx, std::string trace_id);
platform::Context NewUserIDContext(const platform::Context& ctx, std::string user_id);
platform::Context NewTagContext(const platform::Context& ctx, std::string tag);
platform::Context NewStackContext(const platform::Context& ctx, platform::Error stack);

// The newest value under the key; the empty text (or null error) when it is
// missing or of another type.
std::string FromTraceIDContext(const platform::Context& ctx);
std::string FromUserIDContext(const platform::Context& ctx);
std::string FromTagContext(const platform::Context& ctx);
platform::Error FromStackContext(const platform::Context& ctx);

// An entry of the process-wide logger with the fields described above. The
// default argument is the empty background context.
platform::log::Entry WithContext(const platform::Context& ctx = platform::Context());

// A debug-level line with the formatted message and no fields.
template <class... A>
void Debugf(std::string_view format, const A&... args) {
  platform::log::NewEntry().Debugf(format, args...);
}

}  // namespace service::logger
