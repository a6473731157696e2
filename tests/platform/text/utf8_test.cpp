// The character model: which byte sequences are characters, and how invalid bytes count.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/text/strings.h"
#include "platform/text/utf8_scan.h"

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

// The validity check takes shortcuts over ASCII words and common three-byte sequences; it
// must agree with the decoder's sequence rules wherever a sequence lies.
TEST(IsValidUtf8, AgreesWithTheSequenceRules) {
  const std::vector<std::string> pieces = {
      "a", "abcdefgh", "\xC3\xA9", "\xE4\xB8\xAD", "\xEF\xBF\xBF", "\xE0\xA0\x80", "\xED\x9F\xBF",
      "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF",
      // each invalid: overlong, surrogate, above U+10FFFF, stray or missing continuation, bad lead
      "\xE0\x9F\xBF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC0\x80", "\x80", "\xE4\xB8", "\xE4\x41", "\xF5",
      "\xFF"};
  auto reference = [](std::string_view s) {
    for (size_t i = 0; i < s.size();) {
      const size_t len = detail::sequenceLength(s, i);
      if (len == 0) return false;
      i += len;
    }
    return true;
  };
  uint32_t seed = 7;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) % 1000; };
  for (int round = 0; round < 20000; ++round) {
    std::string s;
    const size_t count = next() % 12;
    // Mostly valid pieces (the first nine), an invalid one now and then.
    for (size_t k = 0; k < count; ++k) s += pieces[next() % 8 == 0 ? next() % pieces.size() : next() % 9];
    ASSERT_EQ(detail::isValidUtf8(s), reference(s)) << ::testing::PrintToString(s);
    // Every piece again at the very end, where a sequence may be cut short.
    for (const auto& p : pieces) {
      const std::string t = s + p;
      ASSERT_EQ(detail::isValidUtf8(t), reference(t)) << ::testing::PrintToString(t);
      ASSERT_EQ(detail::isValidUtf8(t.substr(0, t.size() - 1)), reference(t.substr(0, t.size() - 1)));
    }
  }
}

TEST(IsAscii, LooksAtEveryByte) {
  EXPECT_TRUE(isAscii(""));
  EXPECT_TRUE(isAscii(std::string(100, 'a')));
  EXPECT_FALSE(isAscii(std::string(37, 'a') + "\x80" + std::string(20, 'a')));
}

}  // namespace
}  // namespace tv::text
