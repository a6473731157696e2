// The article admin pages through ShowCollection on each engine: every row of the dispatcher,
// the item list with paging and the end-of-run summary, delete, clone and the step menu.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "collect/news/admin_site.h"

namespace tv::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// One row of the dispatcher table: a name for the trace, the query sent to ShowCollection, and a
// piece of text the resulting page must contain.
struct DispatchCase {
  const char* name;
  const char* query;  // "{id}" stands for the item's number
  const char* expected;
};

class DispatchTest : public NewsSiteTest {};

TEST_P(DispatchTest, ActionReachesItsPage) {
  // Covers each action with and without an item. It also covers a padded upper-case action:
  // "+EDIT++" decodes to " EDIT  " and must still reach the edit page. Empty, "yes", unknown and
  // absent actions all fall back to the item list, which is recognised by the rows' shared item
  // name.
  const DispatchCase rows[] = {
      {"copy", "action=copy&ChannelID=1&ItemID={id}", "恭喜您！采集项目克隆成功。"},
      {"copy_without_item", "action=copy&ChannelID=1", "请选择正确的系统参数！"},
      {"del_without_item", "action=del&ChannelID=1", "请选择正确的系统参数！"},
      {"config", "action=config&ChannelID=1", "文章采集基本设置"},
      {"save", "action=save&ChannelID=1", "请输入允许下载的文件类型!"},
      {"edit", "action=edit&ChannelID=1&ItemID={id}", "编辑采集项目 第一步"},
      {"edit_capitals_with_blanks", "action=+EDIT++&ChannelID=1&ItemID={id}", "编辑采集项目 第一步"},
      {"edit_without_item", "action=edit&ChannelID=1&ItemID=x", "请选择正确的项目ID!"},
      {"add", "action=add&ChannelID=1", "添加新的采集项目"},
      {"step2", "action=step2&ChannelID=1&ItemID={id}", "采集项目第二步"},
      {"step3", "action=step3&ChannelID=1&ItemID={id}", "name=\"action\" value=\"step4\""},
      {"step4", "action=step4&ChannelID=1&ItemID={id}", "恭喜您！采集项目设置全部完成。"},
      {"demo", "action=demo&ChannelID=1&ItemID={id}", "演示正文"},
      {"begin", "action=begin&ChannelID=1", "错误的系统参数，请输入项目ID！"},
      {"savenew", "action=savenew&ChannelID=1&ItemID={id}", "获取软件列表错误！"},
      {"remove", "action=remove&ChannelID=1",
       "<li>当前站点全部缓存清理完成。</li></ul></td></tr><tr><td class=\"TableRow2\" align=\"center\">"
       "<a href=\"?ChannelID=1\">返回采集项目列表</a>"},
      {"empty_shows_the_list", "ChannelID=1", "派发项目"},
      {"yes_shows_the_list", "action=yes&ChannelID=1", "派发项目"},
      {"unknown_shows_the_list", "action=drop&ChannelID=1", "派发项目"},
      {"no_channel_is_channel_1", "", "派发项目"},
  };
  // The demo row fetches this article through the item's named demo URL, so it is served once for
  // every row before the loop.
  serveArticle(site.remote, "/a1.html", "演示标题", "演示正文");
  // The rows share one site, each with an item of its own: a new site per row would cost a
  // pair of PostgreSQL databases each.
  for (const auto& c : rows) {
    SCOPED_TRACE(c.name);
    ItemSpec spec;
    spec.name = "派发项目";
    spec.namedDemoUrl = site.remote.url("/a1.html");
    const int32_t id = site.addItem(spec);
    std::string query = c.query;
    // Replaces the only "{id}" in the query; with id 7, "action=edit&ChannelID=1&ItemID={id}"
    // becomes "action=edit&ChannelID=1&ItemID=7". Queries without the placeholder are sent
    // unchanged.
    if (auto at = query.find("{id}"); at != std::string::npos) query.replace(at, 4, std::to_string(id));
    EXPECT_THAT(showCollection(site, query), HasSubstr(c.expected));
  }
}

