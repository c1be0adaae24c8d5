/*
 * Checks the exact JSON text that each schema record encodes to, including zero values, an empty
 * ID and character escaping.
 */
#include "service/web/schema.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/json/writer.h"

namespace service::web::schema {
namespace {

template <class T>
std::string Encode(const T& value) {
  // Each encoding must leave the writer without an error; the text is returned even when that
  // check fails.
  platform::json::Writer w;
  EncodeJSON(w, value);
  EXPECT_EQ(w.error(), nullptr);
  return w.text();
}

TEST(Schema, EveryMemberIsWritten) {
  EXPECT_EQ(Encode(ErrorItem{404, "资源不存在"}), R"({"code":404,"message":"资源不存在"})");
  EXPECT_EQ(Encode(ErrorItem{}), R"({"code":0,"message":""})");
  EXPECT_EQ(Encode(NewInsertedIDResult("")), R"({"InsertedID":""})");
  EXPECT_EQ(Encode(NewInsertedIDResult("1700000000000000000")),
            R"({"InsertedID":"1700000000000000000"})");
  EXPECT_EQ(Encode(StatusResult{StatusText{"OK"}}), R"({"status":"OK"})");
  EXPECT_EQ(Encode(ErrorItem{400, "<a>&"}), R"({"code":400,"message":"\u003ca\u003e\u0026"})");
  EXPECT_EQ(StatusText{"OK"}.String(), "OK");
}

}  // namespace
}  // namespace service::web::schema
