// URL resolution and rewriting: relative links against a page URL, body links, typed URLs
// and percent-decoding with GBK double-byte escapes.
#include <gtest/gtest.h>

#include <random>

#include "platform/automation/convert.h"
#include "platform/text/regexp.h"
#include "toolkit/url.h"
#include "toolkit/vbprocess.h"

namespace tv::toolkit {
namespace {

// current is the page the link was found on, link is the raw link text, and expected is the
// absolute URL or "" when the link is rejected.
struct UrlCase {
  const char* name;
  std::string current, link, expected;
};

class FormatRemoteUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(FormatRemoteUrlTest, Resolves) {
  VBProcess vb;
  EXPECT_EQ(vb.FormatRemoteUrl(GetParam().current, GetParam().link), GetParam().expected);
}

const std::string kPage = "http://host/x/y/z.html";

INSTANTIATE_TEST_SUITE_P(
    Cases, FormatRemoteUrlTest,
    ::testing::Values(
        UrlCase{"RootRelative", kPage, "/b.html", "http://host/b.html"},
        UrlCase{"SameFolder", kPage, "b.html", "http://host/x/y/b.html"},
        UrlCase{"DotSlash", kPage, "./b.html", "http://host/x/y/b.html"},
        UrlCase{"OneUp", kPage, "../b.html", "http://host/x/b.html"},
        UrlCase{"TwoUpReachesRoot", kPage, "../../b.html", "http://host/b.html"},
        UrlCase{"ThreeUpStaysAtRoot", kPage, "../../../b.html", "http://host/b.html"},
        UrlCase{"DeeperOneUp", "http://host/a/b/c/d.html", "../e.html", "http://host/a/b/e.html"},
        UrlCase{"HttpsUnchanged", kPage, "HTTPS://other/d", "HTTPS://other/d"},
        UrlCase{"MmsUnchanged", kPage, "mms://media/s", "mms://media/s"},
        UrlCase{"FtpUnchanged", kPage, "ftp://f/x.zip", "ftp://f/x.zip"},
        UrlCase{"Query", kPage, "?page=2", "http://host/x/y/?page=2"},
        UrlCase{"QuotesAndBackslashes", kPage, "'\\img\\a.gif'", "http://host/img/a.gif"},
        UrlCase{"PipeAndSpaces", kPage, " a|b.html ", "http://host/x/y/ab.html"},
        UrlCase{"HostOnlyPage", "http://host", "/b.html", "http://host/b.html"},
        UrlCase{"ChineseLink", kPage, "../新闻/一.html", "http://host/x/新闻/一.html"},
        UrlCase{"LinkTooLong", kPage, std::string(256, 'a'), ""},
        UrlCase{"Link255Chars", "http://h/", std::string(255, 'a'), "http://h/" + std::string(255, 'a')},
        // 255 Chinese characters are 765 bytes, still within the limit: characters count.
        UrlCase{"Link255ChineseChars", "http://h/", [] {
                  std::string s;
                  for (int i = 0; i < 255; ++i) s += "中";
                  return s;
                }(), [] {
                  // The expected result is the page URL followed by the same 255 characters
                  // unchanged, which shows the limit counts characters, not bytes.
                  std::string s = "http://h/";
                  for (int i = 0; i < 255; ++i) s += "中";
                  return s;
                }()},
        UrlCase{"LinkOneChar", kPage, "a", ""},
        UrlCase{"PageOneChar", "h", "ab", ""}),
    [](const auto& info) { return info.param.name; });

// Plain links (ASCII, nothing to clean) skip the cleaning and the character counting; every
// row must resolve the same on both paths, and the plain path must take exactly its own rows.
TEST(FormatRemoteUrl, PlainPathEqualsGeneralPath) {
  // plain says whether ResolvePlainRemoteUrl handles the row itself, returning true and writing
  // the result, or declines it with false and leaves the output alone. expected is the one answer
  // that every entry point must give.
  struct Row {
    const char* name;
    std::string current, link;
    bool plain;
    std::string expected;
  } rows[] = {
      {"AbsoluteHttp", kPage, "http://other/a.html", true, "http://other/a.html"},
      {"UpperScheme", kPage, "HTTP://Other/A", true, "HTTP://Other/A"},
      {"MixedCaseRtsp", kPage, "RtSp://s/t", true, "RtSp://s/t"},
      {"SchemeAlone", kPage, "http:", true, "http://host/x/y/http:"},
      {"OtherScheme", kPage, "mailto:a@b", true, "http://host/x/y/mailto:a@b"},
      {"RootRelative", kPage, "/a/b.html", true, "http://host/a/b.html"},
      // A network-path link keeps the page's scheme and names its own host.
      {"NetworkPath", kPage, "//cdn/p.js", true, "http://cdn/p.js"},
      {"NetworkPathHttps", "https://host/x/", "//cdn/p.js", true, "https://cdn/p.js"},
      {"Simple", kPage, "b.html", true, "http://host/x/y/b.html"},
      {"DotSlash", kPage, "./b.html", true, "http://host/x/y/b.html"},
      {"DotSlashInside", kPage, "a/./b.html", true, "http://host/x/y/a/b.html"},
      {"DotDotInside", kPage, "a/../b.html", true, "http://host/x/y/a/.b.html"},
      {"Query", kPage, "?page=2", true, "http://host/x/y/?page=2"},
      {"Fragment", kPage, "#top", true, "http://host/x/y/#top"},
      {"OneUp", kPage, "../b.html", true, "http://host/x/b.html"},
      {"ClimbAboveRoot", kPage, "../../../../b.html", true, "http://host/b.html"},
      {"UpThenDot", kPage, ".././b.html", true, "http://host/x/./b.html"},
      // A page named by its host alone: the link is relative to the site root.
      {"PageWithoutPath", "http://host", "b.html", true, "http://host/b.html"},
      {"PageWithoutPathDotSlash", "http://host", "./b.html", true, "http://host/b.html"},
      {"PageWithoutPathUp", "http://host", "../b.html", true, "http://host/b.html"},
      {"ShortPage", "http://h", "/b", true, "http://h/b"},
      {"PageQueryWithSlash", "http://h/a/list.asp?p=1/2", "b.html", true, "http://h/a/list.asp?p=1/b.html"},
      {"TwoChars", kPage, "ab", true, "http://host/x/y/ab"},
      {"OneChar", kPage, "a", true, ""},
      {"EmptyLink", kPage, "", true, ""},
      {"Link256", "http://h/", std::string(256, 'a'), true, ""},
      {"LineFeedKept", kPage, "a\nb.html", true, "http://host/x/y/a\nb.html"},
      {"SpaceInside", kPage, "a b.html", true, "http://host/x/y/a b.html"},
      {"Backslashes", kPage, "\\img\\a.gif", false, "http://host/img/a.gif"},
      {"BackslashPage", "http:\\\\host\\x\\y.html", "b.html", false, "http://host/x/b.html"},
      {"Quotes", kPage, "'b.html'", false, "http://host/x/y/b.html"},
      {"Pipe", kPage, "a|b.html", false, "http://host/x/y/ab.html"},
      {"CrLf", kPage, "a\r\nb.html", false, "http://host/x/y/ab.html"},
      {"LoneCrKept", kPage, "a\rb.html", false, "http://host/x/y/a\rb.html"},
      {"SpaceAround", kPage, " b.html ", false, "http://host/x/y/b.html"},
      {"SpaceAroundPage", " http://host/x/ ", "b.html", false, "http://host/x/b.html"},
      {"ChineseLink", kPage, "新闻/一.html", false, "http://host/x/y/新闻/一.html"},
      // The host ends at the first "/" from the ninth character, counted in characters.
      {"ChineseHost", "http://中文.cn/a/b.html", "/c.html", false, "http://中文.cn/c.html"},
      {"ChineseHostUp", "http://中文网站.cn/a/b/c.html", "../d.html", false, "http://中文网站.cn/a/d.html"},
  };
  // Each row is checked three ways: the general resolver, the plain fast path and the VBProcess
  // member. Agreement is what lets the fast path skip cleaning and character counting.
  VBProcess vb;
  for (const auto& r : rows) {
    EXPECT_EQ(ResolveRemoteUrl(r.current, r.link), r.expected) << r.name;
    // The output is seeded with a sentinel so that a declining fast path that still writes to it
    // is caught.
    std::string out = "untouched";
    EXPECT_EQ(ResolvePlainRemoteUrl(r.current, r.link, out), r.plain) << r.name;
    EXPECT_EQ(out, r.plain ? r.expected : "untouched") << r.name;
    EXPECT_EQ(vb.FormatRemoteUrl(r.current, r.link), r.expected) << r.name;
  }
}

// Besides rewriting the link against the page's host, a rewrite sets PictureExist.
TEST(FormatContentUrl, MakesRelativeBodyLinksAbsolute) {
  VBProcess vb;
  EXPECT_EQ(vb.FormatContentUrl("<img src='/img/a.gif'>", "http://host/x/1.html"),
            "<img src='http://host/img/a.gif'>");
  EXPECT_TRUE(vb.PictureExist);
}

TEST(FormatContentUrl, Cases) {
  const std::string page = "http://host/x/1.html";
  struct Row {
    const char* name;
    std::string body, expected;
  } rows[] = {
      {"Relative", "<img src=\"p/b.JPG\">", "<img src=\"http://host/x/p/b.JPG\">"},
      {"JpegAndTheOldSpelling", "<img src=\"p/c.jpeg\"><img src=p/d.JPEG><img src=p/e.jpge>",
       "<img src=\"http://host/x/p/c.jpeg\"><img src=http://host/x/p/d.JPEG><img src=http://host/x/p/e.jpge>"},
      {"AbsoluteKept", "<img src=http://o/a.gif>", "<img src=http://o/a.gif>"},
      {"OtherExtensionsUntouched", "<a href=/d/f.zip>", "<a href=/d/f.zip>"},
      {"EveryOccurrenceAnyCase", "<img src=/i/a.GIF><a href=/I/A.gif>",
       "<img src=http://host/i/a.GIF><a href=http://host/i/a.GIF>"},
      {"ThumbnailInsideItsLink", "<a href=\"/i/a.gif\"><img src=\"/i/a.gif\"></a>",
       "<a href=\"http://host/i/a.gif\"><img src=\"http://host/i/a.gif\"></a>"},
      {"LinkIsTailOfAnother", "<img src=a.gif><img src=/x/a.gif>",
       "<img src=http://host/x/a.gif><img src=http://host/x/a.gif>"},
      {"SameLinkTwice", "<img src=a.png><img src=a.png>", "<img src=http://host/x/a.png><img src=http://host/x/a.png>"},
      {"ChinesePath", "<img src=图/片.gif>", "<img src=http://host/x/图/片.gif>"},
      {"UpperCaseAttribute", "<IMG SRC=\"/i/a.gif\">", "<IMG SRC=\"http://host/i/a.gif\">"},
      // "src=" goes first, and the "href=" it leaves behind goes next.
      {"AttributeNamesInsideTheLink", "<img src=hsrc=ref=/a.gif>", "<img src=hsrc=ref=http://host/a.gif>"},
      {"HttpInAnyCaseKept", "<img src=HTTP://o/a.gif><img src=HttpX/a.gif>",
       "<img src=HTTP://o/a.gif><img src=HttpX/a.gif>"},
      {"SameLinkInOtherCase", "<a HREF='p/b.png'><img Src=\"P/B.PNG\"></a>",
       "<a HREF='http://host/x/p/b.png'><img Src=\"http://host/x/p/b.png\"></a>"},
      {"ChineseLinkInOtherCase", "<img src=\"中/a.gif\"><img src=\"中/A.GIF\">",
       "<img src=\"http://host/x/中/a.gif\"><img src=\"http://host/x/中/a.gif\">"},
      // The long s is a caseless "s": "ſrc=" is an attribute name too.
      {"LongSAttribute", "<img \xC5\xBFrc=/a.gif>", "<img \xC5\xBFrc=http://host/a.gif>"},
  };
  for (const auto& r : rows) {
    // A fresh object per row keeps PictureExist and AllowExt from carrying over between rows.
    VBProcess vb;
    EXPECT_EQ(vb.FormatContentUrl(r.body, page), r.expected) << r.name;
  }
}

// The byte scan for body links must find exactly what the engine finds with the pattern: random
// bodies over attribute names in any case, dots, extensions, every kind of white space
// (and what is not white space to the engine), Chinese, invalid bytes and dotted or dotless i.
TEST(FindAttributeLinks, EqualsTheEngineOnRandomBodies) {
  // The first eight pieces are the attribute names, dots and extensions that build links. The rest
  // add other cases and spellings of names, quotes, white space and what the engine does not count
  // as white space, Chinese, invalid and truncated bytes, and dotted or dotless i.
  const std::vector<std::string> pieces = {
      "src=", "HREF=", ".", "gif", "jpg", "jpge", "a", "Png", "SRC=", "Src=", "href=", "hReF=", "=", "s", "rc", "h",
      "ref", "..", "GIF", "JPGE", "a", "/", "'", "\"", " ", "\t", "\n", "\x0B", "\x0C", "\r", "\xC2\xA0", "\xC2\x85",
      "中", "\xFF", "\xE4\xB8", "\xC4\xB0", "\xC4\xB1"};
  const std::vector<std::string> lists = {"gif|jpg|jpge|png|bmp|swf|fla|psd", "jpge|jpg", "GIF", "a|g1f|png"};
  // The fixed seed makes every generated body, and so any failure, reproducible.
  std::mt19937 rng(20240503);
  // Half the pieces from the first eight, so that links are frequent.
  std::uniform_int_distribution<size_t> len(0, 24), pick(0, pieces.size() - 1), core(0, 7), list(0, lists.size() - 1);
  size_t withMatches = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string body;
    // Half the time a piece is taken from the first eight only, so that links are frequent, and
    // otherwise from the whole set.
    for (size_t k = len(rng); k > 0; --k) body += pieces[rng() % 2 ? core(rng) : pick(rng)];
    const std::string& allowExt = lists[list(rng)];
    const auto found = FindAttributeLinks(body, allowExt);
    // Every list used here is plain words joined by "|", so the scan must always give an answer
    // and never defer to the engine.
    ASSERT_TRUE(found.has_value());
    std::vector<Span> expected;
    // The engine's matches, as offset and length, are converted to Span so the two results can be
    // compared exactly, including order.
    for (const auto& r : text::RegExp(AttributeLinkPattern(allowExt), true, true).ExecuteRanges(body))
      expected.push_back({r.offset, r.length});
    ASSERT_EQ(*found, expected) << ::testing::PrintToString(body) << " " << allowExt;
    // Counts bodies with at least one match, so the check below can prove that matches were
    // actually compared and not just empty results.
    withMatches += !expected.empty();
  }
  EXPECT_GT(withMatches, 1000u);  // the comparison really exercised matches
}

// An empty optional means the scan defers to the regex engine. It does so for lists with anything
// other than non-empty plain words, such as a dot or an empty alternative, and for bodies
// containing characters whose caseless matching the byte scan cannot reproduce.
TEST(FindAttributeLinks, LeavesWhatItCannotPromiseToTheEngine) {
  EXPECT_FALSE(FindAttributeLinks("<img src=a.gif>", "gif|jp.g"));  // a pattern inside the list
  EXPECT_FALSE(FindAttributeLinks("<img src=a.gif>", "gif||jpg"));
  EXPECT_FALSE(FindAttributeLinks("<img src=a.gif>", "gif|"));
  EXPECT_FALSE(FindAttributeLinks("<img \xC5\xBFrc=a.gif>", "gif"));     // long s
  EXPECT_FALSE(FindAttributeLinks("<img src=a.\xE2\x84\xAAgif>", "gif"));  // Kelvin sign
  EXPECT_TRUE(FindAttributeLinks("<img src=a.gif>", "gif|JPG|7z"));
  // The whole FormatContentUrl agrees on a list the scan leaves to the engine.
  VBProcess vb;
  // "g.f" sends the work to the engine, where "." matches any character, so a.gif is still found
  // and rewritten.
  vb.AllowExt = "g.f|jpg";
  EXPECT_EQ(vb.FormatContentUrl("<img src=/a.gif>", "http://h/p.html"), "<img src=http://h/a.gif>");
}

// The call only ever sets PictureExist. A body without links leaves whatever value it already had,
// whether false or true.
TEST(FormatContentUrl, NoLinkLeavesTextAndFlag) {
  VBProcess vb;
  EXPECT_EQ(vb.FormatContentUrl("<p>plain</p>", "http://host/"), "<p>plain</p>");
  EXPECT_FALSE(vb.PictureExist);
  vb.PictureExist = true;
  vb.FormatContentUrl("<p>plain</p>", "http://host/");
  EXPECT_TRUE(vb.PictureExist);  // never reset by the call
}

// AllowExt replaces the default list instead of adding to it, so the rar link is rewritten and the
// gif link is left as written.
TEST(FormatContentUrl, AllowExtDecidesWhatIsFound) {
  VBProcess vb;
  vb.AllowExt = "zip|rar";
  EXPECT_EQ(vb.FormatContentUrl("<a href=/f.rar>x</a><img src=/a.gif>", "http://h/p.html"),
            "<a href=http://h/f.rar>x</a><img src=/a.gif>");
}

// When the page URL cannot resolve a found link, the original text is left in place rather than
// replaced with the empty result.
TEST(FormatContentUrl, UnresolvableLinkStaysInTheBody) {
  VBProcess vb;
  // An unusable page URL resolves nothing; the links must not vanish from the body.
  EXPECT_EQ(vb.FormatContentUrl("<img src=/a.gif>", "h"), "<img src=/a.gif>");
}

TEST(FormatUrl, Cleans) {
  VBProcess vb;
  struct Row {
    const char* name;
    std::string in, expected;
  } rows[] = {
      {"AddsScheme", "host/x", "http://host/x"},
      {"KeepsScheme", "ftp://host", "ftp://host"},
      {"BareScheme", "http://", ""},
      {"BareSchemeUpper", "HTTP://", ""},
      {"Blank", "   ", ""},
      {"Cleans", " 'www.站点.cn/\ta'\r\n ", "http://www.站点.cn/a"},
      {"TooLong", "h/" + std::string(253, 'a'), ""},
      {"JustShortEnough", "h/" + std::string(252, 'a'), "http://h/" + std::string(252, 'a')},
  };
  for (const auto& r : rows) EXPECT_EQ(vb.FormatUrl(r.in), r.expected) << r.name;
}

// A plus becomes a space. An escape with a high first byte is read together with the next escape
// as one GBK pair and written as UTF-8, while a lone half like %B0 stays literal. Malformed
// escapes are kept as they are, and %7F is dropped in either case.
TEST(URLDecode, Decodes) {
  VBProcess vb;
  struct Row {
    const char* name;
    std::string in, expected;
  } rows[] = {
      {"PlusAndPunctuation", "a%2Bb+c", "a+b c"},
      {"GbkPair", "%B0%A1", "\xE5\x95\x8A"},  // U+554A
      {"TwoAsciiBytesAsOneCode", "%41%42", "AB"},
      {"TrailingPercent", "abc%", "abc%"},
      {"OneDigit", "a%4", "a%4"},
      {"BadHex", "a%zz", "a%zz"},
      {"DelRemoved", "a%7fb%7F", "ab"},
      {"ChineseKept", "中%2F文", "中/文"},
      {"Empty", "", ""},
      {"HalfPair", "%B0", "%B0"},
  };
  for (const auto& r : rows) EXPECT_EQ(vb.URLDecode(r.in), r.expected) << r.name;
}

// 32768 characters plus "%2B" exceeds the accepted length, so the text comes back with even the
// valid escape left undecoded.
TEST(URLDecode, TooLongIsReturnedAsIs) {
  VBProcess vb;
  std::string longText(32768, 'a');
  longText += "%2B";
  EXPECT_EQ(vb.URLDecode(longText), longText);
}

// The same members are reached through name-based dispatch with Variant arguments, get and let.
// AllowExt can be set but not read, so reading it throws AutomationError.
TEST(UrlMembers, CallableByName) {
  auto vb = std::make_shared<VBProcess>();
  EXPECT_EQ(toText(vb->call("FormatRemoteUrl", {"http://h/a/b.html", "c.html"})), "http://h/a/c.html");
  EXPECT_EQ(toText(vb->call("FormatUrl", {"h/x"})), "http://h/x");
  EXPECT_EQ(toText(vb->call("URLDecode", {"a+b"})), "a b");
  vb->let("AllowExt", "txt");
  EXPECT_EQ(toText(vb->call("FormatContentUrl", {"<a href=r.txt>", "http://h/p"})), "<a href=http://h/r.txt>");
  EXPECT_TRUE(toBool(vb->get("PictureEx")));
  vb->let("PictureExist", false);
  EXPECT_FALSE(toBool(vb->get("PictureExist")));
  EXPECT_THROW(vb->get("AllowExt"), AutomationError);  // write-only
}

}  // namespace
}  // namespace tv::toolkit
