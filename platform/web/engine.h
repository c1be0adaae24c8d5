// The routing engine: per-method prefix trees of route paths, each route with
// its complete handler chain, route groups, and the fallback chains for
// requests that match no route.
//
//   platform::web::Engine engine;
//   engine.Use(Recovery());
//   engine.NoRoute(NotFound());
//   platform::web::RouterGroup api = engine.Group("/api");
//   api.GET("/cards/:id", GetCard);
//   server.Serve(&engine);
//
// Paths: a ":name" segment matches exactly one non-empty path segment; a
// "*name" segment (last in a path) matches the rest of the path from the "/"
// before it, that "/" included. Routes are matched against the percent-decoded
// request path as it is: no case correction, no removal of repeated "/".
//
// Dispatch: the route tree of the request's method alone is searched. A match
// runs the route's chain. Otherwise, when trailing-slash redirects are on, the
// method is not CONNECT and the path is not "/", a path that matches with its
// trailing "/" removed or one "/" added is redirected (301 for GET, 307
// otherwise) without running any chain. Everything else runs the no-route
// chain (the middleware followed by the no-route handlers) with the status
// preset to 404; "404 page not found" is written when that chain writes
// nothing and leaves the status at 404. With method-not-allowed handling on, a
// path served under another method runs the no-method chain with 405 instead.
//
// Build the engine (Use, NoRoute, NoMethod, routes) on one thread before it
// serves; Serve is then safe for concurrent use. Request contexts are pooled.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/handler.h"
#include "platform/web/context.h"
#include "platform/web/mode.h"

namespace platform::web {

class Engine;

// A path prefix with the handlers put in front of every route made through
// it. Groups are cheap values that refer to their engine.
class RouterGroup {
 public:
  // A group below this one: `relative_path` joined to the base path, and
  // `handlers` after this group's handlers.
  template <class... H>
  RouterGroup Group(std::string_view relative_path, H&&... handlers) const {
    return GroupChain(relative_path, {HandlerFunc(std::forward<H>(handlers))...});
  }
  RouterGroup GroupChain(std::string_view relative_path, HandlersChain handlers) const;

  // Appends handlers run in front of the routes registered through this
  // group afterwards. On the engine itself this is the middleware list, and
  // the no-route and no-method chains are rebuilt to hold all of it.
  template <class... H>
  void Use(H&&... middleware) {
    UseChain({HandlerFunc(std::forward<H>(middleware))...});
  }
  void UseChain(HandlersChain middleware);

  // Registers `handlers` (the group's handlers in front) for `method` at the
  // base path joined with `relative_path`. Faults (platform::Panic) on an
  // invalid or conflicting path, or on an empty chain.
  void Handle(std::string_view method, std::string_view relative_path, HandlersChain handlers);
  template <class... H>
  void GET(std::string_view relative_path, H&&... h) {
    Handle("GET", relative_path, {HandlerFunc(std::forward<H>(h))...});
  }
  template <class... H>
  void POST(std::string_view relative_path, H&&... h) {
    Handle("POST", relative_path, {HandlerFunc(std::forward<H>(h))...});
  }
  template <class... H>
  void PUT(std::string_view relative_path, H&&... h) {
    Handle("PUT", relative_path, {HandlerFunc(std::forward<H>(h))...});
  }
  template <class... H>
  void PATCH(std::string_view relative_path, H&&... h) {
    Handle("PATCH", relative_path, {HandlerFunc(std::forward<H>(h))...});
  }
  template <class... H>
  void DELETE(std::string_view relative_path, H&&... h) {
    Handle("DELETE", relative_path, {HandlerFunc(std::forward<H>(h))...});
  }
  template <class... H>
  void OPTIONS(std::string_view relative_path, H&&... h) {
    Handle("OPTIONS", relative_path, {HandlerFunc(std::forward<H>(h))...});
  }
  template <class... H>
  void HEAD(std::string_view relative_path, H&&... h) {
    Handle("HEAD", relative_path, {HandlerFunc(std::forward<H>(h))...});
  }

  const std::string& BasePath() const { return base_path_; }

 protected:
  RouterGroup(Engine* engine, std::string base_path, HandlersChain handlers);

  Engine* engine_;
  std::string base_path_;
  HandlersChain handlers_;
};

class Engine : public http::Handler, public RouterGroup {
 public:
  // A new engine without middleware or routes. In debug mode it writes the
  // debug-mode warning.
  Engine();
  ~Engine() override;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Settings; change them before the engine serves.
  // Redirect a path that matches only with a trailing "/" removed or added.
  bool redirect_trailing_slash = true;
  // Answer a path served under other methods with the no-method chain (405).
  bool handle_method_not_allowed = false;

  // The handlers run after the middleware for requests that match no route.
  template <class... H>
  void NoRoute(H&&... handlers) {
    NoRouteChain({HandlerFunc(std::forward<H>(handlers))...});
  }
  void NoRouteChain(HandlersChain handlers);
  // The handlers run after the middleware for a path of another method.
  template <class... H>
  void NoMethod(H&&... handlers) {
    NoMethodChain({HandlerFunc(std::forward<H>(handlers))...});
  }
  void NoMethodChain(HandlersChain handlers);

  void Serve(http::Request& request, http::ResponseWriter& response) override;

 private:
  friend class RouterGroup;
  struct Tree;

  void AddRoute(std::string_view method, std::string path, HandlersChain handlers);
  void RebuildFallbackChains();
  bool RedirectTrailingSlash(const Tree& tree, Context& c);
  std::unique_ptr<Context> Acquire();
  void Release(std::unique_ptr<Context> c);

  std::vector<std::unique_ptr<Tree>> trees_;  // one per method, in registration order
  HandlersChain no_route_;
  HandlersChain no_method_;
  HandlersChain all_no_route_;
  HandlersChain all_no_method_;
  size_t max_params_ = 0;

  std::mutex pool_mu_;
  std::vector<std::unique_ptr<Context>> pool_;
};

}  // namespace platform::web
