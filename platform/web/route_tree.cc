#include "platform/web/route_tree.h"

#include <utility>
#include <vector>

#include "platform/fmt/format.h"

namespace platform::web {

struct RouteTree::Node {
  std::vector<std::pair<std::string, std::unique_ptr<Node>>> statics;
  std::string param_name;
  std::unique_ptr<Node> param;
  std::string catch_all_name;
  std::unique_ptr<Route> catch_all;
  std::unique_ptr<Route> route;

  Node* Static(std::string_view segment) const {
    for (const auto& [text, child] : statics) {
      if (text == segment) return child.get();
    }
    return nullptr;
  }
};

RouteTree::RouteTree() : root_(std::make_unique<Node>()) {}
RouteTree::~RouteTree() = default;

namespace {

Error PathError(std::string_view what, const std::string& path) {
  return NewError(Format("%s in path '%s'", what, path));
}

bool HasWildcard(std::string_view text) {
  return text.find(':') != std::string_view::npos || text.find('*') != std::string_view::npos;
}

}  // namespace

Error RouteTree::Add(std::string path, HandlersChain handlers) {
  if (path.empty() || path.front() != '/') return PathError("path must begin with '/'", path);
  Node* node = root_.get();
  size_t params = 0;
  size_t pos = 1;
  while (true) {
    size_t end = path.find('/', pos);
    const bool last = end == std::string::npos;
    std::string_view segment =
        std::string_view(path).substr(pos, last ? std::string::npos : end - pos);
    if (!segment.empty() && (segment.front() == ':' || segment.front() == '*')) {
      std::string_view name = segment.substr(1);
      if (name.empty()) return PathError("wildcards must be named with a non-empty name", path);
      if (HasWildcard(name))
        return PathError("only one wildcard per path segment is allowed", path);
      ++params;
      if (segment.front() == '*') {
        if (!last)
          return PathError("catch-all routes are only allowed at the end of the path", path);
        if (node->catch_all) {
          if (node->catch_all_name != name) {
            return PathError(Format("catch-all '%s' conflicts with existing wildcard '*%s'",
                                    segment, node->catch_all_name),
                             path);
          }
          return PathError("handlers are already registered", path);
        }
        node->catch_all_name = std::string(name);
        node->catch_all = std::make_unique<Route>(Route{path, std::move(handlers)});
        break;
      }
      if (node->param && node->param_name != name) {
        return PathError(
            Format("'%s' conflicts with existing wildcard ':%s'", segment, node->param_name), path);
      }
      if (!node->param) {
        node->param_name = std::string(name);
        node->param = std::make_unique<Node>();
      }
      node = node->param.get();
    } else {
      if (HasWildcard(segment)) return PathError("wildcards must begin a path segment", path);
      Node* child = node->Static(segment);
      if (child == nullptr) {
        node->statics.emplace_back(std::string(segment), std::make_unique<Node>());
        child = node->statics.back().second.get();
      }
      node = child;
    }
    if (last) {
      if (node->route) return PathError("handlers are already registered", path);
      node->route = std::make_unique<Route>(Route{path, std::move(handlers)});
      break;
    }
    pos = end + 1;
  }
  if (params > max_params_) max_params_ = params;
  return nullptr;
}

namespace {

// Matches `rest` (the text after a "/" of the path) below `node`.
template <class Node>
const Route* Match(const Node& node, std::string_view rest, Params* params) {
  const size_t slash = rest.find('/');
  const bool last = slash == std::string_view::npos;
  const std::string_view segment = rest.substr(0, slash);
  const std::string_view next = last ? std::string_view() : rest.substr(slash + 1);

  auto descend = [&](const Node& child) -> const Route* {
    if (last) return child.route.get();
    return Match(child, next, params);
  };

  if (const Node* child = node.Static(segment)) {
    if (const Route* r = descend(*child)) return r;
  }
  if (node.param && !segment.empty()) {
    params->push_back(Param{node.param_name, std::string(segment)});
    if (const Route* r = descend(*node.param)) return r;
    params->pop_back();
  }
  if (node.catch_all) {
    // The value starts at the "/" in front of `rest`.
    params->push_back(Param{node.catch_all_name, std::string(rest.data() - 1, rest.size() + 1)});
    return node.catch_all.get();
  }
  return nullptr;
}

}  // namespace

const Route* RouteTree::Find(std::string_view path, Params* params) const {
  if (path.empty() || path.front() != '/') return nullptr;
  return Match(*root_, path.substr(1), params);
}

}  // namespace platform::web
