// The software demo on each engine, against a loopback remote site: one software page cut as
// a run cuts it, its address list from the page itself or from a separate download page, the
// five messages, and nothing written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "collect/soft/soft_site.h"
#include "platform/text/charset.h"

namespace tv::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A GB2312 software page with its facts and a download list.
std::string softPage(const std::string& name, const std::string& downloads, const std::string& more = "") {
  // Builds the detail page with a name, version 2.1, a facts table, an intro holding a script tag,
  // and a download list. `more` appends extra markup after the list.
  const std::string html =
      "<html><body><span class=\"name\">" + name + "</span> <span class=\"ver\">2.1</span>"
      "<table><tr><th>软件大小：</th><td>1.5 MB</td></tr><tr><th>软件语言：</th><td>英文</td></tr>"
      "<tr><th>软件类型：</th><td>国外软件</td></tr><tr><th>程序主页：</th><td><a href=\"http://home.example/\">主页</a></td></tr>"
      "</table><!--简介开始--><p>一个<b>好用</b>的工具。<script>alert(1)</script></p><!--简介结束-->"
      "<ul class=\"downlist\">" + downloads + "</ul>" + more + "</body></html>";
  // The dereference assumes the GB2312 encoding succeeds for this text.
  return *text::encode(html, "GB2312");
}

// Each link becomes an anchor with target="_blank", which is the shape kListRule looks for.
std::string listPageOf(const std::vector<std::string>& links) {
  std::string html = "<html><body><div class=\"softlist\"><ul>";
  for (const auto& l : links) html += "<li><a href=\"" + l + "\" target=\"_blank\">软件</a></li>";
  return *text::encode(html + "</ul></div></body></html>", "GB2312");
}

// Split on $$$: the list region's start and end markers, the link's start and end markers, then
// two "0" fields.
const std::string kListRule = "<div class=\"softlist\">$$$</ul>$$$<a href=\"$$$\" target=\"_blank\">$$$0$$$0";

// Maps rule positions to marker text for softRule, in start and end pairs. 0/1 give the name, 2/3
// the intro, 10–15 the size, language and type, and 22/23 the homepage. 26–29 give the download
// list region and its link on the detail page, and 30–33 the mirror region and link on a separate
// download page. 38/39 give the version, whose start marker embeds {@SoftName}, so it is found
// right after the name just extracted.
std::map<int, std::string> pageMarkers() {
  return {{0, "<span class=\"name\">"}, {1, "</span>"},         {2, "<!--简介开始-->"},  {3, "<!--简介结束-->"},
          {10, "软件大小：</th><td>"},  {11, "</td>"},           {12, "软件语言：</th><td>"}, {13, "</td>"},
          {14, "软件类型：</th><td>"},  {15, "</td>"},           {22, "程序主页：</th><td><a href=\""}, {23, "\""},
          {26, "<ul class=\"downlist\">"}, {27, "</ul>"},         {28, "<a href=\""}, {29, "\""},
          {30, "<div class=\"mirrors\">"}, {31, "</div>"},       {32, "<a href=\""}, {33, "\""},
          {38, "{@SoftName}</span> <span class=\"ver\">"}, {39, "</span>"}};
}

class SoftDemoTest : public SoftSiteTest {
 protected:
  // `downpage` chooses whether each download link is followed to a separate page of mirrors. Every
  // item shares the same list page, list rule and RemoveCode.
  int32_t addItem(const std::map<int, std::string>& markers, int downpage) {
    return site.addItem({{"RemoteListUrl", Variant(remote.url("/list.html"))},
                         {"FindListCode", Variant(kListRule)},
                         {"FindInfoCode", Variant(softRule(markers, 53))},
                         {"downpage", Variant(int32_t(downpage))},
                         {"RemoveCode", Variant("1|1|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0")}});
  }
  std::string demo(int32_t itemId) { return site.show("action=demo&ChannelID=2&ItemID=" + std::to_string(itemId)); }
  // The demo must never write to QX_SoftList, so every test expects zero here.
  int64_t softRows() { return site.count("SELECT COUNT(*) FROM QX_SoftList"); }
};

