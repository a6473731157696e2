// Query-string and form parsing: decoding, keys without letter case, repeated keys.
#include "platform/pagehost/form_data.h"

#include <gtest/gtest.h>

namespace tv::page {
namespace {

TEST(FormData, DecodesUtf8AndPlus) {
  auto f = FormData::parse("Title=%E6%96%87%E7%AB%A0+one&empty=&bare");
  EXPECT_EQ(f.get("title"), "文章 one");
  EXPECT_TRUE(f.has("EMPTY"));
  EXPECT_EQ(f.get("empty"), "");
  EXPECT_TRUE(f.has("bare"));
  EXPECT_FALSE(f.has("absent"));
}

TEST(FormData, RepeatedKeysJoinWithCommaSpace) {
  auto f = FormData::parse("id=1&ID=2&id=3");
  EXPECT_EQ(f.get("Id"), "1, 2, 3");
}

TEST(FormData, MalformedEscapesStayAsWritten) {
  EXPECT_EQ(urlDecode("100%25%zz%4"), "100%%zz%4");
}

TEST(FormData, LineBreaksKept) {
  EXPECT_EQ(FormData::parse("t=a%0D%0Ab").get("t"), "a\r\nb");
}

}  // namespace
}  // namespace tv::page
