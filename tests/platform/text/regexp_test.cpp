// RegExp semantics the collector's patterns depend on: "." and line breaks, "$" at the very
// end, ASCII classes, case-insensitive matching on mixed text, literal lone braces,
// positions in characters, and the replacement references.
#include "platform/text/regexp.h"

#include <gtest/gtest.h>

namespace tv::text {
namespace {

// One row gives a pattern, its case flag, a subject and the expected result of Test.
struct TestCase {
  const char* name;
  std::string pattern;
  bool ignoreCase;
  std::string subject;
  bool matches;
};

class RegExpTest : public ::testing::TestWithParam<TestCase> {};

TEST_P(RegExpTest, MatchesAsCollectionRulesExpect) {
  const auto& c = GetParam();
  EXPECT_EQ(RegExp(c.pattern, c.ignoreCase).Test(c.subject), c.matches);
}

INSTANTIATE_TEST_SUITE_P(
    Semantics, RegExpTest,
    ::testing::Values(
        TestCase{"cr_inside_lazy_gap", "<b>(.+?)</b>", false, "<b>x\ry</b>", true},
        TestCase{"lf_inside_lazy_gap", "<b>(.+?)</b>", false, "<b>x\ny</b>", false},
        TestCase{"crlf_inside_lazy_gap", "<b>(.+?)</b>", false, "<b>x\r\ny</b>", false},
        TestCase{"dollar_at_very_end", "abc$", false, "abc", true},
        TestCase{"dollar_not_before_final_lf", "abc$", false, "abc\n", false},
        TestCase{"caret_only_at_start", "^b", false, "a\nb", false},
        TestCase{"ignore_case_mixed", "标题title", true, "标题TITLE", true},
        TestCase{"case_respected", "标题title", false, "标题TITLE", false},
        TestCase{"ignore_case_cyrillic", "привет", true, "ПРИВЕТ", true},
        TestCase{"ignore_case_fullwidth", "ａｂｃ", true, "ＡＢＣ", true},
        TestCase{"space_class_ascii", "\\s", false, "\t", true},
        TestCase{"space_class_not_ideographic", "\\s", false, "中\u3000文", false},
        TestCase{"space_class_not_nbsp", "\\s", false, "\u00A0", false},
        TestCase{"word_class_ascii", "^\\w+$", false, "a_1", true},
        TestCase{"word_class_not_chinese", "\\w", false, "中文", false},
        TestCase{"dot_is_one_chinese_character", "^.$", false, "中", true},
        TestCase{"lone_open_brace", "a{", false, "xa{y", true},
        TestCase{"lone_close_brace", "}", false, "a}", true},
        TestCase{"brace_group", "{(.+?)}", false, "{x}", true},
        TestCase{"unfinished_count", "x{1,2", false, "x{1,2", true},
        TestCase{"real_count", "^a{2}$", false, "aa", true},
        TestCase{"page_placeholder", "list_{\\$pageid}\\.html", false, "list_{$pageid}.html", true},
        TestCase{"dollars_then_brace", "$$${", false, "x", false},
        // every character the marker escaping puts a backslash before must match itself
        TestCase{"escaped_marker_characters", "\\\\\\~\\!\\@\\#\\%\\^\\&\\*\\(\\)\\-\\+\\[\\]\\<\\>\\.\\/\\?\\=\\|\\$", false,
                 "\\~!@#%^&*()-+[]<>./?=|$", true},
        TestCase{"escaped_dot_is_literal", "a\\.b", false, "axb", false},
        TestCase{"ecmascript_unicode_escape", "\\u4E2D", false, "中", true},
        TestCase{"unset_backreference_matches_empty", "(a)?b\\1", false, "b", true}),
    [](const auto& info) { return info.param.name; });

TEST(Execute, GivesMatchesInOrderWithCharacterPositions) {
  // The third argument makes Execute return every match, not just the first.
  RegExp re("图(.)", false, true);
  const auto m = re.Execute("图片a图b");
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].Value, "图片");
  EXPECT_EQ(m[0].FirstIndex, 0);
  EXPECT_EQ(m[0].Length, 2);
  EXPECT_EQ(m[0].SubMatches, std::vector<std::string>{"片"});
  EXPECT_EQ(m[1].Value, "图b");
  // Positions are in characters: 图, 片 and a put the second match at character 3, while in bytes
  // they put it at 7 (3+3+1).
  EXPECT_EQ(m[1].FirstIndex, 3);
  EXPECT_EQ(m[1].Length, 2);
  EXPECT_EQ(m[1].byteOffset, 7u);
  // byteLength is 图's 3 bytes plus b's 1.
  EXPECT_EQ(m[1].byteLength, 4u);
}

