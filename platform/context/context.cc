/*
 * Stores each context as a chain of shared immutable nodes, each pointing at its parent's node, so
 * deriving never copies or alters existing pairs. Each node keeps the effective deadline, so
 * Deadline reads one node while Value walks the chain.
 */
#include "platform/context/context.h"

namespace platform {

struct Context::Node {
  std::shared_ptr<const Node> parent;
  const void* key = nullptr;  // null for a deadline node
  std::any value;
  std::optional<Clock::time_point> deadline;  // effective deadline at this node
};

Context Context::WithValue(const void* key, std::any value) const {
  auto node = std::make_shared<Node>();
  node->parent = node_;
  node->key = key;
  node->value = std::move(value);
  // Copying the inherited deadline keeps Deadline a one-node read below value nodes.
  node->deadline = Deadline();
  return Context(std::move(node));
}

Context Context::WithDeadline(Clock::time_point deadline) const {
  auto node = std::make_shared<Node>();
  node->parent = node_;
  std::optional<Clock::time_point> inherited = Deadline();
  // Keeps the earlier time: a parent deadline at +5s and a request at +9s gives +5s.
  node->deadline = inherited && *inherited < deadline ? *inherited : deadline;
  return Context(std::move(node));
}

Context Context::WithTimeout(Clock::duration timeout) const {
  return WithDeadline(Clock::now() + timeout);
}

const std::any* Context::Value(const void* key) const {
  for (const Node* n = node_.get(); n != nullptr; n = n->parent.get()) {
    if (n->key == key) return &n->value;
  }
  return nullptr;
}

std::optional<Context::Clock::time_point> Context::Deadline() const {
  return node_ ? node_->deadline : std::nullopt;
}

}  // namespace platform
