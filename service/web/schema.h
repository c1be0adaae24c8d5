// Records of the JSON answers: the error body (ErrorItem), the body of a
// successful create (InsertedIDResult) and of a successful update or delete
// (StatusResult). Each encodes through platform/json's ADL hook EncodeJSON,
// always writing every member.
//
//   platform::json::Marshal(schema::NewInsertedIDResult(id), &body);  // {"InsertedID":"..."}
//
// Plain values: safe to copy and share.
#pragma once

#include <cstdint>
#include <string>

namespace platform::json {
class Writer;
}

namespace service::web::schema {

// {"code":<Code>,"message":<Message>}
struct ErrorItem {
  int64_t Code = 0;
  std::string Message;
};

// {"InsertedID":<ID>}; ID's example value for API descriptions is
// "5cceba2cc7157e23ae172c28".
struct InsertedIDResult {
  std::string ID;
};

InsertedIDResult NewInsertedIDResult(std::string id);

// A text type, written in JSON as plain text.
struct StatusText {
  std::string value;
  std::string String() const { return value; }
};

// {"status":<Status>}
struct StatusResult {
  StatusText Status;
};

void EncodeJSON(platform::json::Writer& w, const ErrorItem& item);
void EncodeJSON(platform::json::Writer& w, const InsertedIDResult& result);
void EncodeJSON(platform::json::Writer& w, const StatusText& text);
void EncodeJSON(platform::json::Writer& w, const StatusResult& result);

}  // namespace service::web::schema
