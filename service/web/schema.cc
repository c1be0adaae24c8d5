/*
 * Writes the answer records of schema.h as JSON objects, emitting every member even when it holds
 * its zero value.
 */
#include "service/web/schema.h"

#include <utility>

#include "platform/json/writer.h"

namespace service::web::schema {

InsertedIDResult NewInsertedIDResult(std::string id) { return InsertedIDResult{std::move(id)}; }

void EncodeJSON(platform::json::Writer& w, const ErrorItem& item) {
  w.BeginObject();
  w.Key("code");
  w.Int(item.Code);
  w.Key("message");
  w.String(item.Message);
  w.EndObject();
}

void EncodeJSON(platform::json::Writer& w, const InsertedIDResult& result) {
  w.BeginObject();
  w.Key("InsertedID");
  w.String(result.ID);
  w.EndObject();
}

void EncodeJSON(platform::json::Writer& w, const StatusText& text) { w.String(text.value); }

// The status goes through the StatusText overload, so it appears as a plain JSON string and not as
// an object.
void EncodeJSON(platform::json::Writer& w, const StatusResult& result) {
  w.BeginObject();
  w.Key("status");
  EncodeJSON(w, result.Status);
  w.EndObject();
}

}  // namespace service::web::schema
