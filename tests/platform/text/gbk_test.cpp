// The host's Asc and Chr in the GBK code page, both ways.
#include <gtest/gtest.h>

#include "platform/text/charset.h"

namespace tv::text {
namespace {

struct CodeCase {
  const char* name;
  char32_t cp;
  int code;
};

class GbkCodeTest : public ::testing::TestWithParam<CodeCase> {};

TEST_P(GbkCodeTest, CodeAndCharacterMatch) {
  EXPECT_EQ(gbkCode(GetParam().cp), GetParam().code);
  EXPECT_EQ(charFromGbk(GetParam().code), GetParam().cp);
}

INSTANTIATE_TEST_SUITE_P(
    Characters, GbkCodeTest,
    ::testing::Values(CodeCase{"ascii", U'A', 65}, CodeCase{"nul", 0, 0},
                      CodeCase{"chinese_is_negative", U'中', 0xD6D0 - 0x10000},
                      CodeCase{"gbk_only", U'堃', 0x88D2 - 0x10000},
                      CodeCase{"low_trail_byte", U'镕', 0xE946 - 0x10000},
                      CodeCase{"fullwidth_a", U'Ａ', 0xA3C1 - 0x10000}, CodeCase{"euro_single_byte", U'€', 0x80}),
    [](const auto& info) { return info.param.name; });

TEST(GbkCode, MissingCharactersGiveQuestionMark) {
  EXPECT_EQ(gbkCode(U'\U0001F600'), 63);
  EXPECT_EQ(gbkCode(0xFFFD), 63);
  EXPECT_EQ(gbkCode(0xD800), 63);
}

TEST(CharFromGbk, AcceptsTheUnsignedFormAndRejectsNonCodes) {
  EXPECT_EQ(charFromGbk(0xD6D0), U'中');
  EXPECT_EQ(charFromGbk(0x4142), 0xFFFDu);   // two ASCII bytes are not one character
  EXPECT_EQ(charFromGbk(0x81), 0xFFFDu);     // a lead byte alone
  EXPECT_EQ(charFromGbk(0xD67F), 0xFFFDu);   // 0x7F is no trail byte
  EXPECT_EQ(charFromGbk(70000), 0xFFFDu);
  EXPECT_EQ(charFromGbk(-40000), 0xFFFDu);
}

}  // namespace
}  // namespace tv::text
