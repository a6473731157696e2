// Following a run's pages as a browser does: which refresh is taken, and what a person is told.
#include "collect/common/run_page.h"

#include <gtest/gtest.h>

#include "collect/common/run_protocol.h"
#include "host/messages.h"

namespace tv::collect {
namespace {

constexpr const char* kPage = "Admin_ArticleGather.asp";

TEST(CollectPage, NextStepFollowsOnlyTheRunOfThisItemOnThisPage) {
  const std::string first = collect::firstCaptureScript(kPage, 1, 7);
  const std::string next = collect::nextLineScript(kPage, 1, 2, 7, "3600.25", 250);
  const std::string closing = collect::closingRefresh(kPage, 1, 3, "3600.25");
  struct Case {
    const char* name;
    std::string page;
    bool follows;
    std::string query;
    int delay;
  } cases[] = {
      {"list stage", "<div>banner</div>" + first, true, "action=savenew&ChannelID=1&ItemID=7", 1000},
      {"capture", next, true, "action=savenew&ChannelID=1&page=3&ItemID=7&D=3600.25", 250},
      {"closing", closing, true, "action=yes&ChannelID=1&page=4&D=3600.25", 1000},
      {"a remote title imitating the script loses to the real one",
       "<font>function buildRefresh(){window.location.href='" + std::string(kPage) +
           "?action=savenew&ChannelID=1&page=0&ItemID=7';}</font>" + next,
       true, "action=savenew&ChannelID=1&page=3&ItemID=7&D=3600.25", 250},
      {"another item", collect::nextLineScript(kPage, 1, 2, 8, "1", 0), false, "", 0},
      {"another page", collect::firstCaptureScript("../other.asp", 1, 7), false, "", 0},
      {"start time that is not a number", collect::nextLineScript(kPage, 1, 2, 7, "1;alert(1)", 0), false, "", 0},
      {"an alert instead", "<script>alert(\"x\");history.back();</script>", false, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto step = nextStepOf(c.page, kPage, 7);
    ASSERT_EQ(step.has_value(), c.follows);
    if (!step) continue;
    EXPECT_EQ(step->query, c.query);
    EXPECT_EQ(step->delayMs, c.delay);
  }
}

TEST(CollectPage, ProgressIsReadFromTheProgressBlock) {
  collect::Progress p;
  p.lines = 12;
  p.page = 5;
  p.succeeded = "4";
  p.scriptFileName = kPage;
  p.channelId = 1;
  p.d = "1";
  auto line = progressOf(collect::progressBlock(p));
  ASSERT_TRUE(line);
  EXPECT_EQ(line->lines, 12);
  EXPECT_EQ(line->page, 5);
  EXPECT_FALSE(progressOf("<table><tr><td>获取软件列表错误！</td></tr></table>"));
}

TEST(CollectPage, ArticleReportGivesTitleOutcomeAndError) {
  std::string page =
      "<table><tr><th><span id=\"txt1\">正在采集，请稍候....</span></th></tr><tr><td>"
      "<font color=\"blue\"><b>文章标题：</b></font><font color=\"red\">A &amp; B 新闻</font><br />"
      "<font color=\"blue\"><b>文章作者：</b></font>佚名<br /></td></tr></table>"
      "<script>txt1.innerHTML='采集失败';txt2.innerHTML='目标文章已存在，不予采集';</script>\r\n";
  ArticleReport r = articleReportOf(page);
  EXPECT_EQ(r.title, "A & B 新闻");
  EXPECT_EQ(r.status, "采集失败");
  EXPECT_EQ(r.detail, "目标文章已存在，不予采集");
  EXPECT_EQ(r.error, "");

  ArticleReport e = articleReportOf(
      "\r\n\r\n<table class=\"tableBorder1\">\r\n<tr><th>错误提示信息!</th></tr>\r\n"
      "<tr><td align=\"center\" class=\"TableRow1\" height=\"50\">保存出错！<br />disk full</td></tr>\r\n</table>");
  EXPECT_EQ(e.error, "保存出错！\ndisk full");

  // The media report: "标题名称：", the status span on the same line.
  ArticleReport m = articleReportOf(
      "<strong><font color=blue>标题名称：</font></strong><font color=red>小猫 钓鱼</font> &nbsp;&nbsp;"
      "<span id=txt2 name=txt2 style=\"font-size:9pt\">正在采集，请稍候....</span><br>");
  EXPECT_EQ(m.title, "小猫 钓鱼");
}

// The outcome scripts escape what they carry for the script's string: read back as written.
TEST(CollectPage, ArticleReportReadsTheScriptsEscapes) {
  ArticleReport r = articleReportOf(
      "<script>txt1.innerHTML='文件下载失败';txt2.innerHTML='<font color=blue>C:\\\\x &#39;a&#39; \\'b\\' "
      "&lt;/script&gt;\\u2028!</font>';</script>\r\n");
  EXPECT_EQ(r.status, "文件下载失败");
  EXPECT_EQ(r.detail, "C:\\x 'a' 'b' </script>\xE2\x80\xA8!");
}

TEST(CollectPage, MessageIsTheAlertTextWithoutEscapes) {
  EXPECT_EQ(pageMessage("<div>...正在收集数据...</div><script language=\"javascript\">\r\nalert(\"a \\\"b\\\"\\nc\");"
                        "history.back();\r\n</script>"),
            "a \"b\"\nc");
  EXPECT_EQ(pageMessage("<p>only <b>text</b></p><script>var x=1;</script>"), "only text");
}

TEST(CollectPage, TransferProgressFromTheStreamedScripts) {
  auto t = transferReportOf(
      "<script>Proess1.innerHTML='进度：5,120 / 速度：(1 KB/s) / 大小：30720';</script>\r\n"
      "<script>Proess1.innerHTML='进度：20,480 / 速度：(2 KB/s) / 大小：30720';</script>\r\n"
      "<script>tablePros.style.width=266;</script>\r\n");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->received, 20480);
  EXPECT_EQ(t->total, 30720);
  EXPECT_EQ(t->speed, "(2 KB/s)");
  EXPECT_EQ(t->barWidth, 266);
  auto bar = transferReportOf("<script>tablePros.style.width=400;</script>\r\n");
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->received, -1);
  EXPECT_EQ(bar->barWidth, 400);
  EXPECT_FALSE(transferReportOf("<script>txt1.innerHTML='软件采集成功';</script>"));
  EXPECT_EQ(articleReportOf("<strong>目标软件：</strong><font color=red>青石压缩</font><br>").title, "青石压缩");
}

}  // namespace
}  // namespace tv::collect
