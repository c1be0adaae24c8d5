// The card endpoints end to end: the built service on SQLite and on
// PostgreSQL (when PUMTRA_PG_URL is set), driven over HTTP with libcurl.
// Each test starts its own service on a table of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness/http_client.h"
#include "tests/harness/service_process.h"

namespace tests {
namespace {

// The card collection route; a single card is this path, "/" and the identifier.
const char kCards[] = "/pumtra/pumtra";

// The card identifiers of a JSON answer, in order.
std::vector<std::string> Ids(const std::string& body) {
  // Compiled once and matched over the raw text, so every member named "id" counts, at any depth,
  // in the order it appears.
  static const std::regex id(R"re("id":"([^"]*)")re");
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(body.begin(), body.end(), id); it != std::sregex_iterator();
       ++it) {
    out.push_back((*it)[1]);
  }
  return out;
}

// Drops order and folds duplicates, for answers whose order the query leaves open.
std::set<std::string> IdSet(const std::string& body) {
  std::vector<std::string> ids = Ids(body);
  return {ids.begin(), ids.end()};
}

// The "message" member of an error body, escapes kept.
std::string Message(const std::string& body) {
  const std::string key = "\"message\":\"";
  size_t at = body.find(key);
  // The last two characters are cut on the assumption that the body ends in the closing quote and
  // brace: for {"code":400,"message":"x"} the key ends at 23 and the size is 26, which leaves "x".
  // A body too short for that is returned inside a marker so the failed expectation shows it.
  if (at == std::string::npos || body.size() < at + key.size() + 2)
    return "<no message: " + body + ">";
  return body.substr(at + key.size(), body.size() - at - key.size() - 2);
}

// rfind starting at position 0 can only match at the very start, so no later occurrence counts.
bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// Suffixes each test name with its database, as in "Update/Sqlite".
std::string DatabaseName(const ::testing::TestParamInfo<Database>& info) {
  return info.param == Database::kSqlite ? "Sqlite" : "Postgres";
}

class CardApiTest : public ::testing::TestWithParam<Database> {
 protected:
  void SetUp() override {
    // Postgres runs need a server URL in the environment; without one the Postgres half of every
    // test is skipped, not failed.
    if (GetParam() == Database::kPostgres && !PostgresAvailable()) {
      GTEST_SKIP() << "PUMTRA_PG_URL is not set";
    }
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The test name carries a "/Sqlite" or "/Postgres" suffix, which is cut, so "Update/Sqlite"
    // uses table "ca_Update" on either database.
    table_ = "ca_" + name.substr(0, name.find('/'));
  }

  void TearDown() override {
    if (svc_) {
      // The service must stop with exit code 0; its stderr is printed when it does not.
      EXPECT_EQ(svc_->Stop(), 0) << svc_->process().Stderr();
    }
    if (GetParam() == Database::kPostgres) {
      // Only the Postgres tables are dropped here, by the names the last Start recorded.
      for (const std::string& t : tables_) DropCardTable(GetParam(), "", t);
    }
  }

  // Starts the service with `extra_yaml`; with `tables` empty, on the table
  // of this test configured as TableName.
  void Start(const std::string& extra_yaml = "", std::vector<std::string> tables = {},
             const std::string& run_mode = "release") {
    ServiceOptions o;
    o.database = GetParam();
    // With no tables given, the test's own table is the only one and is named as TableName ahead
    // of any extra configuration.
    if (tables.empty()) {
      tables = {table_};
      o.extra_yaml = "TableName: " + table_ + "\n";
    }
    // Remembered for TearDown, which drops these tables after the service has stopped.
    o.tables = tables_ = tables;
    o.extra_yaml += extra_yaml;
    o.run_mode = run_mode;
    // The service runs in UTC, so the times it stamps and prints carry a Z offset.
    o.env = {{"TZ", "UTC"}};
    // emplace ends any service still held before starting the new one.
    svc_.emplace(ServiceProcess::Start(o));
  }

  std::string Url(const std::string& path) const { return svc_->url(path); }
  std::string QueryUrl(const std::string& document) const {
    // The whole JSON document goes URL-escaped into the "query" parameter, the only carrier of a
    // list query.
    return Url(std::string(kCards) + "?query=" + QueryEscape(document));
  }

  HttpResponse Post(const std::string& body, const std::vector<std::string>& headers = {}) {
    return client_.Do("POST", Url(kCards), body, headers);
  }
  HttpResponse GetCard(const std::string& id, const std::vector<std::string>& headers = {}) {
    return client_.Get(Url(std::string(kCards) + "/" + id), headers);
  }
  HttpResponse List(const std::string& document) { return client_.Get(QueryUrl(document)); }

  // Creates a card and expects it stored.
  void Create(const std::string& body, const std::vector<std::string>& headers = {}) {
    HttpResponse r = Post(body, headers);
    ASSERT_EQ(r.status, 200) << body << " -> " << r.body;
  }

  // Five cards for the list queries (c5 has no acquisition time).
  void Seed() {
    Create(
        R"({"id":"c1","well_id":"W1","well_name":"A1-x","cc1":5,"time":"2023-01-02T08:00:00Z"})");
    Create(
        R"({"id":"c2","well_id":"W1","well_name":"A1_y","cc1":6,"time":"2023-01-02T09:00:00Z"})");
    Create(R"({"id":"c3","well_id":"W2","well_name":"B1","cc1":5,"time":"2023-01-02T10:00:00Z"})");
    Create(R"({"id":"c4","well_id":"W2","well_name":"AB1","cc1":7,"time":"2023-01-03T08:00:00Z"})");
    Create(R"({"id":"c5","well_id":"W3","well_name":"A2","cc1":5})");
  }

  std::string table_;
  std::vector<std::string> tables_;
  std::optional<ServiceProcess> svc_;
  HttpClient client_;
};

// Each TEST_P runs once per database, named by DatabaseName.
INSTANTIATE_TEST_SUITE_P(Databases, CardApiTest,
                         ::testing::Values(Database::kSqlite, Database::kPostgres), DatabaseName);

// --- Single-card operations ------------------------------------------------

TEST_P(CardApiTest, CreateAndRead) {
  Start();
  // No identifier is sent, so the service makes one; the time has a +08:00 offset and the body
  // tries to set create_time.
  HttpResponse r =
      Post(R"({"well_id":"W1","well_name":"N1","cc1":2.5,"time":"2023-01-02T08:00:00+08:00",)"
           R"("wy_data":"1,2,3","create_time":"2000-01-01T00:00:00Z"})");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Header("Content-Type"), "application/json; charset=utf-8");
  std::smatch m;
  // A generated identifier is 19 decimal digits with no leading zero.
  ASSERT_TRUE(std::regex_match(r.body, m, std::regex(R"re(\{"InsertedID":"([1-9][0-9]{18})"\})re")))
      << r.body;
  const std::string id = m[1];

  r = GetCard(id);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Ids(r.body), std::vector<std::string>{id});
  EXPECT_NE(r.body.find(R"("well_id":"W1","well_name":"N1")"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find(R"("cc1":2.5)"), std::string::npos) << r.body;
  // 08:00 at +08:00 is read back as midnight UTC.
  EXPECT_NE(r.body.find(R"("time":"2023-01-02T00:00:00Z")"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find(R"("wy_data":"1,2,3")"), std::string::npos) << r.body;
  // The creation time is stamped by the service, whatever the body held.
  EXPECT_EQ(r.body.find("2000-01-01"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find(R"("create_time":"20)"), std::string::npos) << r.body;

  // A caller-chosen identifier is stored and echoed back unchanged.
  r = Post(R"({"id":"abc","well_id":"W2"})");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"InsertedID":"abc"})");
  EXPECT_NE(GetCard("abc").body.find(R"("well_id":"W2")"), std::string::npos);

  // The same identifier twice: the database refuses the second insert.
  r = Post(R"({"id":"abc"})");
  EXPECT_EQ(r.status, 400);
  // Only the prefix is compared, because the rest of the message comes from the database and
  // differs between SQLite and Postgres.
  EXPECT_TRUE(StartsWith(Message(r.body), "创建Pumtra错误:")) << r.body;
}

// A 32-bit field is written with the shortest digits that read back as the
// stored float, zeros past them: 123456789 is stored as 123456792.
TEST_P(CardApiTest, FloatFieldsReadBackAsTheirShortestDigits) {
  Start();
  // 16777217 is 2^24+1, which a float cannot hold, so 16777216 is stored; 123456789 becomes
  // 123456792, whose shortest round-trip digits are 12345679, padded with zeros to 123456790;
  // -1e20 is written in full as an integer.
  ASSERT_EQ(Post(R"({"id":"f","cc1":16777217,"susp_max_load":123456789,"llpl":-1e20})").status,
            200);
  const HttpResponse r = GetCard("f");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_NE(r.body.find(R"("cc1":16777216,)"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find(R"("susp_max_load":123456790,)"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find(R"("llpl":-100000000000000000000)"), std::string::npos) << r.body;
}

// Each body is refused by the JSON decoder before any lookup, so PATCH on the absent card "x"
// still reports a parse error. 1e39 exceeds the float range of cc1.
TEST_P(CardApiTest, BodiesTheDecoderRefuses) {
  Start();
  struct Case {
    std::string body;
    std::string message_prefix;
  } cases[] = {
      {"", "解析请求参数发生错误 - EOF"},
      {"not json", "解析请求参数发生错误 - invalid character 'o'"},
      {R"({"cc1":"fast"})", "解析请求参数发生错误 - json: cannot unmarshal string"},
      {"[1]", "解析请求参数发生错误 - json: cannot unmarshal array"},
      {R"({"cc1":1e39})",
       "解析请求参数发生错误 - json: cannot unmarshal number 1e39 into Go struct field "
       "PumtraData.cc1 of type float32"},
  };
  for (const Case& c : cases) {
    for (const std::string method : {"POST", "PATCH"}) {
      std::string path = method == "POST" ? kCards : std::string(kCards) + "/x";
      HttpResponse r = client_.Do(method, Url(path), c.body);
      EXPECT_EQ(r.status, 400) << method << " " << c.body;
      EXPECT_TRUE(StartsWith(r.body, R"({"code":400,"message":")")) << r.body;
      EXPECT_TRUE(StartsWith(Message(r.body), c.message_prefix)) << method << " " << r.body;
    }
  }
  // An empty list with Count 0 shows that no refused body stored anything.
  HttpResponse r = List("{}");
  EXPECT_EQ(r.body, "[]");
  EXPECT_EQ(r.Header("Count"), "0");
}

TEST_P(CardApiTest, ReadOfAbsentCardIsTheZeroRecord) {
  Start();
  HttpResponse r = GetCard("nope");
  ASSERT_EQ(r.status, 200);
  // An absent identifier still answers 200; only the two time members appear, both at their zero
  // value.
  EXPECT_EQ(r.body, R"({"time":"0001-01-01T00:00:00Z","create_time":"0001-01-01T00:00:00Z"})");
}

TEST_P(CardApiTest, Update) {
  Start();
  Create(R"({"id":"a","well_id":"W1","well_name":"N1","cc1":3,"time":"2023-01-02T08:00:00Z"})");

  // PATCH changes only the members the body names.
  HttpResponse r = client_.Do("PATCH", Url("/pumtra/pumtra/a"), R"({"well_name":"N2","cc2":1.5})");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"status":"OK"})");
  r = GetCard("a");
  // Fields the body left out keep their values.
  EXPECT_NE(r.body.find(R"("well_id":"W1","well_name":"N2","cc1":3,"cc2":1.5,)"), std::string::npos)
      << r.body;
  EXPECT_NE(r.body.find(R"("time":"2023-01-02T08:00:00Z")"), std::string::npos) << r.body;

  // An empty object names no column, which is refused, as is an update of an identifier that does
  // not exist.
  r = client_.Do("PATCH", Url("/pumtra/pumtra/a"), "{}");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, R"({"code":400,"message":"更新Pumtra错误:no columns found to be updated"})");

  r = client_.Do("PATCH", Url("/pumtra/pumtra/x"), R"({"well_id":"W9"})");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, R"({"code":400,"message":"更新Pumtra错误:该记录[x]不存在！"})");

  // A body identifier other than the path's renames the card.
  r = client_.Do("PATCH", Url("/pumtra/pumtra/a"), R"({"id":"b"})");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Ids(GetCard("b").body), std::vector<std::string>{"b"});
  EXPECT_TRUE(Ids(GetCard("a").body).empty());
}

TEST_P(CardApiTest, Delete) {
  Start();
  Create(R"({"id":"d1","well_id":"W1"})");
  HttpResponse r = client_.Do("DELETE", Url("/pumtra/pumtra/d1"));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"status":"OK"})");
  // A read after delete finds no identifier, since an absent card is the zero record without "id".
  EXPECT_TRUE(Ids(GetCard("d1").body).empty());

  // A second delete of the same card finds nothing and is refused.
  r = client_.Do("DELETE", Url("/pumtra/pumtra/d1"));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, R"({"code":400,"message":"删除Pumtra错误:该记录[d1]不存在！"})");
}

