// The host's string functions on mixed Chinese and ASCII text: counts and positions are in
// characters, searches honour the comparison mode, Trim removes spaces only.
#include "platform/text/strings.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/text/utf8_scan.h"

namespace tv::text {
namespace {

const std::string kMixed = "中文ABC测试";  // 7 characters, 15 bytes

// An invalid byte counts as one character, and a four-byte emoji counts as one.
TEST(Len, CountsCharactersNotBytes) {
  EXPECT_EQ(Len(""), 0);
  EXPECT_EQ(Len("abc"), 3);
  EXPECT_EQ(Len(kMixed), 7);
  EXPECT_EQ(Len("a\xFF" "b"), 3);
  EXPECT_EQ(Len("😀"), 1);
  EXPECT_EQ(Len(std::string(1000, 'x') + "中"), 1001);
}

struct CutCase {
  const char* name;
  std::string result;
  std::string expected;
};

class CutTest : public ::testing::TestWithParam<CutCase> {};
TEST_P(CutTest, CutsWholeCharacters) { EXPECT_EQ(GetParam().result, GetParam().expected); }

// Positions are 1-based and in characters, and whole characters are never split. Zero or negative
// lengths give "", lengths past the end are clipped, and a Mid start of 0 acts like 1: Mid(kMixed,
// 2, 3) takes characters 2 to 4, "文AB".
INSTANTIATE_TEST_SUITE_P(
    LeftRightMid, CutTest,
    ::testing::Values(CutCase{"left_two", Left(kMixed, 2), "中文"}, CutCase{"left_into_ascii", Left(kMixed, 3), "中文A"},
                      CutCase{"left_zero", Left(kMixed, 0), ""}, CutCase{"left_negative", Left(kMixed, -3), ""},
                      CutCase{"left_beyond", Left(kMixed, 99), kMixed}, CutCase{"right_two", Right(kMixed, 2), "测试"},
                      CutCase{"right_three", Right(kMixed, 3), "C测试"}, CutCase{"right_beyond", Right(kMixed, 99), kMixed},
                      CutCase{"right_zero", Right(kMixed, 0), ""}, CutCase{"mid_middle", Mid(kMixed, 2, 3), "文AB"},
                      CutCase{"mid_to_end", Mid(kMixed, 5), "C测试"}, CutCase{"mid_past_end", Mid(kMixed, 8), ""},
                      CutCase{"mid_long", Mid(kMixed, 6, 99), "测试"}, CutCase{"mid_zero_length", Mid(kMixed, 2, 0), ""},
                      CutCase{"mid_start_below_one", Mid(kMixed, 0, 1), "中"}),
    [](const auto& info) { return info.param.name; });

struct FindCase {
  const char* name;
  long result;
  long expected;
};

class FindTest : public ::testing::TestWithParam<FindCase> {};
TEST_P(FindTest, GivesCharacterPositions) { EXPECT_EQ(GetParam().result, GetParam().expected); }

// kTwice has 10 characters: 中文 at 1 and 6, abc at 3 and ABC at 8.
const std::string kTwice = "中文abc中文ABC";

// Starting at 4, a binary search finds no lowercase "abc", while Text finds ABC at 8. An empty
// needle returns the start, even at 11 (Len + 1), but 12 gives 0. Tail bytes of 中 never match as a
// character of their own.
INSTANTIATE_TEST_SUITE_P(
    InStr, FindTest,
    ::testing::Values(FindCase{"first", InStr(kTwice, "中文"), 1}, FindCase{"from_start", InStr(2, kTwice, "中文"), 6},
                      FindCase{"ascii_after_chinese", InStr(kTwice, "abc"), 3},
                      FindCase{"binary_respects_case", InStr(4, kTwice, "abc"), 0},
                      FindCase{"text_ignores_case", InStr(4, kTwice, "abc", Compare::Text), 8},
                      FindCase{"text_on_ascii", InStr("xABC", "abc", Compare::Text), 2},
                      FindCase{"absent", InStr(kTwice, "测"), 0}, FindCase{"empty_needle", InStr(3, kTwice, ""), 3},
                      FindCase{"empty_needle_after_end", InStr(11, kTwice, ""), 11},
                      FindCase{"start_beyond_end", InStr(12, kTwice, ""), 0},
                      FindCase{"empty_haystack", InStr("", "a"), 0},
                      // bytes of a character's tail are no character of their own
                      FindCase{"no_match_inside_character", InStr("中", "\xB8\xAD"), 0},
                      FindCase{"no_match_on_lead_byte_alone", InStr("中", "\xE4"), 0},
                      FindCase{"invalid_byte_found", InStr("a\xFF" "b", "\xFF"), 2}),
    [](const auto& info) { return info.param.name; });

// The start is the last character a match may end on, so "lo" ending at 5 is missed with start 4
// and found at 4 with start 5. -1 searches the whole text. With start 7, Text only reaches the
// "abc" at 3.
INSTANTIATE_TEST_SUITE_P(
    InStrRev, FindTest,
    ::testing::Values(FindCase{"last", InStrRev("a/b/c.zip", "/"), 4}, FindCase{"within_start", InStrRev("a/b/c.zip", "/", 3), 2},
                      FindCase{"chinese", InStrRev(kTwice, "中文"), 6},
                      FindCase{"must_end_within_start", InStrRev("Hello", "lo", 4), 0},
                      FindCase{"ends_at_start", InStrRev("Hello", "lo", 5), 4},
                      FindCase{"text_compare", InStrRev(kTwice, "abc", -1, Compare::Text), 8},
                      FindCase{"binary_compare", InStrRev(kTwice, "abc"), 3},
                      FindCase{"text_compare_chinese_within", InStrRev(kTwice, "ABC", 7, Compare::Text), 3},
                      FindCase{"absent", InStrRev(kTwice, "x"), 0}, FindCase{"start_beyond", InStrRev("abc", "a", 9), 0},
                      FindCase{"empty_haystack", InStrRev("", "a"), 0}),
    [](const auto& info) { return info.param.name; });

TEST(Replace, ReplacesEveryOccurrenceInEitherComparison) {
  EXPECT_EQ(Replace("A中文B中文", "中文", "x"), "AxBx");
  EXPECT_EQ(Replace("标题Title标题TITLE", "title", "X"), "标题Title标题TITLE");
  EXPECT_EQ(Replace("标题Title标题TITLE", "title", "X", Compare::Text), "标题X标题X");
  EXPECT_EQ(Replace("Abc ABC abc", "abc", "x", Compare::Text), "x x x");
  // Text comparison folds Greek too, so the capital form matches the small one.
  EXPECT_EQ(Replace("ΣΟΦΙΑ σοφια", "σοφια", "φ", Compare::Text), "φ φ");
  // The scan runs left to right without overlap, so "aaa" with "aa" gives "b" plus the last "a".
  EXPECT_EQ(Replace("aaa", "aa", "b"), "ba");  // no overlapping matches
  // An empty search text leaves the input as it is, with no inserts between characters.
  EXPECT_EQ(Replace("abc", "", "x"), "abc");
  EXPECT_EQ(Replace("", "a", "x"), "");
  EXPECT_EQ(Replace("a\r\nb\r\n", "\r\n", ""), "ab");
}

// A binary match counts only on character boundaries; around invalid and cut-off sequences
// the shortcut for needles with ASCII ends must agree with checking both ends.
TEST(Replace, BinaryMatchesLieOnCharacterBoundaries) {
  // The pieces include cut sequences, lone continuation bytes, 0xFF and a lead byte on its own, so
  // the random haystacks contain every kind of broken boundary.
  const std::vector<std::string> pieces = {"a", "b", "|", "中", "\xE4\xB8", "\xB8", "\xAD", "\xFF", "\xC3"};
  const std::vector<std::string> needles = {"a", "|||", "a\xAD", "\xAD", "a\xB8\xAD" "b", "\xE4\xB8\xAD", "b|"};
  uint32_t seed = 11;
  // A fixed seed feeds a linear congruential step, so each run builds the same 5000 haystacks, and
  // a failure can be reproduced from its printed text.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) % 1000; };
  for (int round = 0; round < 5000; ++round) {
    std::string hay;
    for (size_t k = next() % 16; k > 0; --k) hay += pieces[next() % pieces.size()];
    for (const auto& needle : needles) {
      std::string expected;
      size_t copied = 0;
      // This is the reference result: it finds each raw occurrence, stepping by one byte so that
      // overlapping candidates are seen too.
      for (size_t pos = hay.find(needle); pos != std::string::npos; pos = hay.find(needle, pos + 1)) {
        // A candidate is skipped if it overlaps the previous replacement or if either of its ends
        // falls inside a character according to isCharStart.
        if (pos < copied || !detail::isCharStart(hay, pos) || !detail::isCharStart(hay, pos + needle.size())) continue;
        expected += hay.substr(copied, pos - copied) + "#";
        copied = pos + needle.size();
      }
      expected += hay.substr(copied);
      ASSERT_EQ(Replace(hay, needle, "#"), expected) << ::testing::PrintToString(hay) << " " << needle;
    }
  }
}

struct SplitCase {
  const char* name;
  std::string text, delim;
  std::vector<std::string> parts;
};

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

// Split must give exactly the listed parts, and with a non-empty delimiter Join must rebuild the
// original text.
TEST_P(SplitTest, SplitsAndJoinsBack) {
  const auto& c = GetParam();
  EXPECT_EQ(Split(c.text, c.delim), c.parts);
  if (!c.delim.empty()) {
    EXPECT_EQ(Join(c.parts, c.delim), c.text);
  }
}

// Empty text gives no parts at all, not one empty part. "a$$$$b" splits at the first "$$$", which
// leaves "$b", and an empty delimiter returns the whole text as one part.
INSTANTIATE_TEST_SUITE_P(
    Split, SplitTest,
    ::testing::Values(SplitCase{"empty_text", "", ",", {}}, SplitCase{"plain", "a,b", ",", {"a", "b"}},
                      SplitCase{"delimiter_at_both_ends", ",a,", ",", {"", "a", ""}},
                      SplitCase{"delimiter_only", ",", ",", {"", ""}}, SplitCase{"no_delimiter", "abc", ",", {"abc"}},
                      SplitCase{"rule_separator", "a$$$b$$$", "$$$", {"a", "b", ""}},
                      SplitCase{"rule_separator_extra_dollar", "a$$$$b", "$$$", {"a", "$b"}},
                      SplitCase{"chinese_delimiter", "甲，乙，丙", "，", {"甲", "乙", "丙"}},
                      SplitCase{"empty_delimiter", "ab", "", {"ab"}}),
    [](const auto& info) { return info.param.name; });

// An empty list joins to "", not to a lone delimiter.
TEST(Join, EmptyListGivesEmptyText) { EXPECT_EQ(Join({}, ","), ""); }

// Only U+0020 is removed: tabs, CR/LF and the ideographic space stay at both ends, and a text of
// spaces only becomes "".
TEST(Trim, RemovesTheSpaceCharacterOnly) {
  EXPECT_EQ(Trim("  a b  "), "a b");
  EXPECT_EQ(Trim(" \ta\t "), "\ta\t");
  EXPECT_EQ(Trim("\r\nx\r\n"), "\r\nx\r\n");
  EXPECT_EQ(Trim("　中文　"), "　中文　");  // the ideographic space stays
  EXPECT_EQ(Trim("    "), "");
  EXPECT_EQ(LTrim("  a  "), "a  ");
  EXPECT_EQ(RTrim("  a  "), "  a");
}

}  // namespace
}  // namespace tv::text
