#include "platform/json/encode.h"

namespace platform::json {

void EncodeJSON(Writer& w, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kNull:
      w.Null();
      return;
    case Value::Kind::kBool:
      w.Bool(v.boolean());
      return;
    case Value::Kind::kNumber:
      w.Raw(v.number_text());
      return;
    case Value::Kind::kString:
      w.String(v.string());
      return;
    case Value::Kind::kArray:
      w.BeginArray();
      for (const Value& element : v.array()) EncodeJSON(w, element);
      w.EndArray();
      return;
    case Value::Kind::kObject:
      w.BeginObject();
      for (const Value::Member& member : v.object()) {
        w.Key(member.first);
        EncodeJSON(w, member.second);
      }
      w.EndObject();
      return;
  }
}

}  // namespace platform::json