// --- List queries ----------------------------------------------------------

TEST_P(CardApiTest, ListFiltersSortAndPage) {
  Start();
  Seed();
  // The time filter leaves out c5, which has no time, so sorted cases see only c1 to c4.
  const std::string dated = R"("filter":{"time":{"$gte":"2023-01-01 00:00:00"}})";
  struct Case {
    std::string document;
    std::string count;
    std::vector<std::string> ordered;  // when the query sorts
    std::set<std::string> unordered;   // otherwise
  } cases[] = {
      {"null", "5", {}, {"c1", "c2", "c3", "c4", "c5"}},
      {"{}", "5", {}, {"c1", "c2", "c3", "c4", "c5"}},
      {R"({"filter":{"well_id":"W1"}})", "2", {}, {"c1", "c2"}},
      {R"({"filter":{"cc1":5}})", "3", {}, {"c1", "c3", "c5"}},
      {R"({"filter":{"cc1":5,"well_id":"W2"}})", "1", {}, {"c3"}},
      {R"({"filter":{"cc1":{"$gte":6}}})", "2", {}, {"c2", "c4"}},
      {R"({"filter":{"time":{"$gte":"2023-01-02 09:00:00","$lte":"2023-01-02 10:00:00"}}})",
       "2",
       {},
       {"c2", "c3"}},
      {R"({"filter":{"time":{"$lte":"2023-01-02  8:00:00.000"}}})", "1", {}, {"c1"}},
      {R"({"filter":{"well_name":{"$regex":"A1"}}})", "2", {}, {"c1", "c2"}},
      // "_" keeps its meaning as a one-character wildcard.
      {R"({"filter":{"well_name":{"$regex":"A_"}}})", "4", {}, {"c1", "c2", "c4", "c5"}},
      // Quotes in values are bound, never spliced into the statement.
      {R"({"filter":{"well_id":"x' OR '1'='1"}})", "0", {}, {}},
      {"{" + dated + R"(,"sort":{"time":-1}})", "4", {"c4", "c3", "c2", "c1"}, {}},
      {"{" + dated + R"(,"sort":{"time":1}})", "4", {"c1", "c2", "c3", "c4"}, {}},
      // The total counts every match, whatever the page.
      {"{" + dated + R"(,"sort":{"time":-1},"limit":2})", "4", {"c4", "c3"}, {}},
      {"{" + dated + R"(,"sort":{"time":-1},"limit":2,"skip":1})", "4", {"c3", "c2"}, {}},
      {"{" + dated + R"(,"sort":{"time":-1},"limit":2,"skip":4})", "4", {}, {}},
      {R"({"skip":3})", "5", {}, {"c1", "c2", "c3", "c4", "c5"}},
      {R"({"filter":{"well_id":"nope"},"withCount":false})", "0", {}, {}},
  };
  for (const Case& c : cases) {
    HttpResponse r = List(c.document);
    ASSERT_EQ(r.status, 200) << c.document << " -> " << r.body;
    EXPECT_EQ(r.Header("Count"), c.count) << c.document;
    // Sorted cases are compared in order; others as sets, and an empty set must arrive as "[]"
    // rather than null.
    if (!c.ordered.empty()) {
      EXPECT_EQ(Ids(r.body), c.ordered) << c.document;
    } else {
      EXPECT_EQ(IdSet(r.body), c.unordered) << c.document;
      if (c.unordered.empty()) {
        EXPECT_EQ(r.body, "[]") << c.document;
      }
    }
  }
}

