// The context of one request inside the routing engine: the request, the
// response writer, the matched route's path parameters, a per-request
// key/value store and the position in the handler chain.
//
//   engine.GET("/cards/:id", [](platform::web::Context& c) {
//     c.Data(200, "text/plain; charset=utf-8", c.Param("id"));
//   });
//
// Handlers run as a chain: a handler may call Next() to run the rest of the
// chain before it returns, and Abort() so that no later handler runs. A chain
// in which no handler calls Next() still runs every handler, one after the
// other.
//
// The engine makes contexts, resets them for each request and reuses them from
// a pool; a context must not be kept after its request has ended. A context
// belongs to the one thread serving its request and is not thread-safe.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/context/context.h"
#include "platform/http/handler.h"
#include "platform/web/response_writer.h"

namespace platform::web {

class Context;

using HandlerFunc = std::function<void(Context&)>;
using HandlersChain = std::vector<HandlerFunc>;

// One path parameter of the matched route: ":id" or "*any" and its value.
struct Param {
  std::string key;
  std::string value;
};
using Params = std::vector<Param>;

class Context {
 public:
  Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // --- Request --------------------------------------------------------------
  http::Request& request() const { return *request_; }
  // The request's own context (trace and user keys, deadline).
  const platform::Context& context() const { return request_->context; }
  const std::string& Method() const { return request_->method; }
  // The percent-decoded path, without the query.
  const std::string& Path() const { return request_->path; }
  // The first value of the request header `name` (case-blind), or "".
  std::string_view GetHeader(std::string_view name) const;
  // The first value of the query parameter `name` (form decoding), or "".
  std::string Query(std::string_view name) const;

  // --- Route ----------------------------------------------------------------
  // The value of path parameter `name`, or "" when the route has none.
  std::string_view Param(std::string_view name) const;
  const Params& params() const { return params_; }
  // The registered path of the matched route ("/cards/:id"), "" when none.
  const std::string& FullPath() const { return full_path_; }

  // --- Response -------------------------------------------------------------
  ResponseWriter& writer() const { return *writer_; }
  // Installs `writer` for the rest of the request (middleware wrapping the
  // response); returns the writer it replaces.
  ResponseWriter* set_writer(ResponseWriter* writer);
  // Sets response header `name`; an empty value deletes it.
  void Header(std::string_view name, std::string_view value);
  // Records the response status (sent with the head).
  void Status(int status);
  int status() const { return writer_->Status(); }
  bool written() const { return writer_->Written(); }
  // Writes `status`, the content type and `body`; a status that allows no
  // body (1xx, 204, 304) gets the head only.
  void Data(int status, std::string_view content_type, std::string_view body);

  // --- Chain ----------------------------------------------------------------
  // Runs the remaining handlers of the chain, then returns.
  void Next();
  // Stops the chain: no handler after the current one runs. Handlers already
  // running around it finish normally.
  void Abort();
  // Abort, with `status` written and no body.
  void AbortWithStatus(int status);
  bool IsAborted() const { return index_ >= kAbortIndex; }

  // --- Key/value store (per request) ----------------------------------------
  void Set(std::string_view key, std::any value);
  // The value stored under `key`, or null.
  const std::any* Get(std::string_view key) const;

 private:
  friend class Engine;
  class EngineWriter;

  static constexpr int64_t kAbortIndex = int64_t{1} << 40;

  // Prepares the context for one request (the engine calls it).
  void Reset(http::Request* request, http::ResponseWriter* response);
  // Runs `handlers` from the start as this request's chain.
  void Run(const HandlersChain* handlers);

  http::Request* request_ = nullptr;
  ResponseWriter* writer_ = nullptr;
  std::unique_ptr<ResponseWriter> engine_writer_;  // the writer over the server's response
  const HandlersChain* handlers_ = nullptr;
  int64_t index_ = -1;
  Params params_;
  std::string full_path_;
  std::vector<std::pair<std::string, std::any>> keys_;
};

}  // namespace platform::web
