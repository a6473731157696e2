// Folding a page onto one line: words the page wraps stay apart, preformatted text keeps its
// lines, and everything markers rely on (no breaks, markup between tags, Chinese) is unchanged.
#include "toolkit/line_breaks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace tv::toolkit {
namespace {

// Each row pairs one code point with whether SeparatesWords should report it. Letters, digits and
// combining marks of Latin, Cyrillic, Greek, Arabic, Devanagari and Hangul count as word
// characters. Spaces, punctuation, '<', Han (extension B too), kana, Thai, full-width forms and
// U+FFFD do not, so a line break between two of these leaves no space behind when folded.
TEST(LineBreaks, SeparatesWordsOnlyInScriptsWrittenWithSpaces) {
  struct Row {
    const char* name;
    char32_t cp;
    bool expected;
  } rows[] = {
      {"AsciiLetter", U'q', true},        {"AsciiDigit", U'7', true},
      {"Space", U' ', false},             {"Comma", U',', false},
      {"LessThan", U'<', false},          {"LatinAccented", U'é', true},
      {"CombiningAcute", 0x0301, true},   {"Cyrillic", U'ж', true},
      {"Greek", U'λ', true},              {"Arabic", 0x0645, true},
      {"Devanagari", 0x0915, true},       {"HangulSyllable", 0xD55C, true},
      {"Han", U'中', false},              {"HanExtensionB", 0x20000, false},
      {"Hiragana", 0x3042, false},        {"Katakana", 0x30AB, false},
      {"Thai", 0x0E01, false},            {"FullWidthLetter", 0xFF21, false},
      {"IdeographicComma", 0x3001, false}, {"Replacement", 0xFFFD, false},
  };
  // The row name is streamed into the failure message so a broken row is identifiable without the
  // index.
  for (const auto& r : rows) EXPECT_EQ(SeparatesWords(r.cp), r.expected) << r.name;
}

// A span is {offset, length} of the text between the opening tag's '>' and the closing tag. For
// "a<pre>x\ny</pre>b", "<pre>" fills bytes 1 to 5, so the content "x\ny" starts at 6 with length
// 3. Tag names match in any case and may carry attributes, but "<preview>" is not "<pre>". An
// element that is never closed gives no span, and openers inside comments or scripts are skipped.
// In InsideComment the comment covers bytes 0 to 13, so the real "y" sits at 21.
TEST(LineBreaks, PreformattedSpansAreTheContentsOfClosedElements) {
  struct Row {
    const char* name;
    std::string text;
    std::vector<Span> expected;
  } rows[] = {
      {"Pre", "a<pre>x\ny</pre>b", {{6, 3}}},
      {"UpperCaseWithAttributes", "<PRE class=c>x</Pre>", {{13, 1}}},
      {"TextareaAndListing", "<textarea>t</textarea><listing>l</listing>", {{10, 1}, {31, 1}}},
      {"NotAPrefix", "<preview>x\n</preview>", {}},
      {"NeverClosed", "<pre>x\ny", {}},
      {"InsideComment", "<!-- <pre> -->x\n<pre>y</pre>", {{21, 1}}},
      {"InsideScript", "<script>w('<pre>')</script><pre>z</pre>", {{32, 1}}},
      {"Empty", "<pre></pre>", {{5, 0}}},
  };
  // PreformattedSpans returns the spans in text order, compared whole against the expected vector.
  for (const auto& r : rows) EXPECT_EQ(PreformattedSpans(r.text), r.expected) << r.name;
}

// Folding rules shown by the rows. A break between two word characters becomes one space. A break
// next to punctuation, Chinese or a block tag is dropped. Inline tags such as a, b, i, code and
// img count as word-side, but two tags meeting give nothing. Spaces already beside the break are
// kept as they are. Inside a closed pre, textarea or listing, each break becomes "&#10;" and each
// tab "&#9;", and the break right after the opening tag is dropped. An unclosed pre folds like
// plain text.
TEST(LineBreaks, FoldKeepsWordsApartAndPreformattedLines) {
  struct Row {
    const char* name;
    std::string text, expected;
  } rows[] = {
      {"WrappedWords", "active\nuse", "active use"},
      {"CrLfAndIndent", "more\r\n\t\tinformation", "more information"},
      {"TabBetweenWords", "a\tb", "a b"},
      {"Digits", "page\n42", "page 42"},
      {"SpaceBeforeBreak", "word \nnext", "word next"},
      {"SpaceAfterBreak", "word\n  next", "word  next"},
      {"Punctuation", "value,\nthen", "value,then"},
      {"BackspaceOnly", "c\bd", "cd"},
      {"Cyrillic", "слово\nслово", "слово слово"},
      {"Chinese", "中\r\n文", "中文"},
      {"ChineseNextToLatin", "中\nA", "中A"},
      {"MarkupBetweenTags", "</p>\r\n<p>", "</p><p>"},
      {"InlineTagsBetweenTags", "</a>\n<b>", "</a><b>"},
      {"BlockTagAfterWord", "Title\n</h1>", "Title</h1>"},
      {"BlockTagBeforeWord", "<p>\nText", "<p>Text"},
      {"InlineTagAfterWord", "see\n<a href=x>this</a>", "see <a href=x>this</a>"},
      {"InlineClosingTagAfterWord", "bold\n</b>next", "bold </b>next"},
      {"InlineTagBeforeWord", "<code>f</code>\nbar", "<code>f</code> bar"},
      {"TwoInlineTagsBeforeWord", "<b><i>x</i></b>\ny", "<b><i>x</i></b> y"},
      {"InlineTagAfterSpace", "a <b>\nc", "a <b> c"},
      {"InlineTagHoldingNoWord", "see\n<a href=x><img src=y></a>", "see <a href=x><img src=y></a>"},
      {"LinksSideBySide", "x</a>\n<a>y", "x</a><a>y"},
      {"NotATagName", "word\n<3", "word<3"},
      {"MarkerEndingInATag", "By\n<a href=\"/u/\">", "By <a href=\"/u/\">"},
      {"MarkerStartingInsideATag", "class=x>\nJohn", "class=x>John"},
      {"BreakInsideTag", "<a\nhref=x>", "<a href=x>"},
      {"Pre", "<pre>int x;\nint y;</pre>", "<pre>int x;&#10;int y;</pre>"},
      {"PreFirstBreakDropped", "<pre>\r\nline1\r\n\tline2\n</pre>", "<pre>line1&#10;&#9;line2&#10;</pre>"},
      {"PreLoneCarriageReturn", "<pre>a\rb</pre>", "<pre>a&#10;b</pre>"},
      {"Textarea", "<textarea>a\n\nb</textarea>", "<textarea>a&#10;&#10;b</textarea>"},
      {"Listing", "<listing>x\ny</listing>", "<listing>x&#10;y</listing>"},
      {"AfterPre", "<pre>a\nb</pre>\nc\nd", "<pre>a&#10;b</pre>c d"},
      {"UnclosedPre", "<pre>a\nb", "<pre>a b"},
      {"NoBreaks", "plain <b>text</b>", "plain <b>text</b>"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(FoldLineBreaks(r.text), r.expected) << r.name;
    // FoldLineBreaksByBytes is the byte-by-byte reference; both must give the same output for
    // every row.
    EXPECT_EQ(FoldLineBreaksByBytes(r.text), r.expected) << r.name;
  }
}

// Long random texts, so that the block-wise search meets breaks at every offset, next to
// tags, multi-byte and invalid characters, inside and outside preformatted elements.
TEST(LineBreaks, FoldEqualsTheByteByByteReferenceOnRandomTexts) {
  // std::mt19937 with a fixed seed yields the same sequence on every conforming implementation, so
  // a failing text can be reproduced.
  std::mt19937 rng(20261007);
  // Besides whole tags, the pieces include lone '<' and '>', comment and script openers and
  // closers, and byte sequences that are not valid UTF-8. These land next to breaks inside and
  // outside preformatted elements.
  const std::vector<std::string> pieces = {
      "\b", "\t", "\n", "\r", "\r\n", "x", "Z", "9", " ", ",", "abcdefghijklmnop", "中", "é", "\xCC\x81",
      "\xFF", "\xE4\xB8", "<", ">", "<b>", "</b>", "<a href=x>", "</a>", "<p>", "<pre>", "</pre>", "<PRE x>",
      "<textarea>", "</textarea>", "<!--", "-->", "<script>", "</script>", "<br>"};
  // Each text has 0 to 80 pieces, each drawn uniformly from the list.
  std::uniform_int_distribution<size_t> len(0, 80), pick(0, pieces.size() - 1);
  size_t spaced = 0, referenced = 0;
  for (int round = 0; round < 5000; ++round) {
    std::string s;
    for (size_t n = len(rng); n > 0; --n) s += pieces[pick(rng)];
    const std::string fast = FoldLineBreaks(s);
    // PrintToString escapes the control bytes, so the failing input is readable in the message.
    ASSERT_EQ(fast, FoldLineBreaksByBytes(s)) << ::testing::PrintToString(s);
    // Whatever the context, none of backspace, tab, line feed or carriage return survives folding.
    ASSERT_EQ(fast.find_first_of("\b\t\n\r"), std::string::npos) << ::testing::PrintToString(s);
    // The comparison adds 1 when the output has more spaces than the input, that is when some
    // break became a space.
    spaced += std::count(fast.begin(), fast.end(), ' ') > std::count(s.begin(), s.end(), ' ');
    referenced += fast.find("&#10;") != std::string::npos;
  }
  // At least 100 of the 5000 texts must show each effect; otherwise the random inputs never
  // reached those branches.
  EXPECT_GT(spaced, 100u);      // breaks did become spaces
  EXPECT_GT(referenced, 100u);  // and preformatted lines references
}

}  // namespace
}  // namespace tv::toolkit