TEST_P(CardApiTest, ListProjection) {
  Start();
  Seed();
  // well_id and cc1 are taken, well_name is left out; the identifier comes along anyway and both
  // times always appear at their zero value.
  HttpResponse r = List(R"({"project":{"well_id":1,"cc1":1,"well_name":0},)"
                        R"("filter":{"well_id":"W2"},"sort":{"time":1}})");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Header("Count"), "2");
  const std::string zero = R"("time":"0001-01-01T00:00:00Z","create_time":"0001-01-01T00:00:00Z")";
  EXPECT_EQ(r.body, R"([{"id":"c3","well_id":"W2","cc1":5,)" + zero +
                        R"(},{"id":"c4","well_id":"W2","cc1":7,)" + zero + "}]");

  // Only the identifier when nothing else is taken.
  r = List(R"({"project":"x","filter":{"well_id":"W3"}})");
  EXPECT_EQ(r.body, R"([{"id":"c5",)" + zero + "}]");
}

TEST_P(CardApiTest, ListRefusals) {
  Start();
  Seed();
  struct Case {
    std::string document;
    std::string message_prefix;
  } cases[] = {
      {"", "查询Pumtra错误:unexpected end of JSON input"},
      {"[]", "查询Pumtra错误:json: cannot unmarshal array"},
      {"{", "查询Pumtra错误:unexpected end of JSON input"},
      {R"({"sort":{}})", "查询Pumtra错误:order by string is empty"},
      {R"({"sort":{"time":2}})", "查询Pumtra错误:order by string is empty"},
      {R"({"limit":"10"})", "查询Pumtra错误:limit字段值类型不是数字"},
      {R"({"limit":10,"skip":"1"})", "查询Pumtra错误:limit字段值类型不是数字"},
      {R"({"limit":[1,2]})", "查询Pumtra错误:limit字段值类型不是数字"},
      {R"({"limit":1e400})",
       "查询Pumtra错误:json: cannot unmarshal number 1e400 into Go value of type float64"},
      {R"({"filter":{"cc1":1e400}})",
       "查询Pumtra错误:json: cannot unmarshal number 1e400 into Go value of type float64"},
      {R"({"filter":{"time":{"$gte":"2023-01-02"}}})", "查询Pumtra错误:time格式错误:"},
      {R"({"filter":{"time":{"$gte":"2023-01-02T08:00:00"}}})", "查询Pumtra错误:time格式错误:"},
      {R"({"filter":{"time":{"$regex":"2023"}}})", "查询Pumtra错误:time格式错误:"},
      {R"({"filter":{"time":{"$gte":1672617600}}})", "查询Pumtra错误:time格式错误:"},
      {R"({"filter":{"well_name":{"$regex":1}}})", "查询Pumtra错误:$regex格式错误:"},
      // Names the field map lacks reach the database as an empty part.
      {R"({"filter":{"foo":"x"}})", "查询Pumtra错误:"},
      {R"({"filter":{"cc1":{"$gt":1}}})", "查询Pumtra错误:"},
      {R"({"filter":{"WELL_ID=WELL_ID OR 1":"x"}})", "查询Pumtra错误:"},
  };
  for (const Case& c : cases) {
    HttpResponse r = List(c.document);
    EXPECT_EQ(r.status, 400) << c.document << " -> " << r.body;
    EXPECT_TRUE(StartsWith(Message(r.body), c.message_prefix)) << c.document << " -> " << r.body;
    // A refused query carries no Count header at all.
    EXPECT_FALSE(r.HasHeader("Count")) << c.document;
  }
  // Without the parameter the document is the empty text.
  HttpResponse r = client_.Get(Url(kCards));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, R"({"code":400,"message":"查询Pumtra错误:unexpected end of JSON input"})");
  EXPECT_FALSE(r.HasHeader("Count"));
}

