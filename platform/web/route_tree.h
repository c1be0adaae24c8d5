// The routes of one HTTP method, as a tree of path segments. A segment is
// static text, a parameter ":name" (one non-empty segment) or, as the last
// segment, a catch-all "*name" (the rest of the path from the "/" before it,
// that "/" included). Lookup prefers static text over a parameter over a
// catch-all, and backtracks when a preferred branch leads nowhere.
//
// Build the tree on one thread; lookups are then safe from any number of
// threads.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/error/error.h"
#include "platform/web/context.h"

namespace platform::web {

struct Route {
  std::string path;  // as registered, e.g. "/cards/:id"
  HandlersChain handlers;
};

class RouteTree {
 public:
  RouteTree();
  ~RouteTree();
  RouteTree(const RouteTree&) = delete;
  RouteTree& operator=(const RouteTree&) = delete;

  // Adds a route at `path`. Returns an error for a path that does not begin
  // with "/", a malformed wildcard, a catch-all before the end, a parameter
  // named differently from one already at that place, or a path already
  // registered.
  Error Add(std::string path, HandlersChain handlers);

  // The route matching `path`, with its parameters appended to `params` in
  // path order; null (and `params` unchanged) when none matches.
  const Route* Find(std::string_view path, Params* params) const;

  // The largest number of parameters of any route.
  size_t max_params() const { return max_params_; }

 private:
  struct Node;
  std::unique_ptr<Node> root_;
  size_t max_params_ = 0;
};

}  // namespace platform::web
