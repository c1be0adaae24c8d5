#include "service/util/json/json.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/error/fault.h"

namespace service::json {
namespace {

// The module's operations are the shared codec's: one round trip and the
// indentation fault show that they are wired to it.
TEST(ServiceJSON, ForwardsToTheSharedCodec) {
  std::map<std::string, std::string> in = {{"b", "<&>"}, {"a", "x"}};
  std::string text;
  ASSERT_EQ(Marshal(in, &text), nullptr);
  EXPECT_EQ(text, R"({"a":"x","b":"\u003c\u0026\u003e"})");

  std::map<std::string, std::string> out;
  ASSERT_EQ(Unmarshal(text, &out), nullptr);
  EXPECT_EQ(out, in);
  EXPECT_EQ(platform::ErrorText(Unmarshal(text + "x", &out)),
            "invalid character 'x' after top-level value");
  EXPECT_EQ(DecodeFirst(text + "x", &out), nullptr);
  EXPECT_EQ(platform::ErrorText(DecodeFirst(" ", &out)), "EOF");

  ASSERT_EQ(MarshalIndent(in, "", " ", &text), nullptr);
  EXPECT_EQ(text, "{\n \"a\": \"x\",\n \"b\": \"\\u003c\\u0026\\u003e\"\n}");
  EXPECT_THROW((void)MarshalIndent(in, "", "\t", &text), platform::Fault);
}

}  // namespace
}  // namespace service::json