// --- Project names and tables ----------------------------------------------

TEST_P(CardApiTest, ProjectSelectsTable) {
  // Each project has its own table, named by the project and "_pt"; a request naming no project
  // uses default_pt.
  Start("", {"default_pt", "p-1_X_pt"});
  Create(R"({"id":"d","well_id":"W1"})");
  // The project can come as a header or as a query parameter.
  Create(R"({"id":"p","well_id":"W2"})", {"x-request-project: p-1_X"});
  HttpResponse r = client_.Do("POST", Url("/pumtra/pumtra?x-request-project=p-1_X"),
                              R"({"id":"q","well_id":"W3"})");
  ASSERT_EQ(r.status, 200) << r.body;

  EXPECT_EQ(IdSet(List("{}").body), (std::set<std::string>{"d"}));
  EXPECT_EQ(IdSet(client_.Get(QueryUrl("{}"), {"x-request-project: p-1_X"}).body),
            (std::set<std::string>{"p", "q"}));
  // The header wins over the query parameter.
  r = client_.Get(Url("/pumtra/pumtra/d?x-request-project=p-1_X"), {"x-request-project: default"});
  EXPECT_EQ(Ids(r.body), std::vector<std::string>{"d"});
  EXPECT_TRUE(Ids(GetCard("p").body).empty());
  EXPECT_EQ(Ids(GetCard("p", {"x-request-project: p-1_X"}).body), std::vector<std::string>{"p"});
}