// Runs the suite once for each engine from bothEngines(), with engineName naming each instance.
INSTANTIATE_TEST_SUITE_P(Engines, DispatchTest, bothEngines(), engineName);

// ---- the item list ---------------------------------------------------------------------

class ItemListTest : public NewsSiteTest {
 protected:
  // n items named 项目01.. with lastime one minute apart, the highest number newest.
  void addItems(int n) {
    for (int i = 1; i <= n; ++i) {
      ItemSpec spec;
      // Numbers below 10 get a leading zero, so names run 项目01 to 项目75 and the paging rows can
      // look for exact two-digit names between > and <.
      spec.name = (i < 10 ? "项目0" : "项目") + std::to_string(i);
      const int32_t id = site.addItem(spec);
      // Item i gets lastime 2020-01-01 00:i:00, so item 75 is newest and item 01 oldest; the list
      // is expected to order rows by this time, newest first.
      site.collection->ExecuteParams("UPDATE QX_NewsItem SET lastime=? WHERE ItemID=?",
                                     {Variant(makeDate(2020, 1, 1, 0, i, 0)), Variant(id)});
    }
  }
};

// The expected look of one list page: how many rows it has, its newest and oldest item names, and
// the pager script call.
struct PageCase {
  const char* name;
  const char* page;
  int rows;
  const char* first;  // newest name on the page
  const char* last;   // oldest name on the page
  const char* pager;
};

class PagingTest : public ItemListTest {};

