// Cleaning captured remote HTML: what could run script goes, the rest keeps its meaning.
#include "toolkit/sanitize.h"

#include <gtest/gtest.h>

namespace tv::toolkit {
namespace {

// Each row pairs captured markup with the exact text SanitizeHtml must return, so the expected
// strings also fix the output form. Attribute values come back in double quotes, quotes inside a
// value become entities, and "" means nothing survived. The rows cover event-handler attributes,
// script-capable link schemes, embedding and framing tags, comments, and markup hidden inside
// noscript, math and style content.
TEST(SanitizeHtml, RemovesWhatRunsScript) {
  struct Row {
    const char* name;
    std::string html, expected;
  } rows[] = {
      {"ImageHandler", "<p>a<img src=x onerror=document.title=1337></p>", "<p>a<img src=\"x\"></p>"},
      {"SvgOnload", "a<svg/onload=alert(1)>b</svg>c", "ac"},
      {"DetailsToggle", "<details open ontoggle=alert(1)>x</details>", "<details open=\"\">x</details>"},
      {"UnclosedTrailingTag", "text<img src=x onerror=alert(1)//", "text"},
      {"ScriptAnyCase", "a<SCRIPT>alert(1)</SCRIPT>b<script src=//evil.example/x.js></script>", "ab"},
      {"JavascriptLink", "<a href=\" JaVa&#x09;script:alert(1)\">x</a>", "<a>x</a>"},
      {"VbscriptLink", "<a href='vbscript:msgbox(1)'>x</a>", "<a>x</a>"},
      {"DataPage", "<a href=\"data:text/html,<script>alert(1)</script>\">x</a><iframe src=data:x></iframe>", "<a>x</a>"},
      {"DataImageStays", "<img src=\"data:image/gif;base64,R0lGOD\">", "<img src=\"data:image/gif;base64,R0lGOD\">"},
      {"DataImageOnlyInImg", "<input type=image src=\"data:image/gif;base64,R0\">", "<input type=\"image\">"},
      {"Frames", "a<iframe src=http://x></iframe><object data=x></object><embed src=x>b", "ab"},
      {"MetaBaseLink", "<meta http-equiv=refresh content=\"0;url=javascript:alert(1)\"><base href=//evil/><link rel=import href=x>t", "t"},
      {"FormAction", "<form action=javascript:alert(1)><button formaction=javascript:alert(1)>b</button></form>",
       "<form><button>b</button></form>"},
      {"StyleExpression", "<p style=\"width:expression(alert(1))\">x</p><p style=\"color:red\">y</p>",
       "<p>x</p><p style=\"color:red\">y</p>"},
      {"NoscriptMutation", "<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\"></noscript>", ""},
      {"MathMutation", "<math><mtext><table><mglyph><style><img src=x onerror=alert(1)>", ""},
      {"Comment", "a<!--<img src=x onerror=alert(1)>-->b", "ab"},
      {"QuotesInValue", "<img alt='\"><script>alert(1)</script>' src=y>", "<img alt=\"&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;\" src=\"y\">"},
  };
  // All rows share one assertion, so the row name is streamed into the failure message to say
  // which row failed.
  for (const auto& r : rows) EXPECT_EQ(SanitizeHtml(r.html), r.expected) << r.name;
}

// The expected strings show the normalisation that ordinary markup still gets. Tag and attribute
// names are lowercased, unquoted values such as border=0 are quoted, and an unclosed p is closed
// before the next one opens. Entities, Chinese text and the [page_break] marker pass through
// exactly as written.
TEST(SanitizeHtml, KeepsOrdinaryArticles) {
  struct Row {
    const char* name;
    std::string html, expected;
  } rows[] = {
      {"Paragraph", "<p>正文内容</p>", "<p>正文内容</p>"},
      {"Plain", "文字 text", "文字 text"},
      {"Entities", "a&nbsp;b &amp; c &lt;%=x%&gt;", "a&nbsp;b &amp; c &lt;%=x%&gt;"},
      {"PageBreakAndBreaks", "one[page_break]two<br />three<br>", "one[page_break]two<br />three<br>"},
      {"LinkAndImage", "<a href=\"http://example.com/a?x=1&amp;y=2\" target=\"_blank\">a</a><IMG SRC=\"/p.jpg\" border=0>",
       "<a href=\"http://example.com/a?x=1&amp;y=2\" target=\"_blank\">a</a><img src=\"/p.jpg\" border=\"0\">"},
      {"Table", "<table><tr><td>a</td></tr></table>", "<table><tr><td>a</td></tr></table>"},
      {"ImplicitEnd", "<p>a<p>b", "<p>a</p><p>b</p>"},
      {"WordWithOnPrefixStays", "<p title=\"one\">x</p>", "<p title=\"one\">x</p>"},
  };
  for (const auto& r : rows) EXPECT_EQ(SanitizeHtml(r.html), r.expected) << r.name;
}

// Only <, >, " and ' become entities. An ampersand, including one already written as &amp;, stays
// as it is, so escaped text is never escaped twice, and non-ASCII text is untouched.
TEST(EscapeMarkup, TagsAndQuotesBecomeEntitiesAmpersandStays) {
  EXPECT_EQ(EscapeMarkup("<img src=x onerror=\"a('b')\"> &amp; 张三"),
            "&lt;img src=x onerror=&quot;a(&#39;b&#39;)&quot;&gt; &amp; 张三");
}

}  // namespace
}  // namespace tv::toolkit
