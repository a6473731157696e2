// Content filters: the remove-code filter, class name translation, entity escaping and the
// numeric references of characters the site database cannot hold.
#include <gtest/gtest.h>

#include "platform/automation/convert.h"
#include "toolkit/vbprocess.h"

namespace tv::toolkit {
namespace {

// A remove code with only the given positions set (16 positions, 31 characters).
std::string codeWith(std::initializer_list<int> positions) {
  std::string code;
  for (int i = 0; i < 16; ++i) {
    bool on = std::find(positions.begin(), positions.end(), i) != positions.end();
    // Every position but the first is preceded by "|".
    code += (i ? "|" : "") + std::string(on ? "1" : "0");
  }
  return code;
}

// An empty code uses the default, which removes scripts and iframes. A code of 20 characters is
// treated the same way. The fixed steps of FixedSteps run even with all positions off. A script
// split by a line feed survives, since its removal runs before the step that drops the line feed.
// Only "1" switches a position on. Position 7 also strips openings of tags starting with "a", such
// as "<ABBR", and position 12's bare "<TR>" takes the following "<TD>" with it.
TEST(Html2Ubb, RemoveCodes) {
  VBProcess vb;
  struct Row {
    const char* name;
    std::string body, code, expected;
  } rows[] = {
      {"DefaultRemovesScriptsAndFrames",
       "a<script type=x>alert(1)</script>b<IFRAME src=y></iframe>c<div>d</div>", "",
       "abc<div>d</div>"},
      {"ScriptWithRepeatedS", "a<sscript>x</sscript>b", "", "ab"},
      {"ServerMarkersEscaped", "<%=x%>", "", "&lt;%=x%&gt;"},
      {"CodeOf20CharsUsesDefault", "<script>x</script><b>k</b>", "0|0|0|0|0|0|0|0|0|0|", "<b>k</b>"},
      {"FixedSteps", "a\tb\r\nc<!-- note -->d<TBODY><tr></tbody>", codeWith({}), "abcd<tr>"},
      {"ScriptAcrossLinesKept", "<script>x\ny</script>", "", "<script>xy</script>"},
      {"Objects", "a<object x>o</object>b<applet y>p</APPLET>c", codeWith({2, 3}), "abc"},
      {"Div", "<DIV class=x>t</div>", codeWith({4}), "t"},
      {"Font", "<font color=red>t</FONT>", codeWith({5}), "t"},
      {"Span", "<span id=1>t</span>", codeWith({6}), "t"},
      {"LinksAndPrefixTags", "<a href=x>t</a><ABBR title=y>u</abbr>", codeWith({7}), "tu</abbr>"},
      {"Images", "a<img src=x.gif>b", codeWith({8}), "ab"},
      {"Forms", "<form action=x>f</form>", codeWith({9}), "f"},
      {"AllTags", "<p>一</p><br>二", codeWith({10}), "一二"},
      {"TablesBareTagSwallowsNext", "<TR><TD>x</TD></TR>", codeWith({12}), "x</TD>"},
      {"Tables", "<table border=0><tr x><td y>c</td><th z>h</th></tr></table>", codeWith({11, 12, 13, 14}), "ch"},
      {"KeepValuesOtherThanOne", "<script>x</script>", "2|2|0|0|0|0|0|0|0|0|0|0|0|0|0|0", "<script>x</script>"},
  };
  for (const auto& r : rows) EXPECT_EQ(vb.Html2Ubb(r.body, r.code), r.expected) << r.name;
}

TEST(Html2Ubb, BadCodeStopsWithoutTheFixedSteps) {
  VBProcess vb;
  // Position 2 is not a number: positions 0 and 1 ran, the fixed steps did not.
  EXPECT_EQ(vb.Html2Ubb("<script>s</script>\t<%x", "1|1|x|0|0|0|0|0|0|0|0|0|0|0|0|0"), "\t<%x");
  // Only 11 positions but longer than 20 characters.
  EXPECT_EQ(vb.Html2Ubb("<iframe>f</iframe>\t", "0|1|0|0|0|0|0|0|0|0|0"), "\t");
  EXPECT_EQ(vb.Html2Ubb("", ""), "");
}

// The list holds "from|to" pairs separated by "$$$", and a piece without "|" is skipped. Matching
// is case-sensitive. A list with no pair returns the trimmed name, while a replacement keeps the
// name's spaces. Parts after the second in a pair are ignored.
TEST(ReplaceClass, TranslatesNames) {
  VBProcess vb;
  struct Row {
    const char* name;
    std::string className, list, expected;
  } rows[] = {
      {"ShortPieceSkipped", "Games", "Games|游戏$$$x", "游戏"},
      {"TwoPairs", "PC Games", "PC|电脑$$$Games|游戏", "电脑 游戏"},
      {"CaseRespected", "games", "Games|游戏", "games"},
      {"ShortListTrims", " a ", "ab", "a"},
      {"EmptyName", "", "a|b", ""},
      {"NotTrimmedOnReplacePath", " a ", "a|b", " b "},
      {"ExtraPartsIgnored", "a", "a|b|c", "b"},
  };
  for (const auto& r : rows) EXPECT_EQ(vb.ReplaceClass(r.className, r.list), r.expected) << r.name;
}

TEST(FormatStr, Escapes) {
  VBProcess vb;
  struct Row {
    const char* name;
    std::string in, expected;
  } rows[] = {
      {"QuotesAndBrackets", "a\"b<c>", "a&quot;b&lt;c&gt;"},
      {"Apostrophe", "it's", "it&#39;s"},
      {"LineBreaksAndTabs", " a\r\n\tb ", "ab"},
      {"Percent", "50%", "50％"},
      {"AmpersandKept", "&amp;", "&amp;"},
      {"Katakana", "ガ", "&#12460;"},
      {"Empty", "", ""},
  };
  // FormatStr and ChkFormStr are expected to agree on every row: quotes and angle brackets become
  // entities, the apostrophe a numeric reference, breaks and tabs vanish with trimming, "%" turns
  // full-width and "&" is not escaped again.
  for (const auto& r : rows) {
    EXPECT_EQ(vb.FormatStr(r.in), r.expected) << r.name;
    EXPECT_EQ(vb.ChkFormStr(r.in), r.expected) << r.name;
  }
}

TEST(JAPEncode, TableCharactersBecomeReferencesAndBack) {
  VBProcess vb;
  struct Row {
    const char* name;
    std::string plain, encoded;
  } rows[] = {
      {"KatakanaGa", "ガ", "&#12460;"},
      {"DottedI", "İı", "&#304;&#305;"},
      {"FullWidthReverseSolidus", "＼", "&#65340;"},
      {"RangeEnds", "ッヅ", "&#12483;&#12485;"},
      {"OutsideTable", "ツ中", "ツ中"},  // 12484 is not in the table
      {"PlainBackslash", "a\\b", "a\\b"},
  };
  // Each row must survive a round trip: encoding gives the references and decoding them restores
  // the plain text, while characters outside the table pass through both ways unchanged.
  for (const auto& r : rows) {
    EXPECT_EQ(vb.JAPEncode(Variant(r.plain)), r.encoded) << r.name;
    EXPECT_EQ(vb.JAPUncode(Variant(r.encoded)), r.plain) << r.name;
  }
}

TEST(JAPUncode, PreparesForAnSqlLiteral) {
  VBProcess vb;
  // The length 6 keeps the embedded NUL, which the const char* constructor would stop at; decoding
  // removes it and doubles the apostrophe.
  EXPECT_EQ(vb.JAPUncode(Variant(std::string("it's\0x", 6))), "it''sx");
  EXPECT_EQ(vb.JAPUncode(Variant::null()), "");
  EXPECT_EQ(vb.JAPUncode(Variant("  ")), "");
  EXPECT_EQ(vb.JAPEncode(Variant::null()), "");
  EXPECT_EQ(vb.JAPEncode(Variant("  ")), "");
}

TEST(FilterMembers, CallableByName) {
  auto vb = std::make_shared<VBProcess>();
  EXPECT_EQ(toText(vb->call("Html2Ubb", {"<script>x</script>y"})), "y");
  EXPECT_EQ(toText(vb->call("ReplaceClass", {"a", "a|b"})), "b");
  EXPECT_EQ(toText(vb->call("FormatStr", {"<"})), "&lt;");
  EXPECT_EQ(toText(vb->call("ChkFormStr", {Variant::null()})), "");
  EXPECT_EQ(toText(vb->call("JAPEncode", {"ガ"})), "&#12460;");
  // By name JAPUncode decodes the reference and doubles the trailing apostrophe in the same call.
  EXPECT_EQ(toText(vb->call("JAPUncode", {"&#12460;'"})), "ガ''");
}

}  // namespace
}  // namespace tv::toolkit