TEST_P(SoftDemoTest, LinksOnTheDetailPage) {
  remote.page("/list.html", "text/html", listPageOf({"/soft/1.html"}));
  remote.page("/soft/1.html", "text/html",
              softPage("快剪辑", "<li><a href=\"/files/a.zip\">本地</a></li><li><a href=\"http://m.example/a.zip\">镜像</a></li>"));
  const int32_t id = addItem(pageMarkers(), 0);
  const std::string out = demo(id);
  EXPECT_THAT(out, HasSubstr("<b>软件名称：</b><span class=\"style1\">快剪辑 2.1</span>"));
  EXPECT_THAT(out, HasSubstr("<b>软件大小：</b>1536 KB"));
  EXPECT_THAT(out, HasSubstr("<b>软件语言：</b>英文"));
  EXPECT_THAT(out, HasSubstr("<b>软件类别：</b>国外软件<br />"));
  EXPECT_THAT(out, HasSubstr("<b>授权方式：</b>免费软件"));
  EXPECT_THAT(out, HasSubstr("<b>运行环境：</b>Win9X/Win2000/WinXP/Win2003"));
  EXPECT_THAT(out, HasSubstr("<b>程序主页：</b><a href=\"http://home.example/\""));
  EXPECT_THAT(out, HasSubstr("<b>目标地址：</b><a href=\"" + remote.url("/soft/1.html") + "\""));
  EXPECT_THAT(out, HasSubstr("1、<a href=\"" + remote.url("/files/a.zip") + "\" target=\"_blank\">"));
  EXPECT_THAT(out, HasSubstr("2、<a href=\"http://m.example/a.zip\" target=\"_blank\">"));
  EXPECT_THAT(out, HasSubstr("<b class=\"style3\">软件简介：</b>"));
  EXPECT_THAT(out, HasSubstr("好用"));
  EXPECT_THAT(out, Not(HasSubstr("alert(1)")));
  EXPECT_THAT(out, HasSubstr("value=\"开始采集\""));
  EXPECT_EQ(softRows(), 0);
}

// With downpage=1, ../down/2.html resolves to /down/2.html and its mirrors replace the detail
// link. Root-relative /files/b.zip resolves to the host, mirror/b.zip resolves under /down/, and
// the ftp address is kept. The download page address itself is not listed.
TEST_P(SoftDemoTest, LinksOnASeparateDownloadPage) {
  remote.page("/list.html", "text/html", listPageOf({"/soft/2.html"}));
  remote.page("/soft/2.html", "text/html", softPage("网盘助手", "<li><a href=\"../down/2.html\">进入下载页</a></li>"));
  remote.page("/down/2.html", "text/html",
              *text::encode("<div class=\"mirrors\"><a href=\"/files/b.zip\">一</a><a href=\"mirror/b.zip\">二</a>"
                            "<a href=\"ftp://f.example/b.zip\">三</a></div>",
                            "GB2312"));
  const int32_t id = addItem(pageMarkers(), 1);
  const std::string out = demo(id);
  EXPECT_THAT(out, HasSubstr("1、<a href=\"" + remote.url("/files/b.zip") + "\""));
  EXPECT_THAT(out, HasSubstr("2、<a href=\"" + remote.url("/down/mirror/b.zip") + "\""));
  EXPECT_THAT(out, HasSubstr("3、<a href=\"ftp://f.example/b.zip\""));
  EXPECT_THAT(out, Not(HasSubstr("down/2.html\" target")));
}

// /files/c.zip has no mirrors region, so the detail page's single link is kept as the only entry.
TEST_P(SoftDemoTest, DownloadPageWithoutMirrorsKeepsTheDetailPageLinks) {
  remote.page("/list.html", "text/html", listPageOf({"/soft/3.html"}));
  remote.page("/soft/3.html", "text/html", softPage("离线包", "<li><a href=\"/files/c.zip\">直接下载</a></li>"));
  const int32_t id = addItem(pageMarkers(), 1);  // the link is a file, not a page with mirrors
  const std::string out = demo(id);
  EXPECT_THAT(out, HasSubstr("1、<a href=\"" + remote.url("/files/c.zip") + "\""));
  EXPECT_THAT(out, Not(HasSubstr("2、")));
}