TEST(Execute, CountsCharactersAcrossLongMixedText) {
  std::string subject = std::string(21, 'x');
  for (int i = 0; i < 7; ++i) subject += "中文";
  subject += "图a";
  const auto m = RegExp("图(.)", false, true).Execute(subject);
  ASSERT_EQ(m.size(), 1u);
  // 21 ASCII characters plus 7 × 2 Chinese characters give index 35, while the byte offset would
  // be 63.
  EXPECT_EQ(m[0].FirstIndex, 35);
  EXPECT_EQ(m[0].Length, 2);
}

// The byte ranges alone are where Execute's matches lie, invalid bytes and empty matches included.
TEST(ExecuteRanges, AreExecutesByteRanges) {
  struct Row {
    const char* name;
    std::string pattern;
    bool ignoreCase, global;
    std::string subject;
  } rows[] = {
      {"Chinese", "图(.)", false, true, "图片a图b"},
      {"FirstOnly", "<a>(.+?)</a>", false, false, "<a>1</a><a>2</a>"},
      {"EmptyMatches", "", false, true, "中文"},
      {"InvalidBytes", "b.", true, true, "a\xFF" "B\xFF" "b\xE4\xB8" "c"},
      {"NoMatch", "z", false, true, "abc"},
  };
  // Each row checks that ExecuteRanges gives the same (offset, length) pairs as Execute, including
  // empty and failing cases.
  for (const auto& r : rows) {
    const RegExp re(r.pattern, r.ignoreCase, r.global);
    std::vector<std::pair<size_t, size_t>> expected, ranges;
    for (const auto& m : re.Execute(r.subject)) expected.emplace_back(m.byteOffset, m.byteLength);
    for (const auto& b : re.ExecuteRanges(r.subject)) ranges.emplace_back(b.offset, b.length);
    EXPECT_EQ(ranges, expected) << r.name;
  }
  // The case-insensitive "b." finds two matches: B followed by 0xFF, and b followed by the cut
  // sequence.
  EXPECT_EQ(RegExp("b.", true, true).ExecuteRanges("a\xFF" "B\xFF" "b\xE4\xB8" "c").size(), 2u);
}

TEST(Execute, WithoutGlobalGivesTheFirstMatchOnly) {
  // Without the global flag only the leftmost match comes back, although a second one follows.
  const auto m = RegExp("<a>(.+?)</a>").Execute("<a>1</a><a>2</a>");
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].SubMatches[0], "1");
}

TEST(Execute, GroupThatTookNoPartIsEmpty) {
  const auto m = RegExp("(a)|(b)").Execute("b");
  ASSERT_EQ(m.size(), 1u);
  // The first alternative took no part, so its slot holds "" and the second group keeps its index.
  EXPECT_EQ(m[0].SubMatches, (std::vector<std::string>{"", "b"}));
}

TEST(Execute, EmptyMatchesAdvanceOneCharacter) {
  const auto ascii = RegExp("x*", false, true).Execute("axb");
  // "x*" on "axb" gives an empty match at 0, "x" at 1, and empty matches at 2 and 3 (the end).
  ASSERT_EQ(ascii.size(), 4u);
  const std::vector<long> idx = {ascii[0].FirstIndex, ascii[1].FirstIndex, ascii[2].FirstIndex, ascii[3].FirstIndex};
  EXPECT_EQ(idx, (std::vector<long>{0, 1, 2, 3}));
  EXPECT_EQ(ascii[1].Value, "x");
  const auto chinese = RegExp("", false, true).Execute("中文");
  ASSERT_EQ(chinese.size(), 3u);
  // After an empty match the scan moves one whole character, so the second match on "中文" starts at
  // byte 3, not byte 1.
  EXPECT_EQ(chinese[1].byteOffset, 3u);
  EXPECT_EQ(chinese[2].FirstIndex, 2);
}

TEST(Execute, MarkerRegionPatternTakesTheShortestRegion) {
  // Case is ignored, so <LI>…</LI> matches. The second match starts at the first <li>, because the
  // leftmost start wins over a shorter region.
  const auto m = RegExp("(<li>)(.+?)(</li>)", true, true).Execute("<LI>一</LI><li><li>二</li>");
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].Value, "<LI>一</LI>");
  EXPECT_EQ(m[1].Value, "<li><li>二</li>");  // a repeated start text lies inside the match
}

// In each row, expected is the result of Replace with references expanded, and global chooses
// between all matches and the first only.
struct ReplaceCase {
  const char* name;
  std::string pattern;
  bool global;
  std::string subject, replacement, expected;
};

class ReplaceTest : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceTest, ExpandsReferences) {
  const auto& c = GetParam();
  EXPECT_EQ(RegExp(c.pattern, false, c.global).Replace(c.subject, c.replacement), c.expected);
}