TEST_P(CardApiTest, RefusedProjectNames) {
  Start("", {"default_pt"});
  Create(R"({"id":"k","well_id":"W1"})");
  struct Request {
    std::string method, path, body, prefix;
  } requests[] = {
      {"POST", "/pumtra/pumtra", R"({"well_id":"W1"})", "创建Pumtra错误:"},
      {"PATCH", "/pumtra/pumtra/k", R"({"well_id":"W2"})", "更新Pumtra错误:"},
      {"DELETE", "/pumtra/pumtra/k", "", "删除Pumtra错误:"},
      {"GET", "/pumtra/pumtra/k", "", "查询Pumtra错误:"},
      {"GET", "/pumtra/pumtra?query=%7B%7D", "", "查询Pumtra错误:"},
  };
  // Names with a space, dot, semicolon, quote, non-ASCII letters or SQL-like text are all refused
  // the same way for every method.
  for (const std::string project : {"a b", "a.b", "a;b", "a\"b", "项目", "x_pt\"; --"}) {
    for (const Request& q : requests) {
      // The project parameter is joined with "?" or "&" depending on whether the path already has
      // a query.
      const std::string path = q.path + (q.path.find('?') == std::string::npos ? "?" : "&") +
                               "x-request-project=" + QueryEscape(project);
      HttpResponse r = client_.Do(q.method, Url(path), q.body);
      EXPECT_EQ(r.status, 400) << q.method << " " << path;
      EXPECT_EQ(r.body, R"({"code":400,"message":")" + q.prefix + R"(请求发生错误"})")
          << q.method << " " << path;
    }
  }
  // As a header too; nothing reached the table.
  HttpResponse r = Post(R"({"well_id":"W1"})", {"x-request-project: a b"});
  EXPECT_EQ(r.body, R"({"code":400,"message":"创建Pumtra错误:请求发生错误"})");
  // The earlier refusals left card k unchanged and the table at one card.
  r = GetCard("k");
  EXPECT_NE(r.body.find(R"("well_id":"W1")"), std::string::npos) << r.body;
  EXPECT_EQ(List("{}").Header("Count"), "1");
}

TEST_P(CardApiTest, ConfiguredTableNameTakesAnyProject) {
  Start();  // TableName is this test's table
  // With TableName set the project name does not pick the table, so even names refused elsewhere
  // are accepted.
  Create(R"({"id":"t","well_id":"W1"})", {"x-request-project: a b"});
  HttpResponse r = client_.Get(QueryUrl("{}"), {"x-request-project: 项目\"; --"});
  EXPECT_EQ(r.Header("Count"), "1");
  EXPECT_EQ(Ids(r.body), std::vector<std::string>{"t"});
}

