#include "platform/sql/odbc/connection_string.h"

#include <gtest/gtest.h>

namespace platform::sql::odbc {
namespace {

TEST(QuoteAttributeValueTest, BracesOnlyWhatTheSyntaxWouldMisread) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"scott", "scott"},     {"p@ss:w/ord%", "p@ss:w/ord%"},
      {"a;b", "{a;b}"},       {"a=b", "{a=b}"},
      {"{x", "{{x}"},         {"x}", "{x}}}"},
      {"}};{", "{}}}};{}"},   {" lead", "{ lead}"},
      {"trail ", "{trail }"}, {"", "{}"},
      {"密码", "密码"},
  };
  for (const Case& c : cases) EXPECT_EQ(QuoteAttributeValue(c.in), c.out) << c.in;
}

TEST(AttributeValueTest, ReadsBackEveryQuotedValue) {
  for (const char* v : {"plain", "a;b", "}", "{", "}}{{;=", " x ", "", "x}y;z"}) {
    std::string cs = "DRIVER={Some Driver};Pwd=" + QuoteAttributeValue(v) + ";Database=db";
    EXPECT_EQ(AttributeValue(cs, "PWD"), v) << cs;
    EXPECT_EQ(AttributeValue(cs, "database"), "db") << cs;
  }
  EXPECT_EQ(AttributeValue("DRIVER={SQLite3}; Database = /tmp/a b.db ", "DATABASE"), "/tmp/a b.db");
  EXPECT_EQ(AttributeValue("DSN=cards", "DATABASE"), "");
  EXPECT_EQ(AttributeValue("", "DSN"), "");
}

TEST(PercentDecodeTest, DecodesEscapesAndRefusesBrokenOnes) {
  std::string out;
  ASSERT_EQ(PercentDecode("p%20w%2F%25%3b%E5%AF%86", &out), nullptr);
  EXPECT_EQ(out, "p w/%;密");
  ASSERT_EQ(PercentDecode("a+b@c:d", &out), nullptr);
  EXPECT_EQ(out, "a+b@c:d");  // "+" is no blank in a path segment
  for (const char* bad : {"%", "%2", "%zz", "ab%g1"}) {
    Error err = PercentDecode(bad, &out);
    ASSERT_NE(err, nullptr) << bad;
    EXPECT_EQ(ErrorText(err), "invalid URL escape");
  }
}

TEST(OracleConnectionStringTest, MapsTheUrlOntoTheOracleDriver) {
  struct Case {
    const char* url;
    const char* out;
  } cases[] = {
      {"oracle://scott:tiger@db.local:1521/ORCL",
       "DRIVER={Oracle};DBQ={//db.local:1521/ORCL?connect_timeout=10};UID=scott;PWD=tiger"},
      // The escaping of the connection text: "%20", "%2F", "%25" decoded;
      // "@" and ":" arrive unescaped, the last "@" ends the user info.
      {"oracle://scott:ti%20ger%2F1%25@h:1/S",
       "DRIVER={Oracle};DBQ={//h:1/S?connect_timeout=10};UID=scott;PWD=ti ger/1%"},
      {"oracle://u:a@b:c@h:1/S",
       "DRIVER={Oracle};DBQ={//h:1/S?connect_timeout=10};UID=u;PWD=a@b:c"},
      // Values the connection-string syntax would misread are braced.
      {"oracle://u%3Bx:p%3B%7B%7D%3D@h:1/S",
       "DRIVER={Oracle};DBQ={//h:1/S?connect_timeout=10};UID={u;x};PWD={p;{}}=}"},
      {"oracle://u:%20p%20@h:1/S",
       "DRIVER={Oracle};DBQ={//h:1/S?connect_timeout=10};UID=u;PWD={ p }"},
      {"oracle://%E7%94%A8:%E5%AF%86@h:1/S",
       "DRIVER={Oracle};DBQ={//h:1/S?connect_timeout=10};UID=用;PWD=密"},
      {"oracle://:@h:1/S", "DRIVER={Oracle};DBQ={//h:1/S?connect_timeout=10};UID={};PWD={}"},
      {"oracle://u:p@h:1/svc;x",
       "DRIVER={Oracle};DBQ={//h:1/svc;x?connect_timeout=10};UID=u;PWD=p"},
      // The query goes on as Easy Connect parameters; connect_timeout is
      // added unless it is there.
      {"oracle://u:p@h:-1/S?x=1",
       "DRIVER={Oracle};DBQ={//h:-1/S?x=1&connect_timeout=10};UID=u;PWD=p"},
      {"oracle://u:p@h:1/S?retry_count=2&CONNECT_TIMEOUT=3",
       "DRIVER={Oracle};DBQ={//h:1/S?retry_count=2&CONNECT_TIMEOUT=3};UID=u;PWD=p"},
      {"oracle://u:p@h:1/S?connect_timeout=500ms",
       "DRIVER={Oracle};DBQ={//h:1/S?connect_timeout=500ms};UID=u;PWD=p"},
      {"oracle://u:p@h:1/S?", "DRIVER={Oracle};DBQ={//h:1/S?connect_timeout=10};UID=u;PWD=p"},
  };
  for (const Case& c : cases) {
    std::string out;
    ASSERT_EQ(OracleConnectionString(c.url, &out), nullptr) << c.url;
    EXPECT_EQ(out, c.out) << c.url;
  }
}

TEST(OracleConnectionStringTest, RefusalsNeverShowThePassword) {
  struct Case {
    const char* url;
    const char* error;
  } cases[] = {
      {"postgres://u:secret@h:1/S",
       "oracle: the connection text does not begin with \"oracle://\""},
      {"oracle://u:secret@h:1", "oracle: the connection text names no service"},
      {"oracle://u:secret%zz@h:1/S", "oracle: user name or password: invalid URL escape"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(ErrorText(OracleConnectionString(c.url, &out)), c.error) << c.url;
  }
}

}  // namespace
}  // namespace platform::sql::odbc
