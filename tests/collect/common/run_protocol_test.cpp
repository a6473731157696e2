// The run protocol pieces: numbered page addresses, the request values a capture trusts,
// the progress block and the refresh scripts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "collect/common/run_protocol.h"

namespace tv::collect {
namespace {

using ::testing::HasSubstr;

// pageUrl puts the page number in place of every "*" and of the {$pageid} placeholder in any
// letter case; a pattern with neither comes back unchanged.
TEST(RunProtocolTest, PageUrlReplacesStarsAndThePlaceholderInAnyCase) {
  struct Case {
    const char* name;
    const char* pattern;
    int32_t k;
    const char* expected;
  } cases[] = {
      {"star", "http://a/list_*.html", 3, "http://a/list_3.html"},
      {"placeholder", "http://a/list_{$pageid}.html", 12, "http://a/list_12.html"},
      {"placeholder in capitals", "http://a/?p={$PAGEID}&q={$PageId}", 2, "http://a/?p=2&q=2"},
      {"neither", "http://a/list.html", 5, "http://a/list.html"},
  };
  for (const auto& c : cases) EXPECT_EQ(pageUrl(c.pattern, c.k), c.expected) << c.name;
}

// Surrounding blanks are trimmed and only digits up to 2147483647, the int32_t maximum, are
// accepted; 2147483648, signs, fractions, exponents and empty text give nullopt.
TEST(RunProtocolTest, WholeNumberAcceptsOnlyNonNegative32BitNumbers) {
  struct Case {
    const char* text;
    std::optional<int32_t> expected;
  } cases[] = {
      {"0", 0}, {"17", 17}, {" 4 ", 4}, {"2147483647", 2147483647},
      {"2147483648", std::nullopt}, {"-1", std::nullopt}, {"1.5", std::nullopt},
      {"x", std::nullopt}, {"1e3", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(wholeNumber(c.text), c.expected) << c.text;
}

// validTimer accepts digits with at most one dot, as startTimer produces; a lone dot, a trailing
// blank, an exponent, a sign or script text is refused, since the value is written into the
// refresh scripts.
TEST(RunProtocolTest, StartTimerIsAPlainNumberAndOnlySuchNumbersAreTrusted) {
  EXPECT_TRUE(validTimer(startTimer()));
  for (const char* good : {"0", "30123.4567", "86399.5"}) EXPECT_TRUE(validTimer(good)) << good;
  for (const char* bad : {"", ".", "1.2.3", "1e5", "-3", "1';alert(1)", "12 "}) EXPECT_FALSE(validTimer(bad)) << bad;
}

TEST(RunProtocolTest, PercentagesOfAThreeLineRun) {
  EXPECT_EQ(percentText(0, 3), "0.00");
  EXPECT_EQ(percentText(1, 3), "33.33");
  EXPECT_EQ(percentText(2, 3), "66.67");
  EXPECT_EQ(percentText(3, 3), "100.00");
  EXPECT_EQ(percentText(0, 0), "0.00");
}

TEST(RunProtocolTest, ProgressBlockBarAndStopButton) {
  Progress p;
  p.lines = 3;
  p.page = 1;
  p.succeeded = "1";
  p.scriptFileName = "Admin_ArticleGather.asp";
  p.channelId = 1;
  p.d = "100.5";
  std::string h = progressBlock(p);
  EXPECT_EQ(h.rfind("<br><br>", 0), 0u);
  // Line 1 is the second line: counted from 1 and included in the bar while its result shows.
  EXPECT_THAT(h, HasSubstr("总共需要采集 <font color=\"blue\"><b>3</b></font> 个页面，正在采集第 <font color=\"red\"><b>2</b></font>  个页面…… 成功采集：<font color=\"blue\"><b>1</b></font>"));
  EXPECT_THAT(h, HasSubstr("<table width=\"266\" height=\"12\""));
  // Page 1 of 3 therefore fills 2 of the 3 lines, 66.67 %.
  EXPECT_THAT(h, HasSubstr("66.67 %"));
  EXPECT_THAT(h, HasSubstr("name=\"stop\" value=\" 立即停止采集 \""));
  // The stop button points at the closing action, carrying the current page and the start time D.
  EXPECT_THAT(h, HasSubstr("Admin_ArticleGather.asp?action=yes&ChannelID=1&D=100.5&page=1"));
}

// The first script carries no page or D; a later one asks for the page after the given one, 2
// leading to page=3, and the closing meta refresh after page 3 asks for page=4 after one second.
TEST(RunProtocolTest, RefreshScripts) {
  EXPECT_EQ(firstCaptureScript("Admin_ArticleGather.asp", 1, 12),
            "<script language='JavaScript'>\r\n"
            "function reFresh(){window.location.href='Admin_ArticleGather.asp?action=savenew&ChannelID=1&ItemID=12';}\r\n"
            "setTimeout('reFresh()',1000);\r\n"
            "</script>\r\n");
  EXPECT_EQ(nextLineScript("Admin_ArticleGather.asp", 1, 2, 12, "5.25", 750),
            "<script language='JavaScript'>\r\n"
            "function buildRefresh(){window.location.href='Admin_ArticleGather.asp?action=savenew&ChannelID=1&page=3&ItemID=12&D=5.25';}\r\n"
            "setTimeout('buildRefresh()',750);\r\n"
            "</script>\r\n");
  EXPECT_EQ(closingRefresh("Admin_ArticleGather.asp", 1, 3, "5.25"),
            "<meta http-equiv=\"refresh\" content=\"1;url='Admin_ArticleGather.asp?action=yes&ChannelID=1&page=4&D=5.25'\">");
  EXPECT_EQ(listFileName("tmpNewslist", 12), "tmpNewslist12.dat");
}

}  // namespace
}  // namespace tv::collect