// GET answers put the project name in place of the placeholder inside JSON
// strings: a quote or backslash in the name is escaped, a plain name is
// inserted as it stands.
TEST_P(CardApiTest, ProjectNameInAnswersIsEscaped) {
  Start();  // TableName is this test's table: any project name is accepted
  Create(R"({"id":"t","wy_data":"__project_id__/x"})");
  struct Case {
    std::string project, member;
  } cases[] = {
      {"p1", R"("wy_data":"p1/x")"},
      {R"(a"b\c<)", R"("wy_data":"a\"b\\c\u003c/x")"},
      {R"(","id":"injected)", R"("wy_data":"\",\"id\":\"injected/x")"},
  };
  for (const Case& c : cases) {
    const std::string header = "x-request-project: " + c.project;
    // Both the single-card read and the list must substitute the name the same way.
    for (const HttpResponse& r : {GetCard("t", {header}), client_.Get(QueryUrl("{}"), {header})}) {
      EXPECT_EQ(r.status, 200) << c.project;
      EXPECT_NE(r.body.find(c.member), std::string::npos) << c.project << " -> " << r.body;
      EXPECT_EQ(Ids(r.body), std::vector<std::string>{"t"}) << r.body;
    }
  }
}

// --- Routes ----------------------------------------------------------------

TEST_P(CardApiTest, RedirectsAndNotFound) {
  Start();
  struct Case {
    std::string method, path;
    int status;
    std::string location;
  } cases[] = {
      {"GET", "/pumtra/pumtra/", 301, "/pumtra/pumtra"},
      {"GET", "/pumtra/pumtra/?query=%7B%7D", 301, "/pumtra/pumtra?query=%7B%7D"},
      {"GET", "/pumtra/pumtra/x/", 301, "/pumtra/pumtra/x"},
      {"POST", "/pumtra/pumtra/", 307, "/pumtra/pumtra"},
      {"PATCH", "/pumtra/pumtra/x/", 307, "/pumtra/pumtra/x"},
      {"DELETE", "/pumtra/pumtra/x/", 307, "/pumtra/pumtra/x"},
      {"DELETE", "/pumtra/pumtra/", 404, ""},
      {"PATCH", "/pumtra/pumtra", 404, ""},
      {"PUT", "/pumtra/pumtra", 404, ""},
      {"OPTIONS", "/pumtra/pumtra/x", 404, ""},
      {"GET", "/pumtra/pumtra/a%2Fb", 404, ""},
      {"GET", "/Pumtra/pumtra", 404, ""},
      {"GET", "/pumtra//pumtra", 404, ""},
      {"GET", "/pumtra/swagger", 404, ""},  // no UI without Swagger
  };
  for (const Case& c : cases) {
    HttpResponse r = client_.Do(c.method, Url(c.path));
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path << " -> " << r.body;
    // Not-found answers are JSON with code 404; redirects must carry the expected Location.
    if (c.status == 404) {
      EXPECT_EQ(r.Header("Content-Type"), "application/json; charset=utf-8") << c.path;
      EXPECT_TRUE(StartsWith(r.body, R"({"code":404,)")) << c.method << " " << c.path << r.body;
    } else {
      EXPECT_EQ(r.Header("Location"), c.location) << c.method << " " << c.path;
      // Only non-GET redirects are checked to have an empty body.
      if (c.method != "GET") {
        EXPECT_EQ(r.body, "") << c.method << " " << c.path;
      }
    }
  }
  // A forwarded prefix is put in front of the redirect target.
  HttpResponse r = client_.Get(Url("/pumtra/pumtra/"), {"X-Forwarded-Prefix: /api"});
  EXPECT_EQ(r.status, 301);
  EXPECT_EQ(r.Header("Location"), "/api/pumtra/pumtra");
}

TEST_P(CardApiTest, SwaggerRoute) {
  // With Swagger on, the UI root redirects to its trailing-slash form and the API description is
  // served.
  Start("Swagger: true\n");
  HttpResponse r = client_.Get(Url("/pumtra/swagger"));
  EXPECT_EQ(r.status, 301);
  EXPECT_EQ(r.Header("Location"), "/pumtra/swagger/");
  r = client_.Get(Url("/pumtra/swagger/doc.json"));
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("\"basePath\""), std::string::npos) << r.body.substr(0, 200);
}

TEST_P(CardApiTest, SwaggerUiContentTypes) {
  Start("Swagger: true\nGZIP:\n  Enable: true\n");
  struct Case {
    std::string path;
    bool gzip;
    int status;
    std::string content_type;  // "" for none
  } cases[] = {
      {"/pumtra/swagger/oauth2-redirect.js", false, 200, "application/javascript"},
      {"/pumtra/swagger/oauth2-redirect.js", true, 200, "application/javascript"},
      // The UI handler's not-found answer sets no content type: the server
      // derives one from the body, and none from a compressed body.
      {"/pumtra/swagger/missing.txt", false, 404, "text/plain; charset=utf-8"},
      {"/pumtra/swagger/missing.txt", true, 404, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> headers;
    if (c.gzip) headers.push_back("Accept-Encoding: gzip");
    HttpResponse r = client_.Get(Url(c.path), headers);
    SCOPED_TRACE(c.path + (c.gzip ? " gzip" : ""));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.HasHeader("Content-Type"), !c.content_type.empty());
    EXPECT_EQ(r.Header("Content-Type"), c.content_type);
    EXPECT_EQ(r.Header("Content-Encoding"), c.gzip ? "gzip" : "");
    if (c.gzip) {
      // A compressed body starts with the two gzip magic bytes.
      EXPECT_TRUE(StartsWith(r.body, "\x1f\x8b"));
    } else if (c.status == 404) {
      EXPECT_EQ(r.body, "404 page not found");
    } else {
      EXPECT_NE(r.body.find("swaggerUIRedirectOauth2"), std::string::npos) << r.body.substr(0, 200);
    }
  }
}

