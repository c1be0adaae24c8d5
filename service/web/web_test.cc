/*
 * Tests the helpers of web.h through WebTest's Serve, which runs one handler for a request and
 * returns the recorded answer; log lines are read from the capture. The cases cover project
 * lookup, ParseJSON's decoding and project rewrite, ResJSON's placeholder substitution, stored
 * bytes and chain stop, and ResError's choice of record, body and log entry.
 */
#include "service/web/web.h"

#include <gtest/gtest.h>

#include <boost/describe/class.hpp>
#include <cmath>
#include <map>
#include <string>

#include "service/web/web_testing.h"

namespace service::web {
namespace {

using platform::web::Context;

// The header wins over the query, and empty values count as absent. The query value is URL-decoded
// ("q+1%21" gives "q 1!") and its name must match exactly, while the header is found whatever its
// case.
TEST_F(WebTest, GetProjectNameFromHeaderThenQueryThenDefault) {
  struct Case {
    std::string target, header, want;
  } cases[] = {
      {"/x", "", "default"},
      {"/x", "p1", "p1"},
      {"/x?x-request-project=q+1%21", "", "q 1!"},
      {"/x?x-request-project=q", "h", "h"},
      {"/x?x-request-project=", "", "default"},
      {"/x?X-Request-Project=q", "", "default"},  // the parameter name is exact
  };
  for (const auto& tc : cases) {
    std::string got;
    std::vector<std::pair<std::string, std::string>> headers;
    if (!tc.header.empty()) headers.emplace_back("X-Request-Project", tc.header);
    Serve([&](Context& c) { got = GetProjectName(c); }, "GET", tc.target, {}, headers);
    EXPECT_EQ(got, tc.want) << tc.target << " header " << tc.header;
  }
}

struct Item {
  std::string Name;
  int64_t Count = 0;
};
// Describing Item lets the codec encode and decode it by member name.
BOOST_DESCRIBE_STRUCT(Item, (), (Name, Count))

TEST_F(WebTest, ParseJSONReadsTheFirstValueAndWrapsFailuresAs400) {
  // On failure the target keeps its earlier value, and "null" succeeds while also leaving it
  // alone. Member names match without regard to case, unknown members are ignored, and data after
  // the first value is never read.
  struct Case {
    std::string body;
    std::string message;  // empty: success
    Item want;
  } cases[] = {
      {"", "解析请求参数发生错误 - EOF", {"keep", 1}},
      {"  \n", "解析请求参数发生错误 - EOF", {"keep", 1}},
      {"null", "", {"keep", 1}},
      {"{\"name\":\"a\",\"COUNT\":2,\"other\":true}", "", {"a", 2}},
      {"{\"Name\":\"b\"} trailing {", "", {"b", 1}},
      {"{\"Name\":", "解析请求参数发生错误 - unexpected EOF", {"keep", 1}},
  };
  for (const auto& tc : cases) {
    Item item{"keep", 1};
    platform::Error err;
    Serve([&](Context& c) { err = ParseJSON(c, &item); }, "POST", "/pumtra/pumtra", tc.body);
    SCOPED_TRACE(tc.body);
    if (tc.message.empty()) {
      EXPECT_EQ(err, nullptr) << platform::ErrorText(err);
    } else {
      auto re = errors::UnWrapResponse(err);
      ASSERT_NE(re, nullptr);
      EXPECT_EQ(re->Message, tc.message);
      EXPECT_EQ(re->Code, 400);
      EXPECT_EQ(re->StatusCode, 400);
      ASSERT_NE(re->ERR, nullptr);
      // The message is the fixed prefix followed by the codec's own error text, which is kept as
      // the cause.
      EXPECT_EQ("解析请求参数发生错误 - " + re->ERR->Text(), tc.message);
    }
    EXPECT_EQ(item.Name, tc.want.Name);
    EXPECT_EQ(item.Count, tc.want.Count);
  }
  Item item;
  platform::Error err;
  // A type mismatch fails too; only the prefix of its message is fixed.
  Serve([&](Context& c) { err = ParseJSON(c, &item); }, "POST", "/x", "{\"Count\":\"text\"}");
  ASSERT_NE(err, nullptr);
  EXPECT_TRUE(errors::UnWrapResponse(err)->Message.starts_with("解析请求参数发生错误 - json: "));
}

TEST_F(WebTest, ParseJSONRewritesTheProjectNameUnderTheListedPrefixes) {
  // The body is decoded into the empty map, then re-encoded with "default" replaced and decoded
  // into the same map again. This adds the "__project_id__" key beside the original members.
  // "DEFAULT" stays because the replacement is case-sensitive.
  const std::string body = R"({"default":"a-default-b","x":"DEFAULT"})";
  // Decoding into a map keeps the members it already holds.
  const std::map<std::string, std::string> rewritten = {
      {"__project_id__", "a-__project_id__-b"}, {"default", "a-default-b"}, {"x", "DEFAULT"}};
  const std::map<std::string, std::string> untouched = {{"default", "a-default-b"},
                                                        {"x", "DEFAULT"}};
  // Only PUT, POST and PATCH under the listed prefixes rewrite. "/corex" counts as under "/core"
  // while "/core/dataRecord" does not, and a lower-case method never matches.
  struct Case {
    std::string method, path;
    bool rewrite;
  } cases[] = {
      {"PATCH", "/warning/1", true},     {"POST", "/core/x", true},
      {"PUT", "/corex", true},           {"POST", "/report", true},
      {"POST", "/ext/a", true},          {"POST", "/core/dataRecord/1", false},
      {"GET", "/warning/1", false},      {"DELETE", "/warning/1", false},
      {"POST", "/pumtra/pumtra", false}, {"post", "/warning", false},
  };
  for (const auto& tc : cases) {
    std::map<std::string, std::string> target;
    platform::Error err;
    Serve([&](Context& c) { err = ParseJSON(c, &target); }, tc.method, tc.path, body);
    EXPECT_EQ(err, nullptr);
    EXPECT_EQ(target, tc.rewrite ? rewritten : untouched) << tc.method << " " << tc.path;
  }

  // Every occurrence is replaced, and the project comes from the header when one is sent.
  std::map<std::string, std::string> target;
  Serve([&](Context& c) { EXPECT_EQ(ParseJSON(c, &target), nullptr); }, "POST", "/ext/1",
        R"({"k":"p7 and p7"})", {{"x-request-project", "p7"}});
  EXPECT_EQ(target.at("k"), "__project_id__ and __project_id__");

  // Decoding into a struct replaces the member's value outright, so no old value stays beside the
  // new one.
  Item item;
  Serve([&](Context& c) { EXPECT_EQ(ParseJSON(c, &item), nullptr); }, "PATCH", "/warning",
        R"({"Name":"default-default"})");
  EXPECT_EQ(item.Name, "__project_id__-__project_id__");
}

// An outer middleware reads the stored bytes after Next returns, and the second handler shows
// whether ResJSON stopped the chain.
TEST_F(WebTest, ResJSONWritesStoresAndStopsTheChain) {
  std::string stored;
  bool later_ran = false;
  auto run = [&](std::string_view method, int64_t status) {
    platform::web::Engine engine;
    engine.Use([&](Context& c) {
      c.Next();
      stored = *std::any_cast<std::shared_ptr<const std::string>>(*c.Get(kResBodyKey));
    });
    auto answer = [status](Context& c) {
      ResJSON(c, status, std::map<std::string, std::string>{{"p", "__project_id__/x"}});
    };
    engine.Handle(method, "/x", {answer, [&](Context&) { later_ran = true; }});
    platform::http::Request request =
        platform::web::testing::MakeRequest(method, "/x?x-request-project=p9");
    platform::web::testing::Recorder r;
    engine.Serve(request, r);
    return r;
  };

  platform::web::testing::Recorder r = run("GET", 200);
  EXPECT_EQ(r.status(), 200);
  // For a GET the placeholder becomes the query's project, p9, and the stored bytes equal the body
  // that was sent.
  EXPECT_EQ(r.body(), R"({"p":"p9/x"})");
  EXPECT_EQ(r.headers().Get("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(stored, r.body());
  EXPECT_FALSE(later_ran);

  // The request is not a GET, so the placeholder is answered as it stands.
  r = run("POST", 201);
  EXPECT_EQ(r.status(), 201);
  EXPECT_EQ(r.body(), R"({"p":"__project_id__/x"})");

  // Statuses that allow no body send only the head, still with the JSON content type.
  for (int64_t status : {204, 304, 101}) {
    r = run("GET", status);
    EXPECT_EQ(r.status(), status);
    EXPECT_EQ(r.body(), "");
    EXPECT_EQ(r.headers().Get("Content-Type"), "application/json; charset=utf-8");
  }
}

// NaN cannot be encoded, so ResJSON raises a Fault, which reaches the caller of Serve.
TEST_F(WebTest, ResJSONFaultsOnAValueTheCodecCannotEncode) {
  EXPECT_THROW(Serve([](Context& c) { ResJSON(c, 200, std::nan("")); }, "GET", "/x"),
               platform::Fault);
}

TEST_F(WebTest, ResOKAndResSuccess) {
  EXPECT_EQ(Serve([](Context& c) { ResOK(c); }, "DELETE", "/x").body(), R"({"status":"OK"})");
  auto r = Serve([](Context& c) { ResSuccess(c, std::string("a<b")); }, "GET", "/x");
  EXPECT_EQ(r.status(), 200);
  EXPECT_EQ(r.body(), R"("a\u003cb")");
}

TEST_F(WebTest, ResErrorChoosesCopiesAndLogs) {
  // A record with a Key answers {Key: Message}; the request is a GET, so its placeholder becomes
  // p1.
  auto keyed = std::make_shared<errors::ResponseError>();
  keyed->Code = 400;
  keyed->StatusCode = 400;
  keyed->Message = "bad __project_id__";
  keyed->Key = "error";

  // Each case gives the error, an optional status override, the expected answer, and the expected
  // log level and message, with the level left empty when nothing is logged.
  struct Case {
    std::string name;
    platform::Error err;
    std::optional<int64_t> status;
    int want_status;
    std::string want_body;
    std::string level;  // "" when nothing is logged
    std::string logged;
  } cases[] = {
      {"plain",
       platform::NewError("disk 100% full"),
       {},
       400,
       R"({"code":400,"message":"disk 100% full"})",
       "warning",
       "disk 100% full"},
      {"predefined",
       errors::ErrBadRequest,
       {},
       400,
       R"({"code":400,"message":"请求发生错误"})",
       "",
       ""},
      {"override", errors::ErrNotFound, 410, 410, R"({"code":404,"message":"资源不存在"})", "", ""},
      {"none", nullptr, {}, 500, R"({"code":500,"message":"服务器发生错误"})", "", ""},
      {"5xx cause",
       errors::WrapResponse(platform::NewError("db down"), 503, 503, "busy"),
       {},
       503,
       R"({"code":503,"message":"busy"})",
       "error",
       "db down"},
      {"3xx cause",
       errors::WrapResponse(platform::NewError("moved"), 302, 302, "m"),
       {},
       302,
       R"({"code":302,"message":"m"})",
       "",
       ""},
      {"empty message",
       errors::WrapResponse(platform::NewError("why"), 401, 401, ""),
       {},
       401,
       R"({"code":401,"message":"why"})",
       "warning",
       "why"},
      {"key", keyed, {}, 400, R"({"error":"bad p1"})", "", ""},
  };
  // The override case answers 410 with code 404, and the 302 case has a cause but logs nothing.
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    capture_->lines.clear();
    auto r = Serve(
        [&](Context& c) {
          // A case with a status goes through the three-argument overload.
          if (tc.status) {
            ResError(c, tc.err, *tc.status);
          } else {
            ResError(c, tc.err);
          }
        },
        "GET", "/x?x-request-project=p1");
    EXPECT_EQ(r.status(), tc.want_status);
    EXPECT_EQ(r.body(), tc.want_body);
    auto lines = Lines();
    if (tc.level.empty()) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Member(lines[0], "level"), tc.level);
    EXPECT_EQ(Member(lines[0], "msg"), tc.logged);
    // Only error-level entries carry the cause's text as their stack; a warning entry has no stack
    // member.
    EXPECT_EQ(Member(lines[0], "stack"), tc.level == "error" ? tc.logged : "<absent>");
  }
  // Predefined records are never changed by an answer.
  auto not_found = errors::UnWrapResponse(errors::ErrNotFound);
  // After all these answers, the shared predefined records still hold their own status and
  // message, and answering ErrBadRequest still gives its unchanged body.
  EXPECT_EQ(not_found->StatusCode, 404);
  auto internal = errors::UnWrapResponse(errors::ErrInternalServer);
  EXPECT_EQ(internal->Message, "服务器发生错误");
  auto r = Serve([](Context& c) { ResError(c, errors::ErrBadRequest); }, "GET", "/x");
  EXPECT_EQ(r.body(), R"({"code":400,"message":"请求发生错误"})");
}

}  // namespace
}  // namespace service::web
