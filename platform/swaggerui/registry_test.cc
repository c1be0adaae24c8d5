#include "platform/swaggerui/registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace platform::swaggerui {
namespace {

class FixedDoc : public Swagger {
 public:
  explicit FixedDoc(std::string text) : text_(std::move(text)) {}
  std::string ReadDoc() const override { return text_; }

 private:
  std::string text_;
};

// The registry is process-wide: every case runs in a freshly started copy of
// this binary ("threadsafe" death tests re-execute it), so each one begins
// with an empty registry.
class RegistryDeathTest : public testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(RegistryDeathTest, ReadsFailWhileNothingIsRegistered) {
  EXPECT_EXIT(
      {
        std::string doc;
        Error err = ReadDoc("", &doc);
        std::exit(err && ErrorText(err) == "no API description has been registered" ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// Exits 0 when reads find each reader by its name, the empty name meaning
// the default one.
void CheckReadsByName() {
  Register("swagger", std::make_shared<FixedDoc>("default"));
  Register("other", std::make_shared<FixedDoc>("other"));
  std::string by_default, by_name, missing;
  bool ok =
      ReadDoc("", &by_default) == nullptr && by_default == "default" &&
      ReadDoc("other", &by_name) == nullptr && by_name == "other" &&
      ErrorText(ReadDoc("third", &missing)) == "no API description is registered under \"third\"";
  std::exit(ok ? 0 : 1);
}

TEST_F(RegistryDeathTest, ReadsByNameWithTheDefaultForEmpty) {
  EXPECT_EXIT(CheckReadsByName(), testing::ExitedWithCode(0), "");
}

TEST_F(RegistryDeathTest, SecondRegistrationEndsTheProcess) {
  EXPECT_EXIT(
      {
        Register("swagger", std::make_shared<FixedDoc>("a"));
        Register("swagger", std::make_shared<FixedDoc>("b"));
      },
      testing::ExitedWithCode(1), "a reader is already registered under \"swagger\"");
}

TEST_F(RegistryDeathTest, NullReaderEndsTheProcess) {
  EXPECT_EXIT(Register("swagger", nullptr), testing::ExitedWithCode(1),
              "Register of a null reader for \"swagger\"");
}

}  // namespace
}  // namespace platform::swaggerui