// --- Compression and CORS ----------------------------------------------------

TEST_P(CardApiTest, GzipWhenAccepted) {
  // With compression on, every answer to a client that accepts gzip is compressed, whatever its
  // status.
  Start("GZIP:\n  Enable: true\n");
  Create(R"({"id":"g","well_id":"W1"})");
  const std::vector<std::string> gzip = {"Accept-Encoding: gzip, deflate"};
  struct Case {
    std::string method, path;
    int status;
  } cases[] = {
      {"GET", "/pumtra/pumtra/g", 200},
      // The configured (absent) extension list replaces the default exclusions.
      {"GET", "/pumtra/pumtra/g.png", 200},
      {"GET", "/pumtra/pumtra?query=%7B%7D", 200},
      {"GET", "/pumtra/pumtra", 400},
      {"PUT", "/pumtra/pumtra", 404},
  };
  for (const Case& c : cases) {
    HttpResponse r = client_.Do(c.method, Url(c.path), "", gzip);
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.Header("Content-Encoding"), "gzip") << c.path;
    EXPECT_EQ(r.Header("Vary"), "Accept-Encoding") << c.path;
    EXPECT_TRUE(StartsWith(r.body, "\x1f\x8b")) << c.path;

    // The same request without Accept-Encoding is sent in plain text with no Vary header.
    r = client_.Do(c.method, Url(c.path));
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_FALSE(r.HasHeader("Content-Encoding")) << c.path;
    EXPECT_FALSE(r.HasHeader("Vary")) << c.path;
    EXPECT_TRUE(StartsWith(r.body, "{") || StartsWith(r.body, "[")) << c.path;
  }
  // A redirect runs no chain: not compressed.
  HttpResponse r = client_.Get(Url("/pumtra/pumtra/"), gzip);
  EXPECT_EQ(r.status, 301);
  EXPECT_FALSE(r.HasHeader("Content-Encoding"));
}

TEST_P(CardApiTest, GzipExclusions) {
  // ExcludedPaths works as a prefix, so "/pumtra/pumtra/x" also excludes x1.json.
  Start(
      "GZIP:\n  Enable: true\n  ExcludedPaths: [\"/pumtra/pumtra/x\"]\n"
      "  ExcludedExtentions: [\".png\", \"\"]\n");
  struct Case {
    std::string path;
    bool compressed;
  } cases[] = {
      {"/pumtra/pumtra/x1.json", false},  // excluded path prefix
      {"/pumtra/pumtra/a.png", false},    // excluded extension
      {"/pumtra/pumtra/a", false},        // "" excludes paths without extension
      {"/pumtra/pumtra/a.json", true},
  };
  for (const Case& c : cases) {
    // Each path reads an absent card, which answers 200 with the zero record, so only compression
    // differs.
    HttpResponse r = client_.Get(Url(c.path), {"Accept-Encoding: gzip"});
    EXPECT_EQ(r.status, 200) << c.path;
    EXPECT_EQ(r.HasHeader("Content-Encoding"), c.compressed) << c.path;
    EXPECT_EQ(StartsWith(r.body, "{"), !c.compressed) << c.path;
  }
}

TEST_P(CardApiTest, CorsBeforeGzip) {
  // CORS runs ahead of compression: an allowed origin gets both its CORS header and a compressed
  // body.
  Start(
      "GZIP:\n  Enable: true\nCORS:\n  Enable: true\n  AllowOrigins: [\"http://a.example\"]\n"
      "  AllowMethods: [\"GET\", \"POST\", \"PATCH\", \"DELETE\"]\n"
      "  AllowHeaders: [\"Content-Type\", \"x-request-project\"]\n  MaxAge: 60\n");
  const std::vector<std::string> allowed = {"Origin: http://a.example", "Accept-Encoding: gzip"};
  HttpResponse r = client_.Get(Url("/pumtra/pumtra/x"), allowed);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.Header("Access-Control-Allow-Origin"), "http://a.example");
  EXPECT_EQ(r.Header("Content-Encoding"), "gzip");
  EXPECT_EQ(r.Header("Vary"), "Accept-Encoding");

  // Preflight and refusal are answered by CORS before compression.
  r = client_.Do("OPTIONS", Url("/pumtra/pumtra/x"), "",
                 {"Origin: http://a.example", "Access-Control-Request-Method: PATCH",
                  "Accept-Encoding: gzip"});
  // The preflight gets 204 and a foreign origin gets 403, both uncompressed.
  EXPECT_EQ(r.status, 204);
  EXPECT_FALSE(r.HasHeader("Content-Encoding"));
  r = client_.Get(Url("/pumtra/pumtra/x"), {"Origin: http://b.example", "Accept-Encoding: gzip"});
  EXPECT_EQ(r.status, 403);
  EXPECT_FALSE(r.HasHeader("Content-Encoding"));

  // A redirect carries neither.
  r = client_.Get(Url("/pumtra/pumtra/"), allowed);
  EXPECT_EQ(r.status, 301);
  EXPECT_FALSE(r.HasHeader("Access-Control-Allow-Origin"));
  EXPECT_FALSE(r.HasHeader("Content-Encoding"));
}