// $& is the whole match and $$ a literal $. $2 and $0 stay literal when there is no such group.
// $12 with one group is $1 followed by "2", and an unset group gives "". $` and $' are the text
// before and after the match, so "abc" becomes a + [a|c] + c. Four empty or "x" matches give
// "-a--b-".
INSTANTIATE_TEST_SUITE_P(
    References, ReplaceTest,
    ::testing::Values(
        ReplaceCase{"group_one", "(\\w+)@", true, "a@ b@", "[$1]", "[a] [b]"},
        ReplaceCase{"whole_match", "中", true, "中a中", "<$&>", "<中>a<中>"},
        ReplaceCase{"dollar_dollar", "a", true, "a", "$$1", "$1"},
        ReplaceCase{"first_only", "a", false, "aaa", "b", "baa"},
        ReplaceCase{"global_all", "a", true, "aaa", "b", "bbb"},
        ReplaceCase{"no_match_unchanged", "z", true, "abc", "x", "abc"},
        ReplaceCase{"remove_matches", "(<!--(.+?)-->)", true, "a<!--x-->b<!--y-->c", "", "abc"},
        ReplaceCase{"two_groups", "([^>=\"])(http://\\S+)", true, " http://x.cn/a", "$1<a href=$2>$2</a>",
                    " <a href=http://x.cn/a>http://x.cn/a</a>"},
        ReplaceCase{"missing_group_literal", "(a)", true, "a", "$2$0", "$2$0"},
        ReplaceCase{"two_digit_falls_back", "(a)", true, "a", "$12", "a2"},
        ReplaceCase{"unset_group_empty", "(x)?a", true, "a", "[$1]", "[]"},
        ReplaceCase{"trailing_dollar", "a", true, "a", "b$", "b$"},
        ReplaceCase{"before_and_after", "b", false, "abc", "[$`|$']", "a[a|c]c"},
        ReplaceCase{"empty_matches_between_characters", "x*", true, "axb", "-", "-a--b-"}),
    [](const auto& info) { return info.param.name; });

TEST(Replace, IgnoreCaseOnMixedText) {
  // Both tags are removed whatever their case, and the Chinese text between them is kept.
  EXPECT_EQ(RegExp("(<div(.+?)>)", true, true).Replace("<DIV class=a>中文<div id=b>", ""), "中文");
}

TEST(RegExp, InvalidPatternRaises) {
  // The list includes a duplicated group name and a lone trailing backslash.
  for (const char* bad : {"(", "[a", "a)", "*a", "(?<n>a)(?<n>b)", "\\"}) {
    SCOPED_TRACE(bad);
    // The RegExp is built outside EXPECT_THROW, so an invalid pattern must raise RegexError on
    // each use, not when it is constructed.
    const RegExp re(bad, false, true);
    EXPECT_THROW(re.Test("a"), RegexError);
    EXPECT_THROW(re.Execute("a"), RegexError);
    EXPECT_THROW(re.Replace("a", "b"), RegexError);
  }
}

TEST(RegExp, LinkPatternsOfTheSourceLineCompile) {
  // The four address-linking patterns the Flash demo runs, written as the host's engine took them.
  const char* patterns[] = {
      "^((http|https|ftp|rtsp|mms):(\\/\\/|\\\\\\\\)[A-Za-z0-9\\./=\\?%\\-&_~`@[\\]:+!]+([^<>\"|'])+)",
      "((http|https|ftp|rtsp|mms):(\\/\\/|\\\\\\\\)[A-Za-z0-9\\./=\\?%\\-&_~`@[\\]:+!]+([^<>\"])+)$([^\\[|']*)",
      "([^>=\"])((http|https|ftp|rtsp|mms):(\\/\\/|\\\\\\\\)[A-Za-z0-9\\./=\\?%\\-&_~`@[\\]:+!]+([^<>\"|'])+)",
      "([\\s])((www|cn)[.](\\w)+[.]{1,}(net|com|cn|org|cc)(((\\/[\\~]*|\\\\[\\~]*)(\\w)+)|[.](\\w)+)*(((([?](\\w)+){1}[=]*))*((\\w)+){1}([\\&](\\w)+[\\=](\\w)+)*)*)",
  };
  for (const char* p : patterns) {
    SCOPED_TRACE(p);
    // All four patterns must compile with both flags set; whether they match this subject is not
    // checked.
    EXPECT_NO_THROW(RegExp(p, true, true).Test(" 来源 www.example.com 中文 "));
  }
  // The fourth pattern consumes the whitespace before the address as group 1. The replacement
  // leaves $1 out, so the space before "www" disappears from the output.
  EXPECT_EQ(RegExp(patterns[3], true, true).Replace(" see www.example.com now ", "<a href=\"http://$2\">$2</a>"),
            " see<a href=\"http://www.example.com\">www.example.com</a> now ");
}

}  // namespace
}  // namespace tv::text