// 75 items at 30 per page make pages of 30, 30 and 15, three pages in all; page 3 holds 项目15 down
// to 项目01. Page 0 and the non-number "x" both give page 1, and page 9, beyond the end, gives the
// last page, 3. The pager call then carries 3 as its first argument.
TEST_P(PagingTest, ShowsThePageOf75Items) {
  addItems(75);
  const PageCase rows[] = {
      {"page_0_is_page_1", "0", 30, ">项目75<", ">项目46<", "ShowListPage(1,3,75,30,'','文章采集');"},
      {"page_3_holds_the_last_15", "3", 15, ">项目15<", ">项目01<", "ShowListPage(3,3,75,30,'','文章采集');"},
      {"page_9_is_the_last", "9", 15, ">项目15<", ">项目01<", "ShowListPage(3,3,75,30,'','文章采集');"},
      {"page_x_is_page_1", "x", 30, ">项目75<", ">项目46<", "ShowListPage(1,3,75,30,'','文章采集');"},
  };
  for (const auto& c : rows) {
    SCOPED_TRACE(c.name);
    const std::string out = showCollection(site, std::string("ChannelID=1&page=") + c.page);
    // Each row carries exactly one edit link, so counting the links counts the rows on the page.
    EXPECT_EQ(occurrences(out, "?action=edit&ItemID="), static_cast<size_t>(c.rows));
    const auto first = out.find(c.first), last = out.find(c.last);
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(last, std::string::npos);
    // The newest name coming before the oldest checks the descending order within the page.
    EXPECT_LT(first, last);
    EXPECT_THAT(out, HasSubstr(c.pager));
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, PagingTest, bothEngines(), engineName);

TEST_P(ItemListTest, EmptyChannelShowsOneRowAndAnEmptyPager) {
  addItems(2);  // in channel 1, not in channel 7
  const std::string out = showCollection(site, "ChannelID=7");
  // With no items in channel 7, one placeholder row spans the six columns. The pager gets zeros
  // for everything except the page size, 30.
  EXPECT_THAT(out, HasSubstr("<tr><td align=center colspan=6 class=TableRow2>还没有添加任何采集项目！</td></tr>"));
  EXPECT_THAT(out, HasSubstr("<script>ShowListPage(0,0,0,30,'','文章采集');</script>"));
  EXPECT_THAT(out, HasSubstr("include/showpage.js"));
  EXPECT_EQ(occurrences(out, "?action=edit&ItemID="), 0u);
}

TEST_P(ItemListTest, RowCarriesNamesStatusAndTheFiveLinks) {
  ItemSpec spec;
  // The markup in the name must come out escaped in the row.
  spec.name = "名称<b>";
  // Class 4 and topic 2, set below, must appear by their names from the demo data. The class name
  // links to the target list.
  spec.classId = 4;
  // A stopped item shows the red cross; an active one shows the blue tick, as the next test
  // checks.
  spec.stopItem = 1;
  const int32_t id = site.addItem(spec);
  site.collection->Execute("UPDATE QX_NewsItem SET SpecialID=2 WHERE ItemID=" + std::to_string(id));
  const std::string out = showCollection(site, "ChannelID=1");
  const std::string tail = std::to_string(id) + "&ChannelID=1";
  // The ID badge repeats the item number in its title, inside the command-line hint.
  EXPECT_THAT(out, HasSubstr("名称&lt;b&gt;</a> <span class=\"itemid\" title=\"项目编号（命令行采集：tolvamer collect --item " +
                             std::to_string(id) + "）\">ID " + std::to_string(id) + "</span>"));
  EXPECT_THAT(out, HasSubstr("title=\"点击打开目标网站\""));
  EXPECT_THAT(out, HasSubstr("title=\"点击查看目标网站列表\">国际新闻</a>"));
  EXPECT_THAT(out, HasSubstr("科技前沿"));
  EXPECT_THAT(out, HasSubstr("<font color=\"red\">×</font>"));
  EXPECT_THAT(out, HasSubstr("<a href=\"?action=edit&ItemID=" + tail + "\">编辑</a> | <a href=\"?action=begin&ItemID=" +
                             tail + "\">采集</a> | <a href=\"?action=demo&ItemID=" + tail +
                             "\">演示</a> | <a href=\"?action=copy&ItemID=" + tail + "\">克隆</a> | <a href=\"?action=del&ItemID=" +
                             tail + "\" onclick=\"return confirm('您确定要删除此项目吗?');\">删除</a>"));
}

// Class 999 does not exist, so both the class cell and the topic cell show their fallback text.
// The default item is not stopped and shows the blue tick.
TEST_P(ItemListTest, UnknownClassAndTopicShowTheirFallbacks) {
  ItemSpec spec;
  spec.classId = 999;
  site.addItem(spec);
  const std::string out = showCollection(site, "ChannelID=1");
  EXPECT_THAT(out, HasSubstr("没有分类"));
  EXPECT_THAT(out, HasSubstr("没有指定专题"));
  EXPECT_THAT(out, HasSubstr("<font color=\"blue\">√</font>"));
}

TEST_P(ItemListTest, LastRunOfTodayIsRed) {
  // The clock's date decides which times count as today: 08:00 that day is shown in red, 23:00 the
  // day before is not.
  site.host.setClock(makeDate(2026, 3, 10, 12, 0, 0));
  ItemSpec today, yesterday;
  today.name = "今天";
  yesterday.name = "昨天";
  const int32_t a = site.addItem(today), b = site.addItem(yesterday);
  site.collection->Execute("UPDATE QX_NewsItem SET lastime='2026-03-10 08:00:00' WHERE ItemID=" + std::to_string(a));
  site.collection->Execute("UPDATE QX_NewsItem SET lastime='2026-03-09 23:00:00' WHERE ItemID=" + std::to_string(b));
  // Each item gets a finished run. An item with no run shows the never-ran text instead of its
  // time, as the next test shows.
  for (int32_t id : {a, b})
    site.collection->Execute("INSERT INTO QX_CollectRun (Kind,ItemID,Outcome) VALUES ('news'," + std::to_string(id) +
                             ",'finished')");
  const std::string out = showCollection(site, "ChannelID=1");
  EXPECT_THAT(out, HasSubstr("<font color=\"red\">2026-03-10 08:00:00</font>"));
  EXPECT_THAT(out, HasSubstr(">2026-03-09 23:00:00<"));
  EXPECT_THAT(out, Not(HasSubstr("<font color=\"red\">2026-03-09")));
}

// An item that never ran says so: its lastime only tells when it was added or cloned. A run
// of another kind's item of the same number does not count.
TEST_P(ItemListTest, AnItemThatNeverRanSaysSo) {
  ItemSpec ran, never;
  ran.name = "采集过";
  never.name = "没采集过";
  const int32_t a = site.addItem(ran), b = site.addItem(never);
  // Gives both items the same lastime, so only the run records can tell them apart.
  site.collection->Execute("UPDATE QX_NewsItem SET lastime='2026-03-09 23:00:00'");
  // A failed run still counts as a run for item a.
  site.collection->Execute("INSERT INTO QX_CollectRun (Kind,ItemID,Outcome) VALUES ('news'," + std::to_string(a) +
                           ",'failed')");
  // This run has kind 'soft', so it does not count for news item b even though the numbers match.
  site.collection->Execute("INSERT INTO QX_CollectRun (Kind,ItemID,Outcome) VALUES ('soft'," + std::to_string(b) +
                           ",'finished')");
  const std::string out = showCollection(site, "ChannelID=1");
  const size_t rowA = out.find(">采集过<"), rowB = out.find(">没采集过<");
  ASSERT_NE(rowA, std::string::npos);
  ASSERT_NE(rowB, std::string::npos);
  // Cuts the output from an item's name up to the end of its table row, so each check sees only
  // that item's cells.
  const auto cellAfter = [&](size_t at) { return out.substr(at, out.find("</tr>", at) - at); };
  EXPECT_THAT(cellAfter(rowA), HasSubstr(">2026-03-09 23:00:00<"));
  EXPECT_THAT(cellAfter(rowB), HasSubstr("从未采集"));
  EXPECT_THAT(cellAfter(rowB), Not(HasSubstr("2026-03-09")));
}

TEST_P(ItemListTest, SummaryShowsOnceAndResetsTheCounter) {
  site.host.setClock(makeDate(2026, 3, 10, 12, 0, 0));  // timer() = 43200
  site.addItem(ItemSpec{});
  site.host.session().Set("SucceedCount", Variant(int32_t{7}));
  // D is the start time in seconds of the day: 43200 − 43190.5 = 9.5, shown with two decimals as
  // 9.50. The session's SucceedCount of 7 is shown as the number of articles collected.
  const std::string out = showCollection(site, "action=yes&ChannelID=1&D=43190.5");
  EXPECT_THAT(out, HasSubstr("<b class=\"style2\">恭喜您！采集文章全部完成...成功采集文章 <font color=\"red\">7</font> 个，总费时 "
                             "<font color=\"red\">9.50</font> 秒,完成时间2026-03-10 12:00:00</b>"));
  // The same request again shows 0, so the first summary reset SucceedCount in the session.
  EXPECT_THAT(showCollection(site, "action=yes&ChannelID=1&D=43190.5"), HasSubstr("成功采集文章 <font color=\"red\">0</font> 个"));
  // Without action=yes, the list shows no summary.
  EXPECT_THAT(showCollection(site, "ChannelID=1"), Not(HasSubstr("恭喜您！采集文章全部完成")));
}

INSTANTIATE_TEST_SUITE_P(Engines, ItemListTest, bothEngines(), engineName);

// ---- delete and clone -------------------------------------------------------------------

class ItemChangeTest : public NewsSiteTest {};

TEST_P(ItemChangeTest, DeleteRemovesTheListedItemsAndReturns) {
  const int32_t a = site.addItem(ItemSpec{}), b = site.addItem(ItemSpec{}), c = site.addItem(ItemSpec{});
  // "%2C+" decodes to ", ", so ItemID reads "a, c": a comma list with a blank. Both listed items
  // go and b stays.
  showCollection(site, "action=del&ChannelID=1&ItemID=" + std::to_string(a) + "%2C+" + std::to_string(c));
  // After deleting, the page redirects to the referrer, here the item list.
  EXPECT_EQ(site.host.redirectedTo(), kItemListUrl);
  EXPECT_EQ(itemCount(site), 1);
  EXPECT_EQ(toLong(itemColumn(site, b, "ItemID")), b);
}

TEST_P(ItemChangeTest, WithoutAReferrerOfThisSiteDeleteAndCloneReturnToTheItemList) {
  // Another site, a script address, another port of this host, or none (a pasted link).
  for (const char* referer : {"http://evil.example/x", "javascript:alert(1)", "http://admin.example:81/admin/", ""}) {
    SCOPED_TRACE(referer);
    const int32_t id = site.addItem(ItemSpec{});
    const int64_t before = itemCount(site);
    const std::string out = showCollection(site, "action=copy&ChannelID=1&ItemID=" + std::to_string(id), {}, referer);
    // The clone still happens but returns to "?ChannelID=1" instead of the given referrer; the
    // delete below redirects there as well.
    EXPECT_THAT(out, HasSubstr("location.replace(\"?ChannelID=1\");"));
    EXPECT_EQ(itemCount(site), before + 1);
    showCollection(site, "action=del&ChannelID=1&ItemID=" + std::to_string(id), {}, referer);
    EXPECT_EQ(site.host.redirectedTo(), "?ChannelID=1");
  }
}

class DeleteRefusedTest : public ItemChangeTest {};

TEST_P(DeleteRefusedTest, NeverReachesTheStatement) {
  site.addItem(ItemSpec{});
  site.addItem(ItemSpec{});
  // Each ItemID is refused before any delete: a lone blank, SQL fragments, and "1%2C%2C2"
  // (decoding to "1,,2", with an empty piece). Each one gives the parameter alert, keeps both
  // items and sets no redirect.
  const struct {
    const char* name;
    const char* itemId;
  } rows[] = {
      {"blank", "+"},
      {"or_true", "1)+OR+(1%3D1"},
      {"subselect", "(SELECT+ItemID+FROM+QX_NewsItem)"},
      {"comment", "1--"},
      {"empty_piece", "1%2C%2C2"},
  };
  for (const auto& c : rows) {
    SCOPED_TRACE(c.name);
    const std::string out = showCollection(site, std::string("action=del&ChannelID=1&ItemID=") + c.itemId);
    EXPECT_THAT(out, HasSubstr("alert(\"请选择正确的系统参数！\");"));
    EXPECT_EQ(itemCount(site), 2);
    EXPECT_EQ(site.host.redirectedTo(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, DeleteRefusedTest, bothEngines(), engineName);

TEST_P(ItemChangeTest, CloneCopiesEveryColumnMarksItsNameAndSortsFirst) {
  ItemSpec spec;
  spec.name = "原项目";
  // These optional, nullable columns get values, so the column-by-column comparison below covers
  // more than defaults.
  spec.retuneClass = "甲|乙";
  spec.strReplace = "x|y";
  spec.namedDemoUrl = "http://127.0.0.1/demo.html";
  spec.isNextPage = 2;
  spec.autoClass = 1;
  const int32_t src = site.addItem(spec);
  // The source is made the oldest item (2020), behind another item (2021). The clone must still
  // list first, so it has to take a newer lastime than both.
  site.collection->Execute("UPDATE QX_NewsItem SET lastime='2020-01-01 00:00:00' WHERE ItemID=" + std::to_string(src));
  const int32_t other = site.addItem(ItemSpec{});
  site.collection->Execute("UPDATE QX_NewsItem SET lastime='2021-01-01 00:00:00' WHERE ItemID=" + std::to_string(other));

  const std::string out = showCollection(site, "action=copy&ChannelID=1&ItemID=" + std::to_string(src));
  // A successful clone alerts and then returns to the referrer, which is the item list.
  EXPECT_THAT(out, HasSubstr("alert(\"恭喜您！采集项目克隆成功。\");location.replace(\"" + std::string(kItemListUrl) + "\");"));
  // The clone is the newest row, so it holds the highest ItemID.
  const int32_t copy = toLong(site.collection->Execute("SELECT MAX(ItemID) FROM QX_NewsItem")->Field(0));
  ASSERT_GT(copy, other);
  EXPECT_EQ(toTextOrEmpty(itemColumn(site, copy, "ItemName")), "原项目（副本）");
  // Each column is compared as text, with null read as empty, between the clone and its source.
  for (const char* col : {"SiteUrl", "ChannelID", "ClassID", "SpecialID", "StopItem", "Encoding", "IsDown",
                          "AutoClass", "PathForm", "IsNowTime", "AllHits", "star", "RemoveCode", "RemoteListUrl",
                          "PaginalList", "IsPagination", "startid", "lastid", "FindListCode", "FindInfoCode",
                          "RetuneClass", "IsNextPage", "NamedDemourl", "strReplace"})
    EXPECT_EQ(toTextOrEmpty(itemColumn(site, copy, col)), toTextOrEmpty(itemColumn(site, src, col))) << col;

  const std::string list = showCollection(site, "ChannelID=1");
  const auto first = list.find("?action=edit&ItemID=" + std::to_string(copy) + "&");
  const auto second = list.find("?action=edit&ItemID=" + std::to_string(other) + "&");
  const auto third = list.find("?action=edit&ItemID=" + std::to_string(src) + "&");
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  // The source name appears once, in its own row, and the suffixed copy name appears once, so the
  // clone did not keep the plain name.
  EXPECT_EQ(occurrences(list, ">原项目<"), 1u);
  EXPECT_EQ(occurrences(list, ">原项目（副本）<"), 1u);
}

// The item belongs to channel 1, so a clone asked for under channel 2 is refused and no row is
// added.
TEST_P(ItemChangeTest, CloneOfAnItemOfAnotherChannelIsRefused) {
  const int32_t id = site.addItem(ItemSpec{});
  EXPECT_THAT(showCollection(site, "action=copy&ChannelID=2&ItemID=" + std::to_string(id)),
              HasSubstr("alert(\"请选择正确的系统参数！\");"));
  EXPECT_EQ(itemCount(site), 1);
}

TEST_P(ItemChangeTest, StepMenuLinksEveryStepOfTheItem) {
  const int32_t id = site.addItem(ItemSpec{});
  const std::string tail = "&ChannelID=1&ItemID=" + std::to_string(id);
  // The edit page carries the step menu: home, the three setup steps, the demo and begin. Each
  // link carries the channel and the item.
  const std::string out = showCollection(site, "action=edit&ChannelID=1&ItemID=" + std::to_string(id));
  EXPECT_THAT(out, HasSubstr("<a href=\"?ChannelID=1\"><font color=\"green\">管理首页</font></a> | "
                             "<a href=\"?action=edit" + tail + "\" class=\"showmenu\">设置第一步</a> | "
                             "<a href=\"?action=step2" + tail + "\" class=\"showmenu\">设置第二步</a> | "
                             "<a href=\"?action=step3" + tail + "\" class=\"showmenu\">设置第三步</a> | "
                             "<a href=\"?action=demo" + tail + "\" class=\"showmenu\">项目演示</a> | "
                             "<a href=\"?action=begin" + tail + "\"><font color=\"red\">开始采集</font></a>"));
}

INSTANTIATE_TEST_SUITE_P(Engines, ItemChangeTest, bothEngines(), engineName);

}  // namespace
}  // namespace tv::test