// --- Concurrency -------------------------------------------------------------

TEST_P(CardApiTest, ConcurrentCreatesKeepEveryCard) {
  Start();
  // 64 clients each create 16 cards, 1024 in all; each thread has its own client and its own slot
  // in ids, so only failures is shared.
  constexpr int kClients = 64;
  constexpr int kPerClient = 16;
  std::vector<std::vector<std::string>> ids(kClients);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kClients; ++t) {
    threads.emplace_back([&, t] {
      HttpClient client;
      for (int i = 0; i < kPerClient; ++i) {
        HttpResponse r = client.Do("POST", Url(kCards),
                                   R"({"well_id":"T)" + std::to_string(t) + R"(","cc1":1})");
        std::smatch m;
        if (r.status != 200 ||
            !std::regex_match(r.body, m, std::regex(R"re(\{"InsertedID":"([0-9]{19})"\})re"))) {
          ++failures;
          continue;
        }
        ids[t].push_back(m[1]);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  std::set<std::string> all;
  for (const auto& list : ids) all.insert(list.begin(), list.end());
  // Every identifier must be distinct across all threads.
  EXPECT_EQ(all.size(), static_cast<size_t>(kClients * kPerClient));

  // Listing with no limit returns every card, and its set must equal the identifiers the creates
  // returned.
  HttpResponse r = List(R"({"project":{"id":1}})");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.Header("Count"), std::to_string(kClients * kPerClient));
  EXPECT_EQ(IdSet(r.body), all);
  r = List(R"({"filter":{"well_id":"T7"}})");
  // Each client wrote its own well, so well T7 holds exactly its 16 cards.
  EXPECT_EQ(r.Header("Count"), std::to_string(kPerClient));
}

// --- Run mode ----------------------------------------------------------------

TEST_P(CardApiTest, DebugModeListsRoutes) {
  // An empty run mode gives the debug mode, which prints each route and its handler count on
  // stdout.
  Start("", {}, "");
  HttpResponse r = GetCard("x");
  EXPECT_EQ(r.status, 200);
  // The process is stopped before stdout is read so that all its output is there.
  ASSERT_EQ(svc_->Stop(), 0);
  const std::string out = svc_->process().Stdout();
  for (const char* line :
       {"GET    /pumtra/pumtra            --> ", "GET    /pumtra/pumtra/:id        --> ",
        "POST   /pumtra/pumtra            --> ", "PATCH  /pumtra/pumtra/:id        --> ",
        "DELETE /pumtra/pumtra/:id        --> "}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }
  // The collection GET must be listed before the card DELETE.
  EXPECT_LT(out.find("GET    /pumtra/pumtra "), out.find("DELETE /pumtra/pumtra/:id"));
  EXPECT_NE(out.find("(2 handlers)"), std::string::npos) << out;
  // Reset so that the next Start and TearDown do not stop this process again.
  svc_.reset();

  Start();
  ASSERT_EQ(svc_->Stop(), 0);
  // In release mode no route is printed.
  EXPECT_EQ(svc_->process().Stdout().find("/pumtra/pumtra"), std::string::npos);
  svc_.reset();
}

TEST(CardApiRunModeTest, UnknownModeEndsTheStart) {
  // Writes a configuration with RunMode "Release", which differs from the accepted names, on a
  // SQLite file holding table default_pt.
  std::string dir = MakeTempDir();
  CreateCardTable(Database::kSqlite, dir + "/cards.db", "default_pt");
  WriteFile(dir + "/config.yaml",
            "RunMode: Release\nHTTP:\n  Host: 127.0.0.1\n  Port: " + std::to_string(FreePort()) +
                "\nLog:\n  Level: 4\n  Output: stderr\nOracle:\n  Driver: sqlite3\n  Database: " +
                dir + "/cards.db\n");
  ChildProcess p = ChildProcess::Spawn({ServiceBinary(), "-c", dir + "/config.yaml"});
  // The service must exit with status 1 and name on stderr both the rejected value and the
  // accepted modes debug, release and test.
  EXPECT_EQ(p.Wait(), 1);
  const std::string err = p.Stderr();
  EXPECT_NE(err.find("Release"), std::string::npos) << err;
  for (const char* mode : {"debug", "release", "test"}) {
    EXPECT_NE(err.find(mode), std::string::npos) << err;
  }
  // The message line starts with a date and time followed by "web mode".
  EXPECT_TRUE(std::regex_search(
      err, std::regex(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d web mode)", std::regex::multiline)))
      << err;
}

}  // namespace
}  // namespace tests