// One demo failure: the marker positions to change and the alert text expected.
struct MessageCase {
  const char* name;
  std::map<int, std::string> change;  // markers replaced ("" removes)
  const char* message;
};
void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

// Uses its own SoftSite, not the engine-parameterised fixture, so these cases do not run per
// engine.
class SoftDemoMessageTest : public ::testing::TestWithParam<MessageCase> {
 protected:
  SoftSite site;
};

// Each case breaks one marker. The demo must then alert, send the browser back to step3 for the
// same item, and render no software name.
TEST_P(SoftDemoMessageTest, AlertsAndReturnsToStep3) {
  site.remote.page("/list.html", "text/html", listPageOf({"/soft/1.html"}));
  site.remote.page("/soft/1.html", "text/html", softPage("工具", "<li><a href=\"/files/a.zip\">本地</a></li>"));
  auto markers = pageMarkers();
  // An empty value erases the position entirely. Any other value replaces the marker, so that
  // marker no longer matches the page.
  for (const auto& [i, v] : GetParam().change) {
    if (v.empty()) markers.erase(i);
    else markers[i] = v;
  }
  const int32_t id = site.addItem({{"RemoteListUrl", Variant(site.remote.url("/list.html"))},
                                   {"FindListCode", Variant(kListRule)},
                                   {"FindInfoCode", Variant(softRule(markers, 53))}});
  const std::string out = site.show("action=demo&ChannelID=2&ItemID=" + std::to_string(id));
  EXPECT_THAT(out, HasSubstr("alert(\"" + std::string(GetParam().message) + "\");location.replace(\"?action=step3&ChannelID=2&ItemID=" +
                                 std::to_string(id) + "\")"));
  EXPECT_THAT(out, Not(HasSubstr("<b>软件名称：</b>")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SoftDemoMessageTest,
    ::testing::Values(
        MessageCase{"no_list_region_marker", {{26, ""}}, "请输入获取下载地址列表代码！"},
        MessageCase{"list_region_not_found", {{26, "<ol class=\"none\">"}}, "获取下载地址列表错误！请确定你的代码输入正确。"},
        MessageCase{"no_link_marker", {{28, ""}}, "请输入获取下载连接代码！"},
        MessageCase{"link_not_found", {{28, "<a title=\""}}, "获取下载连接错误！请确定你的代码输入正确。"},
        MessageCase{"name_not_found", {{0, "<span class=\"title\">"}}, "获取软件名称代码出错！请确定你的代码输入正确。"}),
    [](const auto& info) { return std::string(info.param.name); });

// No list page is served, so the demo can only succeed through NamedDemourl. The stored value is
// wrapped in double quotes and must still resolve to /soft/9.html.
TEST_P(SoftDemoTest, NamedDemoUrlIsUsedWithoutTheList) {
  remote.page("/soft/9.html", "text/html", softPage("指定页", "<li><a href=\"/files/z.zip\">本地</a></li>"));
  const int32_t id = addItem(pageMarkers(), 0);
  site.collection->ExecuteParams("UPDATE QX_SoftItem SET NamedDemourl=? WHERE ItemID=?",
                                 {Variant("\"" + remote.url("/soft/9.html") + "\""), Variant(id)});
  const std::string out = demo(id);
  EXPECT_THAT(out, HasSubstr("<span class=\"style1\">指定页 2.1</span>"));
  EXPECT_THAT(out, HasSubstr("1、<a href=\"" + remote.url("/files/z.zip") + "\""));
}

INSTANTIATE_TEST_SUITE_P(Engines, SoftDemoTest, bothEngines(), engineName);

}  // namespace
}  // namespace tv::test
