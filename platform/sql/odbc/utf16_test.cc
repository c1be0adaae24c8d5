#include "platform/sql/odbc/utf16.h"

#include <gtest/gtest.h>

namespace platform::sql::odbc {
namespace {

TEST(Utf8LengthTest, CountsTheBytesOfTheConversion) {
  for (std::u16string_view text :
       {std::u16string_view(u""), std::u16string_view(u"abc"), std::u16string_view(u"ä载荷"),
        std::u16string_view(u"\U0001F600x"), std::u16string_view(u"\xD800x\xDC00")}) {
    EXPECT_EQ(Utf8Length(text), Utf16ToUtf8(text).size());
  }
  EXPECT_EQ(Utf8Length(u"载荷"), 6u);
}

}  // namespace
}  // namespace platform::sql::odbc
