// Marker-based extraction: cuts, region lists, removals and the cleaning helpers.
#include <gtest/gtest.h>

#include "platform/automation/convert.h"
#include "toolkit/vbprocess.h"

namespace tv::toolkit {
namespace {

struct CutCase {
  const char* name;
  std::string text, start, last;
  bool condition;
  std::string expected;
};

class CutFixedTest : public ::testing::TestWithParam<CutCase> {};

// Each case builds its own VBProcess, so no state carries over between rows; condition false asks
// for the text between the markers, true for the region with its markers.
TEST_P(CutFixedTest, CutsTheFirstRegion) {
  VBProcess vb;
  const auto& c = GetParam();
  // With condition true the result is also trimmed: in WholeIsTrimmed the markers " <b>" and "</b>
  // " match and the outer spaces are dropped, while InnerNotTrimmed keeps " x " as found.
  EXPECT_EQ(vb.CutFixed(c.text, c.start, c.last, c.condition), c.expected);
}

// The rows expect markers matched literally and case-sensitively, and a region that is empty or
// holds a line feed to give "" while a carriage return is accepted. The first start is paired with
// the nearest end after it, and a start repeated inside stays in the region. The row named for an
// invalid brace pattern expects "" even though "a{2,1}" appears literally in its text. The naming
// lambda turns each case name into the test suffix, so names must stay unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, CutFixedTest,
    ::testing::Values(
        CutCase{"Inner", "<b>x</b>", "<b>", "</b>", false, "x"},
        CutCase{"WholeWithMarkers", "<b>x</b>", "<b>", "</b>", true, "<b>x</b>"},
        CutCase{"WholeIsTrimmed", " <b>x</b> ", " <b>", "</b> ", true, "<b>x</b>"},
        CutCase{"InnerNotTrimmed", "<b> x </b>", "<b>", "</b>", false, " x "},
        CutCase{"CaseRespected", "<b>x</b>", "<B>", "</b>", false, ""},
        CutCase{"AdjacentMarkers", "<b></b>", "<b>", "</b>", false, ""},
        CutCase{"LineFeedBetween", "<b>x\ny</b>", "<b>", "</b>", false, ""},
        CutCase{"CarriageReturnIsAnyCharacter", "<b>x\ry</b>", "<b>", "</b>", false, "x\ry"},
        CutCase{"FirstRegionNearestEnd", "a[1]b[2]", "[", "]", false, "1"},
        CutCase{"RepeatedStartInside", "<b><b>x</b>", "<b>", "</b>", false, "<b>x"},
        CutCase{"DotMarkerLiteral", "axbc a.bXc", "a.b", "c", false, "X"},
        CutCase{"QuestionMarkLiteral", "?q=1&", "?q=", "&", false, "1"},
        CutCase{"EmptyStart", "<b>x</b>", "", "</b>", false, ""},
        CutCase{"EmptyLast", "<b>x</b>", "<b>", "", false, ""},
        CutCase{"ChineseMarkers", "标题：中文标题。正文", "标题：", "。", false, "中文标题"},
        CutCase{"RegexCharactersInMarkers", "($x^)[*+|]", "($x^)", "]", false, "[*+|"},
        CutCase{"Backslash", "a\\b\\c", "a\\", "\\c", false, "b"},
        CutCase{"InvalidBracePatternFails", "a{2,1}xb", "a{2,1}", "b", false, ""}),
    [](const auto& info) { return info.param.name; });

// FindMatch lists every region joined by "|||" and drops a region already listed, here the third
// anchor's "x1". The condition flag keeps or strips the markers as in CutFixed, and a missing
// region or an empty marker gives "".
TEST(FindMatch, ListsDistinctRegionsWithoutMarkers) {
  VBProcess vb;
  std::string page = "<a href=x1>1</a><A HREF=x2>2</a><a href=x1>again</a>";
  struct Row {
    const char* name;
    std::string start, last;
    bool condition;
    std::string expected;
  } rows[] = {
      // The second region is found in any letter case, but the marker removal respects case.
      {"MarkersRemoved", "<a href=", ">", false, "x1|||<A HREF=x2"},
      {"MarkersKept", "<a href=", ">", true, "<a href=x1>|||<A HREF=x2>"},
      {"NoMatch", "<img", ">", false, ""},
      {"EmptyMarker", "", ">", false, ""},
  };
  // All rows share one test, so the row name is streamed into each failure message to tell them
  // apart.
  for (const auto& r : rows) EXPECT_EQ(vb.FindMatch(page, r.start, r.last, r.condition), r.expected) << r.name;
}

// Duplicates are compared without regard to letter case, and the spelling met first is kept:
// "[RA]" repeats "ra" and is dropped.
TEST(FindMatch, DuplicatesInOtherLetterCaseKeepTheFirst) {
  VBProcess vb;
  EXPECT_EQ(vb.FindMatch("[ra][RA][rb]", "[", "]", false), "ra|||rb");
  EXPECT_EQ(vb.FindMatch("[Ра][ра]", "[", "]", false), "Ра");  // Cyrillic, cased too
}

TEST(FindMatch, RemovalOfMarkersAlsoHitsThemInsideRegions) {
  VBProcess vb;
  // The region from the first "<x" to ">" is " a<x b"; removing every "<x" inside it leaves " a
  // b", so stripping works on the whole region and not only its ends.
  EXPECT_EQ(vb.FindMatch("<x a<x b>", "<x", ">", false), " a b");
}

// Markers holding "|" take part in the separators: their removal runs over the joined text,
// and only then is the first "|||" dropped. Markers ending in non-ASCII are removed as well.
TEST(FindMatch, MarkersMeetTheSeparators) {
  VBProcess vb;
  struct Row {
    const char* name;
    std::string page, start, last;
    bool condition;
    std::string expected;
  } rows[] = {
      {"PipeInEndMarker", "[a|][b|]", "[", "|]", false, "a|||b"},
      {"PipeInEndMarkerKept", "[a|][b|]", "[", "|]", true, "[a|]|||[b|]"},
      {"PipeMarkersEatSeparators", "|x||y|", "|", "|", false, "xy"},
      {"PipeMarkersKept", "|x||y|", "|", "|", true, "|x|||||y|"},
      {"ChineseMarkers", "【甲】【乙】【甲】", "【", "】", false, "甲|||乙"},
      {"ChineseRegionsKeyedInUpperCase", "<p>Ab</p><P>aB</P><p>中a</p><p>中A</p>", "<p>", "</p>", false, "Ab|||中a"},
  };
  // Trace of PipeInEndMarker: the kept form joins to "[a|]|||[b|]", removing "[" gives
  // "a|]|||b|]", and removing "|]" leaves "a|||b". In the last row "aB" and "中A" repeat earlier
  // regions when compared case-insensitively, so only two survive.
  for (const auto& r : rows) EXPECT_EQ(vb.FindMatch(r.page, r.start, r.last, r.condition), r.expected) << r.name;
}

// CheckMatch deletes each region together with its markers in any letter case. In
// GapNeedsACharacter the "<!--ad" directly followed by "-->" cannot close a region, so the match
// runs on to the "-->" after "ad2" and takes "b" with it. CR LF pairs are joined before matching,
// but a lone line feed stops a region, and an empty start marker returns the text untouched, CR LF
// included.
TEST(CheckMatch, RemovesEveryRegionInAnyCaseAfterJoiningLines) {
  VBProcess vb;
  struct Row {
    const char* name;
    std::string text, start, last, expected;
  } rows[] = {
      {"AllRegionsAnyCase", "a<!--ad1-->b<!--AD2-->c", "<!--ad", "-->", "abc"},
      {"GapNeedsACharacter", "a<!--ad-->b<!--ad2-->c", "<!--ad", "-->", "ac"},
      {"AnyCase", "a[AD]x[/AD]b[ad]y[/ad]c", "[ad]", "[/ad]", "abc"},
      {"JoinsLines", "a[ad]x\r\ny[/ad]b", "[ad]", "[/ad]", "ab"},
      {"LoneLineFeedBlocks", "a[ad]x\ny[/ad]b", "[ad]", "[/ad]", "a[ad]x\ny[/ad]b"},
      {"EmptyMarkerKeepsText", "a\r\nb", "", "x", "a\r\nb"},
      {"EmptyText", "", "a", "b", ""},
      {"Chinese", "正文广告开始xx广告结束完", "广告开始", "广告结束", "正文完"},
  };
  for (const auto& r : rows) EXPECT_EQ(vb.CheckMatch(r.text, r.start, r.last), r.expected) << r.name;
}

// The condition selects the cut; on "a/b/c.zip" with "/" the forms give 9 after the last "/", 7
// from it, 5 before it, 4 up to and including it, and 2, 3, 8 and 6 the same four cuts around the
// first "/". Forms 0 and 1 cut between the markers without or with them, and an unlisted form such
// as 42 acts as 0. When the end marker only occurs before the start, the rest of the text after
// the start is taken.
TEST(CutFixation, CutsByPositions) {
  VBProcess vb;
  struct Row {
    const char* name;
    std::string text, start, last;
    int16_t condition;
    std::string expected;
  } rows[] = {
      {"C9", "a/b/c.zip", "/", "", 9, "c.zip"},
      {"C7", "a/b/c.zip", "/", "", 7, "/c.zip"},
      {"C5", "a/b/c.zip", "/", "", 5, "a/b"},
      {"C8", "a/b/c.zip", "/", "", 8, "a"},
      {"C2", "a/b/c.zip", "/", "", 2, "b/c.zip"},
      {"C3", "a/b/c.zip", "/", "", 3, "/b/c.zip"},
      {"C4", "a/b/c.zip", "/", "", 4, "a/b/"},
      {"C6", "a/b/c.zip", "/", "", 6, "a/"},
      {"C0", "x<a>y<b>z", "<a>", "<b>", 0, "y"},
      {"C0LastOnlyBefore", "x>y<z", "<", ">", 0, "z"},
      {"C0Unlisted", "x<a>y<b>z", "<a>", "<b>", 42, "y"},
      {"C1", "x<a>y<b>z", "<a>", "<b>", 1, "<a>y<b>"},
      {"C1LastOnlyBefore", "x>y<z", "<", ">", 1, "<z"},
      {"C9MultiCharStart", "a--b--c", "--", "", 9, "-c"},
      {"MissingLast", "a/b/c.zip", "/", "#", 2, ""},
      {"MissingStart", "a/b/c.zip", "#", "", 2, ""},
      {"ChinesePositions", "甲乙/丙丁/戊", "/", "", 9, "戊"},
      {"ChineseC0", "标题《中文》尾", "《", "》", 0, "中文"},
  };
  // In C9MultiCharStart the last "--" starts at index 4 and the result starts at index 5, giving
  // "-c", so form 9 skips one character past the marker's start rather than its length. A
  // non-empty end marker that is missing gives "" even for a form that only uses the start.
  for (const auto& r : rows) EXPECT_EQ(vb.CutFixation(r.text, r.start, r.last, r.condition), r.expected) << r.name;
}

TEST(ReplaceTrim, RemovesControlCharactersAndOptionallyComments) {
  VBProcess vb;
  // Breaks between words leave one space; a backspace separates nothing.
  EXPECT_EQ(vb.ReplaceTrim("a\tb\r\nc\bd e"), "a b cd e");
  // Here the breaks sit beside ">" and "," and leave no space at all.
  EXPECT_EQ(vb.ReplaceTrim("<td>\r\n\t<b>x</b>,\r\n</td>"), "<td><b>x</b>,</td>");
  // Without the second argument comments are kept.
  EXPECT_EQ(vb.ReplaceTrim("a<!--x-->b"), "a<!--x-->b");
  // With the flag on, a comment is removed even when it spans a CR LF pair.
  EXPECT_EQ(vb.ReplaceTrim("a<!--x\r\ny-->b<!--Z-->c", true), "abc");
  EXPECT_EQ(vb.ReplaceTrim("a<!---->b", true), "a<!---->b");  // needs a character inside
  EXPECT_EQ(vb.ReplaceTrim("中\r\n文<!--注释-->", true), "中文");
}

// A tag runs from "<" to the next ">" and may hold spaces or line feeds, but "<>" with nothing
// inside stays. A line feed directly after "<" also stops a tag. In "<>>x" the first ">" counts as
// the tag's content, so "<>>" goes as one tag, and "<" before a digit is left as text.
TEST(CheckHTML, RemovesTags) {
  VBProcess vb;
  struct Row {
    const char* name;
    std::string text, expected;
  } rows[] = {
      {"Spaces", "a < b > c", "a  c"},
      {"EmptyTagStays", "<>", "<>"},
      {"Tags", "<p class=x>中文</p>", "中文"},
      {"TagAcrossLines", "a<b\nc>d", "ad"},
      {"LineFeedAfterLt", "a<\nb>c", "a<\nb>c"},
      {"GreaterThanAsFirst", "<>>x", "x"},
      // A tag left open at the end goes too: a browser would read the page's next markup into it.
      {"Unclosed", "a<b", "a"},
      {"UnclosedWithHandler", "佚名<img src=x onerror=document.title=1337//", "佚名"},
      {"UnclosedAfterClosed", "<b>a</b><svg/onload=alert(1)//", "a"},
      {"LessThanBeforeDigitStays", "1<2", "1<2"},
  };
  for (const auto& r : rows) EXPECT_EQ(vb.CheckHTML(r.text), r.expected) << r.name;
}

TEST(CheckNullStr, CleansOrEmpties) {
  VBProcess vb;
  EXPECT_EQ(vb.CheckNullStr(Variant::null()), "");
  EXPECT_EQ(vb.CheckNullStr(Variant("   ")), "");
  EXPECT_EQ(vb.CheckNullStr(Variant("HTTP://")), "");
  EXPECT_EQ(vb.CheckNullStr(Variant(" http://")), "http://");
  EXPECT_EQ(vb.CheckNullStr(Variant(" a'b\"c\td\r\ne ")), "abcde");
  EXPECT_EQ(vb.CheckNullStr(Variant("a\nb")), "a\nb");  // only CR LF pairs go
}

TEST(ExtractMembers, CallableByNameWithOptionalArguments) {
  auto vb = std::make_shared<VBProcess>();
  // Members are found by name in any letter case, and trailing arguments may be omitted:
  // CutFixed's condition then acts as false.
  EXPECT_EQ(toText(vb->call("CutFixed", {"<b>x</b>", "<b>", "</b>"})), "x");
  EXPECT_EQ(toText(vb->call("cutfixed", {"<b>x</b>", "<b>", "</b>", true})), "<b>x</b>");
  EXPECT_EQ(toText(vb->call("FindMatch", {"[a][b]", "[", "]"})), "a|||b");
  EXPECT_EQ(toText(vb->call("CutFixation", {"a/b", "/", "", int16_t{8}})), "a");
  // Without the condition CutFixation gives "" on this input, while form 8 gives the text before
  // the first "/".
  EXPECT_EQ(toText(vb->call("CutFixation", {"a/b", "/", ""})), "");
  EXPECT_EQ(toText(vb->call("CheckMatch", {"a[x]b", "[", "]"})), "ab");
  EXPECT_EQ(toText(vb->call("ReplaceTrim", {"a<!--x-->\tb", true})), "ab");
  EXPECT_EQ(toText(vb->call("CheckHTML", {"<i>a</i>"})), "a");
  EXPECT_EQ(toText(vb->call("CheckNullStr", {Variant::null()})), "");
  // Omitting an argument that has no default raises AutomationError instead of returning text.
  EXPECT_THROW(vb->call("CutFixed", {"a", "b"}), AutomationError);
}

}  // namespace
}  // namespace tv::toolkit
