/*
 * Implements route groups and the engine's dispatch. Groups only join paths and concatenate
 * handler chains, and AddRoute stores the finished chain in its method's tree, so a route runs the
 * middleware present when it was registered. The engine keeps the fallback chains (middleware
 * followed by the no-route or no-method handlers) and rebuilds them whenever either part changes.
 * Serve borrows a pooled Context, searches the tree of the request's method, then tries a
 * trailing-slash redirect, then the 405 and 404 fallbacks, and hands the context back when it
 * leaves.
 */
#include "platform/web/engine.h"

#include <utility>

#include "platform/error/fault.h"
#include "platform/web/debug.h"
#include "platform/web/handler_name.h"
#include "platform/web/path.h"
#include "platform/web/route_tree.h"

namespace platform::web {

// One tree per HTTP method, created by the first route registered for that method.
struct Engine::Tree {
  std::string method;
  RouteTree routes;
};

namespace {

// Written only when a fallback chain writes nothing and leaves the preset status in place.
constexpr std::string_view kNotFoundBody = "404 page not found";
constexpr std::string_view kMethodNotAllowedBody = "405 method not allowed";

// Copies `front` and moves `back`, so the group's own chain stays intact. For example, front {E,O}
// and back {I,h} give {E,O,I,h}: group handlers always run first.
HandlersChain Combine(const HandlersChain& front, HandlersChain back) {
  HandlersChain all;
  all.reserve(front.size() + back.size());
  all.insert(all.end(), front.begin(), front.end());
  for (auto& h : back) all.push_back(std::move(h));
  return all;
}

}  // namespace

// --- RouterGroup -------------------------------------------------------------

RouterGroup::RouterGroup(Engine* engine, std::string base_path, HandlersChain handlers)
    : engine_(engine), base_path_(std::move(base_path)), handlers_(std::move(handlers)) {}

// The child gets a copy of this group's handlers taken now, so a later Use on this group reaches
// neither the child nor the child's routes.
RouterGroup RouterGroup::GroupChain(std::string_view relative_path, HandlersChain handlers) const {
  return RouterGroup(engine_, JoinPaths(base_path_, relative_path),
                     Combine(handlers_, std::move(handlers)));
}

void RouterGroup::UseChain(HandlersChain middleware) {
  for (auto& h : middleware) handlers_.push_back(std::move(h));
  // The address comparison is true only for the engine's own base group. Only middleware added
  // there reaches the fallback chains; middleware of other groups never does.
  if (static_cast<RouterGroup*>(engine_) == this) engine_->RebuildFallbackChains();
}

void RouterGroup::Handle(std::string_view method, std::string_view relative_path,
                         HandlersChain handlers) {
  // The route stores the group's handlers as they are at this moment.
  engine_->AddRoute(method, JoinPaths(base_path_, relative_path),
                    Combine(handlers_, std::move(handlers)));
}

// --- Engine --------------------------------------------------------------------

Engine::Engine() : RouterGroup(this, "/", {}) {
  // DebugPrint writes only in debug mode. The message ends in a blank line, which separates it
  // from the route lines that follow.
  DebugPrint(
      "[WARNING] Running in \"debug\" mode. Switch to \"release\" mode in production.\n"
      " - using configuration:\tRunMode = \"release\"\n"
      " - using code:\tplatform::web::SetMode(\"release\")\n\n");
}

Engine::~Engine() = default;

void Engine::NoRouteChain(HandlersChain handlers) {
  no_route_ = std::move(handlers);
  RebuildFallbackChains();
}

void Engine::NoMethodChain(HandlersChain handlers) {
  no_method_ = std::move(handlers);
  RebuildFallbackChains();
}

void Engine::RebuildFallbackChains() {
  // Both fallback chains are rebuilt from the current middleware whenever Use, NoRoute or NoMethod
  // is called. Because of this, middleware added after NoRoute still runs in front of the no-route
  // handlers.
  all_no_route_ = Combine(handlers_, no_route_);
  all_no_method_ = Combine(handlers_, no_method_);
}

void Engine::AddRoute(std::string_view method, std::string path, HandlersChain handlers) {
  // Registration errors throw through Panic rather than return an Error. The tests expect a Fault.
  if (method.empty()) Panic("HTTP method can not be empty");
  if (handlers.empty()) Panic("there must be at least one handler");
  // Pads the method to 6 columns and the path to 25 columns, then shows the last handler's name
  // and the chain length. A longer path is not cut, only followed by one space.
  DebugPrintf("%-6s %-25s --> %s (%d handlers)", method, path, HandlerName(handlers.back()),
              handlers.size());
  Tree* tree = nullptr;
  for (auto& t : trees_) {
    if (t->method == method) tree = t.get();
  }
  if (tree == nullptr) {
    trees_.push_back(std::make_unique<Tree>());
    tree = trees_.back().get();
    tree->method = std::string(method);
  }
  // An invalid or conflicting path reported by the tree also becomes a Panic, so the route is not
  // added.
  if (Error err = tree->routes.Add(std::move(path), std::move(handlers))) Panic(err);
  // Tracks the largest parameter count of any route so that new contexts reserve that much.
  // Contexts already in the pool keep the capacity they had.
  if (tree->routes.max_params() > max_params_) max_params_ = tree->routes.max_params();
}

// Takes a pooled context under the lock; creating a new one happens outside it.
std::unique_ptr<Context> Engine::Acquire() {
  {
    std::lock_guard<std::mutex> lock(pool_mu_);
    if (!pool_.empty()) {
      std::unique_ptr<Context> c = std::move(pool_.back());
      pool_.pop_back();
      return c;
    }
  }
  auto c = std::make_unique<Context>();
  c->params_.reserve(max_params_);
  return c;
}

void Engine::Release(std::unique_ptr<Context> c) {
  // Clears the request pointer so a pooled context never refers to a request that has finished.
  c->request_ = nullptr;
  std::lock_guard<std::mutex> lock(pool_mu_);
  pool_.push_back(std::move(c));
}

void Engine::Serve(http::Request& request, http::ResponseWriter& response) {
  // The destructor returns the context to the pool on every exit from Serve, including when a
  // handler throws.
  struct Lease {
    Engine* engine;
    std::unique_ptr<Context> context;
    ~Lease() { engine->Release(std::move(context)); }
  } lease{this, Acquire()};
  Context& c = *lease.context;
  c.Reset(&request, &response);
  ResponseWriter& engine_writer = *c.engine_writer_;
  // Runs a fallback chain with `status` preset; writes `body` as plain text
  // when the chain wrote nothing and left that status.
  auto serve_error = [&](const HandlersChain& chain, int status, std::string_view body) {
    // Presets 404 or 405 before the chain runs, so handlers read that status from c.status().
    engine_writer.WriteHeader(status);
    c.Run(&chain);
    if (engine_writer.Written()) return;
    if (engine_writer.Status() == status) {
      engine_writer.Header().Set("Content-Type", "text/plain");
      engine_writer.Write(body);
      return;
    }
    // The chain changed the status without writing a body (for example 451). Only the head is
    // sent, and the fallback text is not written.
    engine_writer.WriteHeaderNow();
  };

  const std::string& method = request.method;
  const std::string& path = request.path;
  // Only the tree of the request's method is searched. The break below ends the search after that
  // tree, whether or not its redirect applied.
  for (const auto& tree : trees_) {
    if (tree->method != method) continue;
    if (const Route* route = tree->routes.Find(path, &c.params_)) {
      c.full_path_ = route->path;
      c.Run(&route->handlers);
      // Sends the head when the route only set a status (such as 202) and wrote no body. The head
      // is written once.
      engine_writer.WriteHeaderNow();
      return;
    }
    // The redirect is looked up only in the same method's tree, and the checks before it rule out
    // CONNECT and the root path.
    if (method != "CONNECT" && path != "/" && redirect_trailing_slash &&
        RedirectTrailingSlash(*tree, c)) {
      return;
    }
    break;
  }
  // Any other method's tree that matches the path selects 405. The matches go into a throwaway
  // Params, so the context's parameters are not filled.
  if (handle_method_not_allowed) {
    for (const auto& tree : trees_) {
      if (tree->method == method) continue;
      Params ignored;
      if (tree->routes.Find(path, &ignored) != nullptr) {
        serve_error(all_no_method_, 405, kMethodNotAllowedBody);
        return;
      }
    }
  }
  serve_error(all_no_route_, 404, kNotFoundBody);
}

namespace {

// The X-Forwarded-Prefix value reduced to letters, digits, "/" and "-", with
// single slashes; empty when the header gives no prefix.
std::string ForwardedPrefix(std::string_view header) {
  // A CleanPath result of "." counts as no prefix; in the cases here, this is what an empty or
  // absent header gives.
  std::string cleaned = CleanPath(header);
  if (cleaned == ".") return "";
  std::string prefix;
  // Keeps only letters, digits, "-" and "/", and folds repeated "/". For example, "/a<b>\"c//d/"
  // becomes "/abc/d".
  for (char ch : cleaned) {
    const bool safe = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                      (ch >= '0' && ch <= '9') || ch == '/' || ch == '-';
    if (!safe) continue;
    if (ch == '/' && !prefix.empty() && prefix.back() == '/') continue;
    prefix.push_back(ch);
  }
  return prefix;
}

}  // namespace

// Toggles the trailing "/" of the path and redirects only when that candidate matches in the same
// method's tree. For example, "/pumtra/pumtra/" tries "/pumtra/pumtra", and "/pumtra/swagger"
// tries "/pumtra/swagger/", which the catch-all route accepts.
bool Engine::RedirectTrailingSlash(const Tree& tree, Context& c) {
  const http::Request& request = c.request();
  const std::string& path = request.path;
  std::string candidate;
  if (path.size() > 1 && path.back() == '/') {
    candidate = path.substr(0, path.size() - 1);
  } else {
    candidate = path + "/";
  }
  Params ignored;
  if (tree.routes.Find(candidate, &ignored) == nullptr) return false;

  // The target is rebuilt from the path with the prefix in front and then gets the same toggle.
  // For example, prefix "/api" and path "/pumtra/pumtra/" give "/api//pumtra/pumtra", which the
  // cleaning below folds to single slashes.
  std::string target = path;
  if (std::string prefix = ForwardedPrefix(request.headers.Get("X-Forwarded-Prefix"));
      !prefix.empty()) {
    target = prefix + "/" + path;
  }
  if (target.size() > 1 && target.back() == '/') {
    target.pop_back();
  } else {
    target += '/';
  }

  // GET gets 301. Every other method gets 307, which tells the client to keep the method and body.
  const int status = request.method == "GET" ? 301 : 307;
  // A target with "?" but an empty query still keeps the "?": "/pumtra/pumtra/?" redirects to
  // "/pumtra/pumtra?".
  const bool force_query = request.target.find('?') != std::string::npos;
  std::string query;
  if (!request.raw_query.empty() || force_query) query = "?" + request.raw_query;
  // Re-escapes the decoded path, so "a%3Fb" stays escaped and is not read as a query, and "%C3%A9"
  // comes back unchanged.
  const std::string escaped = EscapePath(target);
  DebugPrintf("redirecting request %d: %s --> %s", status, target, escaped + query);

  // The Location is the target cleaned as a path, its trailing "/" kept.
  std::string location = CleanPath(escaped);
  // CleanPath drops a trailing "/"; it is put back so "/pumtra/swagger/" keeps it.
  if (escaped.back() == '/' && location.back() != '/') location += '/';
  location = HexEscapeNonASCII(location + query);

  ResponseWriter& w = c.writer();
  w.Header().Set("Location", location);
  // Content-Type is set for GET and HEAD only, and only GET gets a body. Other methods get a bare
  // head.
  if (request.method == "GET" || request.method == "HEAD") {
    w.Header().Set("Content-Type", "text/html; charset=utf-8");
  }
  w.WriteHeader(status);
  if (request.method == "GET") {
    // The HTML escape turns "&" into "&amp;", "'" into "&#39;" and "<" into "&lt;", as the tests
    // show.
    w.Write("<a href=\"" + HTMLEscape(location) + "\">Moved Permanently</a>.\n\n");
  }
  w.WriteHeaderNow();
  return true;
}

}  // namespace platform::web
