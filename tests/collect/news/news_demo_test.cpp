// The demo on each engine: one article cut and cleaned as a run would, shown with its page
// joints marked, and nothing written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "collect/news/news_site.h"

namespace tv::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class NewsDemoTest : public NewsSiteTest {
 protected:
  // Runs the demo for one item in a request with action=demo. ItemID is set on the object directly
  // before ShowDemo.
  std::string demo(int32_t itemId) {
    return site.request("action=demo&ChannelID=1&ItemID=" + std::to_string(itemId), [&](news::NewsCollection& nc) {
      nc.ItemID = itemId;
      nc.ShowDemo();
    });
  }
  // Counts the GET requests the remote site received for path, to tell which pages the demo
  // fetched.
  int gets(const std::string& path) {
    int n = 0;
    for (const auto& r : remote.requests())
      if (r.method == "GET" && r.path == path) ++n;
    return n;
  }
};

TEST_P(NewsDemoTest, PagedArticleShowsTheRedMarkersAndWritesNothing) {
  serveList(remote, "/list.html", {"/p/1.html"});
  // Every page carries the same pager linking pages 2 and 3. The demo follows it and joins the
  // three bodies with the red page-break marker between them.
  const std::string pager = "<div class=\"pages\"><a href=\"/p/2.html\">2</a><a href=\"/p/3.html\">3</a></div>";
  serveArticle(remote, "/p/1.html", "分页文章", "第一页" + pager, "<span class=\"from\">新华社</span>");
  serveArticle(remote, "/p/2.html", "分页文章", "第二页" + pager, "<span class=\"from\">新华社</span>");
  serveArticle(remote, "/p/3.html", "分页文章", "第三页" + pager, "<span class=\"from\">新华社</span>");
  ItemSpec s;
  s.remoteListUrl = remote.url("/list.html");
  s.isNextPage = 1;
  s.autoClass = 1;
  // The SPAN filter is on: the markers must survive it.
  s.removeCode = "1|1|0|0|0|0|1|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0";
  // As the expectations below show, positions 0–3 cut the title and the body, and 10–11 cut the
  // source. Positions 14–17 find the pager and its links, and 5 and 7 give the class names as
  // fixed text.
  s.findInfoCode = infoCode({{0, "<h1>"}, {1, "</h1>"}, {2, "<div id=\"body\">"}, {3, "</div><span"},
                             {5, "国内新闻"}, {7, "不存在的子类"}, {10, "<span class=\"from\">"}, {11, "</span>"},
                             {14, "<div class=\"pages\">"}, {15, "</div>"}, {16, "<a href=\""}, {17, "\">"}});
  int32_t id = site.addItem(s);
  // Counters start at 0, so the sum checked afterwards shows whether the demo raised any of them.
  site.site->Execute("UPDATE QX_Classify SET ShowCount=0");
  site.host.setClock(makeDate(2024, 5, 6, 7, 8, 9));  // the shown date must not move between the two demos

  std::string first = demo(id);
  const std::string marker =
      "<br /><span style=\"color:red;font-size:12px;font-family:tahoma;font-weight:bold;\">此处是内容分页标签：[page_break]</span><br />";
  EXPECT_THAT(first, HasSubstr("<div class=\"style2\">第一页" + marker + "第二页" + marker + "第三页</div>"));
  EXPECT_THAT(first, HasSubstr("采集项目第三步"));
  EXPECT_THAT(first, HasSubstr("<b>文章标题：</b><span class=\"style1\">分页文章</span>"));
  EXPECT_THAT(first, HasSubstr("<b>文章来源：</b>新华社"));
  // The demo shows the names as cut and looks up no class.
  EXPECT_THAT(first, HasSubstr("<b>文章类别：</b>国内新闻 / 不存在的子类"));
  EXPECT_THAT(first, HasSubstr("name=\"B32\" value=\"开始采集\""));

  // A second demo gives the same page, date included, because the clock is fixed.
  EXPECT_EQ(demo(id), first);
  // Nothing was written: no article row, no class counter and no session count.
  EXPECT_EQ(site.count("SELECT COUNT(*) FROM QX_Article"), 0);
  EXPECT_EQ(site.count("SELECT SUM(ShowCount) FROM QX_Classify"), 0);
  EXPECT_TRUE(site.host.session().Get("SucceedCount").isEmpty());
}

