// Charset names, GBK under the GB2312 label, Big5, GB18030, UTF-8, and the forgiving
// treatment of bytes and characters a charset cannot take.
#include "platform/text/charset.h"

#include <gtest/gtest.h>

namespace tv::text {
namespace {

struct NamedText {
  const char* name;
  std::string charset;
  // bytes and utf8 must match in both directions, so each row is a round trip with no loss.
  std::string bytes;  // the text in that charset
  std::string utf8;
};

class CharsetRoundTrip : public ::testing::TestWithParam<NamedText> {};

TEST_P(CharsetRoundTrip, DecodesAndEncodesBack) {
  const auto& c = GetParam();
  // The charset name has to be recognised before either conversion.
  EXPECT_TRUE(isKnownCharset(c.charset));
  EXPECT_EQ(decode(c.bytes, c.charset), c.utf8);
  EXPECT_EQ(encode(c.utf8, c.charset), c.bytes);
}

// Names are matched without case and with surrounding spaces ignored. The GB2312 label decodes
// GBK-only pairs and the single byte 0x80 as €. The GB18030 row holds one four-byte sequence
// followed by a two-byte one.
INSTANTIATE_TEST_SUITE_P(
    Names, CharsetRoundTrip,
    ::testing::Values(
        NamedText{"gb2312", "GB2312", "\xD6\xD0\xCE\xC4" "ab", "中文ab"},
        NamedText{"gb2312_lower_case_spaced", "  gb2312 ", "\xD6\xD0\xCE\xC4", "中文"},
        // 堃 and 镕 exist in GBK only: the GB2312 label must still carry them
        NamedText{"gb2312_gbk_only_characters", "GB2312", "\x88\xD2\xE9\x46", "堃镕"},
        NamedText{"gb2312_euro_of_cp936", "gb2312", "\x80", "€"},
        NamedText{"gbk", "GBK", "\x88\xD2", "堃"}, NamedText{"gbk_mixed_case", "Gbk", "a\xD6\xD0", "a中"},
        NamedText{"gb18030_four_byte", "GB18030", "\x94\x39\xFC\x36\xA2\xE3", "😀€"},
        NamedText{"big5", "BIG5", "\xA4\xA4\xA4\xE5", "中文"}, NamedText{"big5_lower", "big5", "\xA4\xA4", "中"},
        NamedText{"utf8", "UTF-8", "中文", "中文"}, NamedText{"utf8_lower_spaced", " utf-8 ", "é", "é"},
        NamedText{"latin1", "ISO-8859-1", "caf\xE9", "café"}, NamedText{"windows1252", "windows-1252", "\x80", "€"},
        NamedText{"shift_jis", "Shift_JIS", "\x82\xA0", "あ"}, NamedText{"euc_kr", "EUC-KR", "\xC7\xD1", "한"}),
    [](const auto& info) { return info.param.name; });

class UnknownCharset : public ::testing::TestWithParam<std::string> {};

TEST_P(UnknownCharset, FailsBothWays) {
  // An unrecognised name gives nullopt from both conversions; the input is not passed through.
  EXPECT_FALSE(isKnownCharset(GetParam()));
  EXPECT_EQ(decode("abc", GetParam()), std::nullopt);
  EXPECT_EQ(encode("abc", GetParam()), std::nullopt);
}

// An empty name would open the locale's charset in iconv; a quoted name is not a name.
INSTANTIATE_TEST_SUITE_P(Names, UnknownCharset,
                         ::testing::Values("", "   ", "bogus", "\"UTF-8\"", "UTF-8; format=flowed", "gb2312x"));

struct BadBytes {
  const char* name;
  std::string charset, bytes, utf8;
};

class InvalidBytes : public ::testing::TestWithParam<BadBytes> {};

// Decoding never fails for a known charset: each bad or cut-off sequence turns into U+FFFD.
TEST_P(InvalidBytes, DecodeToReplacementCharacters) {
  EXPECT_EQ(decode(GetParam().bytes, GetParam().charset), GetParam().utf8);
}

// After the lead byte 0x81, the bad trail byte 0x20 is not swallowed but comes out as a space. The
// cut three-byte UTF-8 sequence gives two replacements, and a leading UTF-8 byte order mark is
// dropped.
INSTANTIATE_TEST_SUITE_P(
    Decode, InvalidBytes,
    ::testing::Values(BadBytes{"gbk_bad_trail_keeps_next_byte", "GB2312", "A\x81\x20" "B", "A\uFFFD B"},
                      BadBytes{"gbk_lone_ff", "GB2312", "\xFF" "a", "\uFFFDa"},
                      BadBytes{"gbk_cut_at_end", "GBK", "a\xD6", "a\uFFFD"},
                      BadBytes{"big5_bad_lead", "BIG5", "\xFF" "x", "\uFFFDx"},
                      BadBytes{"utf8_bad_bytes", "UTF-8", "a\xFF\xFE" "b", "a\uFFFD\uFFFDb"},
                      BadBytes{"utf8_cut_sequence", "UTF-8", "a\xE4\xB8", "a\uFFFD\uFFFD"},
                      BadBytes{"utf8_byte_order_mark_dropped", "UTF-8", "\xEF\xBB\xBF" "x", "x"}),
    [](const auto& info) { return info.param.name; });

TEST(Encode, CharactersTheCharsetLacksBecomeQuestionMarks) {
  // Each character the charset lacks becomes one '?', as does an invalid input byte: the emoji
  // between 中 and 文 leaves exactly one '?'.
  EXPECT_EQ(encode("中😀文", "GB2312"), "\xD6\xD0?\xCE\xC4");
  EXPECT_EQ(encode("a\xFF" "b", "GBK"), "a?b");
  EXPECT_EQ(encode("a\xFF" "b", "UTF-8"), "a?b");
  EXPECT_EQ(encode("中", "ISO-8859-1"), "?");
}

TEST(Decode, LargeTextSurvivesTheBufferGrowing) {
  std::string bytes;
  std::string expected;
  // There are 100000 units of three GB2312 bytes each, so 300000 bytes go in and 400000 UTF-8
  // bytes (3 for 中 plus 1 for a) come out, and the round trip must not lose or repeat anything.
  for (int i = 0; i < 100000; ++i) {
    bytes += "\xD6\xD0" "a";
    expected += "中a";
  }
  EXPECT_EQ(decode(bytes, "GB2312"), expected);
  EXPECT_EQ(encode(expected, "GB2312"), bytes);
}

}  // namespace
}  // namespace tv::text
