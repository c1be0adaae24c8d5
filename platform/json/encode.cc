/*
 * Writes a Value tree to a Writer without recursion. Scalars go straight out, and each array or
 * object pushes a frame that records which child comes next. After every value the inner loop
 * looks for the next child. Finished containers are popped on the way, each with its closing
 * bracket, until a child turns up or the stack is empty. Members go out in their stored order,
 * each key before its value, and numbers are written as their kept text.
 */
#include "platform/json/encode.h"

#include <vector>

namespace platform::json {

void EncodeJSON(Writer& w, const Value& v) {
  // Containers being written, with the index of their next child; an explicit
  // stack keeps deep documents off the call stack.
  struct Open {
    const Value* container;
    size_t next;
  };
  std::vector<Open> open;
  const Value* current = &v;
  for (;;) {
    switch (current->kind()) {
      case Value::Kind::kNull:
        w.Null();
        break;
      case Value::Kind::kBool:
        w.Bool(current->boolean());
        break;
      case Value::Kind::kNumber:
        w.Raw(current->number_text());
        break;
      case Value::Kind::kString:
        w.String(current->string());
        break;
      case Value::Kind::kArray:
        w.BeginArray();
        open.push_back({current, 0});
        break;
      case Value::Kind::kObject:
        w.BeginObject();
        open.push_back({current, 0});
        break;
    }
    // Whether the value just handled was a scalar or a freshly opened container, all remaining
    // work is now on the stack.
    current = nullptr;
    while (current == nullptr) {
      if (open.empty()) return;
      Open& top = open.back();
      if (top.container->is_array()) {
        if (top.next < top.container->array().size()) {
          current = &top.container->array()[top.next++];
          continue;
        }
        w.EndArray();
      } else {
        if (top.next < top.container->object().size()) {
          const Value::Member& member = top.container->object()[top.next++];
          w.Key(member.first);
          current = &member.second;
          continue;
        }
        w.EndObject();
      }
      // Only a container with no children left is popped, so the search goes on in its parent.
      open.pop_back();
    }
  }
}

}  // namespace platform::json
