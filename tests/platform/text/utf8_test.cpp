// The character model: which byte sequences are characters, and how invalid bytes count.
#include <gtest/gtest.h>

#include "platform/text/strings.h"

namespace tv::text {
namespace {

struct DecodeCase {
  const char* name;
  std::string bytes;
  char32_t first;       // what decodeUtf8 yields at offset 0
  size_t advance;       // bytes it consumes
};

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, DecodesOneCharacterOrOneBadByte) {
  const auto& c = GetParam();
  size_t i = 0;
  EXPECT_EQ(decodeUtf8(c.bytes, i), c.first);
  EXPECT_EQ(i, c.advance);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, DecodeTest,
    ::testing::Values(DecodeCase{"ascii", "A", U'A', 1}, DecodeCase{"two_bytes", "\xC3\xA9", U'é', 2},
                      DecodeCase{"chinese", "\xE4\xB8\xAD", U'中', 3},
                      DecodeCase{"four_bytes", "\xF0\x9F\x98\x80", U'\U0001F600', 4},
                      DecodeCase{"overlong_two", std::string("\xC0\x80", 2), 0xFFFD, 1},
                      DecodeCase{"overlong_three", "\xE0\x80\xAF", 0xFFFD, 1},
                      DecodeCase{"surrogate", "\xED\xA0\x80", 0xFFFD, 1},
                      DecodeCase{"above_unicode", "\xF4\x90\x80\x80", 0xFFFD, 1},
                      DecodeCase{"lead_f5", "\xF5\x80\x80\x80", 0xFFFD, 1},
                      DecodeCase{"lone_continuation", "\x80", 0xFFFD, 1},
                      DecodeCase{"truncated_at_end", "\xE4\xB8", 0xFFFD, 1},
                      DecodeCase{"bad_continuation", "\xE4\x41\x42", 0xFFFD, 1}),
    [](const auto& info) { return info.param.name; });

TEST(AppendUtf8, RoundTripsEveryLengthAndRefusesSurrogates) {
  std::string out;
  for (char32_t cp : {U'A', U'é', U'中', U'\U0001F600'}) appendUtf8(out, cp);
  EXPECT_EQ(out, "Aé中😀");
  std::string bad;
  appendUtf8(bad, 0xD800);
  appendUtf8(bad, 0x110000);
  EXPECT_EQ(bad, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(CharPositions, MapBetweenBytesAndCharactersOnMixedText) {
  const std::string s = "ab中文c\xFF" "d";  // the invalid byte is one character
  EXPECT_EQ(byteOffsetOfChar(s, 1), 0u);
  EXPECT_EQ(byteOffsetOfChar(s, 3), 2u);
  EXPECT_EQ(byteOffsetOfChar(s, 5), 8u);
  EXPECT_EQ(byteOffsetOfChar(s, 7), 10u);
  EXPECT_EQ(byteOffsetOfChar(s, 99), s.size());
  for (long pos = 1; pos <= Len(s) + 1; ++pos) EXPECT_EQ(charPosOfByte(s, byteOffsetOfChar(s, pos)), pos);
}

TEST(IsAscii, LooksAtEveryByte) {
  EXPECT_TRUE(isAscii(""));
  EXPECT_TRUE(isAscii(std::string(100, 'a')));
  EXPECT_FALSE(isAscii(std::string(37, 'a') + "\x80" + std::string(20, 'a')));
}

}  // namespace
}  // namespace tv::text