TEST_P(NewsDemoTest, ScriptOfTheRemotePageIsNotShown) {
  serveHostileArticle(remote, "/p/hostile.html");
  ItemSpec s = hostileItem();
  s.namedDemoUrl = remote.url("/p/hostile.html");
  s.autoClass = 1;
  s.findInfoCode = infoCode({{0, "<h1>"}, {1, "</h1>"}, {2, "<div id=\"body\">"}, {3, "</div>"},
                             {4, "<span class=\"author\">"}, {5, "</span>"},
                             {8, "<span class=\"author\">"}, {9, "</span>"}, {10, "<span class=\"from\">"}, {11, "</span>"}});
  std::string out = demo(site.addItem(s));
  // The body keeps the plain image tag. The checks below make sure nothing from the page's
  // script-bearing markup reaches the output.
  EXPECT_THAT(out, HasSubstr("<div class=\"style2\"><p>正文<img src=\"x\">"));
  EXPECT_THAT(out, HasSubstr("<b>文章来源：</b>来源<br />"));
  // The demo shows the class names as cut, uncleaned: as text.
  EXPECT_THAT(out, HasSubstr("<b>文章类别：</b>&lt;img src=x onerror=document.title=1337// / "));
  EXPECT_THAT(out, Not(HasSubstr("<img src=x")));
  EXPECT_THAT(out, Not(HasSubstr("<svg")));
  EXPECT_THAT(out, Not(HasSubstr("ontoggle")));
}

TEST_P(NewsDemoTest, NamedDemoUrlIsUsedOnlyFromTenCharactersOn) {
  serveList(remote, "/list.html", {"/a/1.html"});
  serveArticle(remote, "/a/1.html", "列表里的文章", "内容");
  serveArticle(remote, "/named.html", "指定的文章", "内容");
  ItemSpec nineChars;
  nineChars.remoteListUrl = remote.url("/list.html");
  nineChars.namedDemoUrl = "http://ab";
  ItemSpec named = nineChars;
  // Quotes and a trailing blank around the address are stripped, and the named page is fetched
  // directly.
  named.namedDemoUrl = "\"" + remote.url("/named.html") + "\" ";

  EXPECT_THAT(demo(site.addItem(nineChars)), HasSubstr("列表里的文章"));
  EXPECT_EQ(gets("/list.html"), 1);
  std::string out = demo(site.addItem(named));
  EXPECT_THAT(out, HasSubstr("指定的文章"));
  // The count stays at 1 from the first demo, so the second one never fetched the list.
  EXPECT_EQ(gets("/list.html"), 1) << "the list page is not fetched";
}

TEST_P(NewsDemoTest, FailuresGoBackWithTheFirstFailingStep) {
  serveList(remote, "/list.html", {"/a/1.html"});
  serveArticle(remote, "/a/1.html", "标题", "内容");
  // An empty body, so the list page yields nothing.
  remote.page("/blank.html", "text/html", "");
  ItemSpec noList;
  noList.remoteListUrl = remote.url("/blank.html");
  ItemSpec badRegion;
  badRegion.remoteListUrl = remote.url("/list.html");
  badRegion.findListCode = "<ol>$$$</ol>$$$<a href=\"$$$\">";
  ItemSpec badLink = badRegion;
  badLink.findListCode = "<ul id=\"list\">$$$</ul>$$$<img src=\"$$$\">";
  ItemSpec noTitle = badRegion;
  noTitle.findListCode = ItemSpec{}.findListCode;
  noTitle.findInfoCode = infoCode({{0, "<h2>"}, {1, "</h2>"}, {2, "<div id=\"body\">"}, {3, "</div>"}});
  struct Case {
    const char* name;
    int32_t item;
    const char* message;
  } cases[] = {
      {"no such item", 999, "错误的系统参数！"},
      {"empty list page", site.addItem(noList), "获取远程信息出错！请确定你的远程列表URL输入无误。"},
      {"list markers wrong", site.addItem(badRegion), "获取远程列表出错！请确定你的远程列表开始和结束代码输入无误。"},
      {"link markers wrong", site.addItem(badLink), "获取远程连接出错！请确定你的连接开始和结束代码输入无误。"},
      {"title markers wrong", site.addItem(noTitle), "获取标题代码出错！请确定你的代码输入正确。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = demo(c.item);
    EXPECT_THAT(out, HasSubstr(std::string("alert(\"") + c.message + "\");"));
    // No article panel is shown once a step fails.
    EXPECT_THAT(out, Not(HasSubstr("style2")));
    // An item's failing markers lead to its step 3 afresh, never back to a posted form.
    if (c.item != 999) {
      EXPECT_THAT(out, HasSubstr("location.replace(\"?action=step3&ChannelID=1&ItemID=" + std::to_string(c.item) + "\");"));
      EXPECT_THAT(out, Not(HasSubstr("history.back()")));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, NewsDemoTest, bothEngines(), engineName);

}  // namespace
}  // namespace tv::test
