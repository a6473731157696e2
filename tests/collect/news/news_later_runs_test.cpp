// Later runs of an item through whole article runs, on each engine: a later run asks the
// remote site only for links it has not finished (a failed link or a deleted row is tried
// again, a changed list or a cleared history starts afresh), an unchanged list means nothing
// new, and an unfinished run is gone on with from its first unhandled line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "collect/common/link_history.h"
#include "collect/common/run_history.h"
#include "collect/common/run_resume.h"
#include "collect/news/news_site.h"

namespace tv::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class NewsLaterRunsTest : public NewsSiteTest {
 protected:
  // A list at /list.html with the articles /a/1.html … /a/n.html titled 标题1 … 标题n.
  void serveArticles(int n, const std::string& listPath = "/list.html") {
    std::vector<std::string> links;
    for (int i = 1; i <= n; ++i) {
      links.push_back("/a/" + std::to_string(i) + ".html");
      serveArticle(remote, links.back(), "标题" + std::to_string(i), "正文");
    }
    serveList(remote, listPath, links);
  }
  int32_t addItem() {
    ItemSpec s;
    s.remoteListUrl = remote.url("/list.html");
    return site.addItem(s);
  }
  // Plays a whole run (starting over, should the last one be unfinished) and gives the
  // article pages it asked the remote site for.
  std::vector<std::string> runAndListFetches(int32_t id) {
    const size_t before = remote.requests().size();
    beginWith(id, "&resume=0");
    site.captureAll(id);
    std::vector<std::string> fetched;
    const auto all = remote.requests();
    for (size_t i = before; i < all.size(); ++i)
      if (all[i].path.rfind("/a/", 0) == 0) fetched.push_back(all[i].path);
    return fetched;
  }
  // Follows the capture requests a page's refresh script starts until the closing refresh;
  // the article pages asked for on the way.
  std::vector<std::string> follow(std::string out) {
    const size_t before = remote.requests().size();
    for (int limit = 50; limit > 0; --limit) {
      std::string query;
      for (const char* marker : {"buildRefresh(){window.location.href='Admin_ArticleGather.asp?",
                                 "reFresh(){window.location.href='Admin_ArticleGather.asp?"}) {
        auto at = out.find(marker);
        if (at == std::string::npos) continue;
        at += std::strlen(marker);
        query = out.substr(at, out.find('\'', at) - at);
        break;
      }
      if (query.empty()) break;
      out = site.request(query, [](news::NewsCollection& nc) { nc.CollectNextPage(); });
    }
    std::vector<std::string> fetched;
    const auto all = remote.requests();
    for (size_t i = before; i < all.size(); ++i)
      if (all[i].path.rfind("/a/", 0) == 0) fetched.push_back(all[i].path);
    return fetched;
  }
  std::string capture(int32_t id, int page) {
    return site.request("action=savenew&ChannelID=1&ItemID=" + std::to_string(id) + "&page=" + std::to_string(page),
                        [](news::NewsCollection& nc) { nc.CollectNextPage(); });
  }
  std::string beginWith(int32_t id, const std::string& resume) {
    site.clearCache();
    return site.request("action=begin&ChannelID=1&ItemID=" + std::to_string(id) + resume,
                        [](news::NewsCollection& nc) { nc.BeginCollection(); });
  }
  collect::RunRecord lastRun() { return collect::recentRuns(*site.collection, "news", 0, 1).at(0); }
  int64_t articles() { return site.count("SELECT COUNT(*) FROM QX_Article"); }
};

using Paths = std::vector<std::string>;

TEST_P(NewsLaterRunsTest, LaterRunFetchesOnlyTheNewLinks) {
  serveArticles(3);
  const int32_t id = addItem();
  EXPECT_EQ(runAndListFetches(id), (Paths{"/a/1.html", "/a/2.html", "/a/3.html"}));
  EXPECT_EQ(lastRun().known, 0);

  serveArticles(5);  // two new articles on the list
  EXPECT_EQ(runAndListFetches(id), (Paths{"/a/4.html", "/a/5.html"}));
  EXPECT_EQ(articles(), 5);
  const collect::RunRecord r = lastRun();
  EXPECT_EQ(r.outcome, "finished");
  EXPECT_EQ(r.handled, 5);
  EXPECT_EQ(r.stored, 2);
  EXPECT_EQ(r.skipped, 3);
  EXPECT_EQ(r.known, 3);

  // A list edited around the same links: every line is known, none is asked for.
  remote.page("/list.html", "text/html",
              listPage({"/a/5.html", "/a/4.html", "/a/3.html", "/a/2.html", "/a/1.html"}));
  EXPECT_EQ(runAndListFetches(id), Paths{});
  EXPECT_EQ(lastRun().handled, 5);
  EXPECT_EQ(lastRun().known, 5);
}

// The list pages of a finished run: one that answers "not modified" to the validators it
// gave, or the same body again, means nothing new: the run ends with no line and no
// article request.
TEST_P(NewsLaterRunsTest, UnchangedListEndsTheRunWithNothingNew) {
  serveArticles(2);
  FixtureRoute list;
  list.headers = {{"Content-Type", "text/html"}, {"ETag", "\"v1\""}, {"Last-Modified", "Mon, 07 Dec 2026 08:00:00 GMT"}};
  list.body = listPage({"/a/1.html", "/a/2.html"});
  remote.route("/list.html", list);
  const int32_t id = addItem();
  EXPECT_EQ(runAndListFetches(id).size(), 2u);
  EXPECT_EQ(remote.lastRequest("/list.html").header("If-None-Match"), "") << "nothing to compare with yet";

  FixtureRoute notModified;
  notModified.status = 304;
  remote.queue("/list.html", notModified);
  EXPECT_EQ(runAndListFetches(id), Paths{});
  EXPECT_EQ(remote.lastRequest("/list.html").header("If-None-Match"), "\"v1\"");
  EXPECT_EQ(remote.lastRequest("/list.html").header("If-Modified-Since"), "Mon, 07 Dec 2026 08:00:00 GMT");
  collect::RunRecord r = lastRun();
  EXPECT_EQ(r.outcome, "finished");
  EXPECT_EQ(r.lines, 0);
  EXPECT_EQ(r.notModified, 1);
  ASSERT_FALSE(r.messages.empty());
  EXPECT_THAT(r.messages[0], HasSubstr("nothing new"));

  // The server ignores the validators and sends the same page: its hash says the same.
  EXPECT_EQ(runAndListFetches(id), Paths{});
  r = lastRun();
  EXPECT_EQ(r.lines, 0);
  EXPECT_EQ(r.notModified, 0);
  const std::string page = site.begin(id);
  EXPECT_THAT(page, HasSubstr("列表页面自上次采集以来没有变化"));
  EXPECT_THAT(page, HasSubstr("action=yes"));

  // A new link on the list, and a run that reads the list but stops before its lines: the
  // list it read is no list with nothing new, so the next run still collects the link.
  serveArticles(3);
  site.begin(id);
  EXPECT_EQ(runAndListFetches(id), Paths{"/a/3.html"});
}

TEST_P(NewsLaterRunsTest, FailedLinksAndDeletedRowsAreCollectedAgain) {
  serveArticles(3);
  FixtureRoute missing;
  missing.status = 404;
  remote.route("/a/2.html", missing);
  const int32_t id = addItem();
  EXPECT_EQ(runAndListFetches(id), (Paths{"/a/1.html", "/a/2.html", "/a/3.html"}));
  EXPECT_EQ(lastRun().failed, 1);

  serveArticles(3);  // the missing article is there now
  site.site->Execute("DELETE FROM QX_Article WHERE title='标题3'");
  EXPECT_EQ(runAndListFetches(id), (Paths{"/a/2.html", "/a/3.html"}));
  EXPECT_EQ(site.count("SELECT COUNT(*) FROM QX_Article WHERE title IN ('标题1','标题2','标题3')"), 3);
  EXPECT_EQ(articles(), 3);
}

TEST_P(NewsLaterRunsTest, TestModeAndTheUpdateRulesLeaveEveryLinkToBeFetched) {
  serveArticles(2);
  const int32_t id = addItem();
  site.setConfig(9, 0);  // test mode: cut, write nothing
  EXPECT_EQ(runAndListFetches(id).size(), 2u);
  site.setConfig(0, 0);
  EXPECT_EQ(runAndListFetches(id).size(), 2u) << "test mode finished nothing";
  EXPECT_EQ(articles(), 2);
  site.setConfig(0, 1);  // update the rows that are there: every link is read again
  EXPECT_EQ(runAndListFetches(id).size(), 2u);
  EXPECT_EQ(articles(), 2);
}

TEST_P(NewsLaterRunsTest, EditsKeepTheHistoryUnlessTheListOrItsLinkMarkersChange) {
  serveArticles(2);
  serveArticles(2, "/other.html");
  struct Case {
    const char* name;
    const char* column;  // the item's column changed before the run
    std::string value;
    size_t fetched;
  } cases[] = {
      {"name", "ItemName", "改名", 0},
      {"page rules", "FindInfoCode", infoCode({{0, "<h1>"}, {1, "</h1>"}, {2, "<div id=\"body\">"}, {3, "</div>"}, {9, "1"}}), 0},
      {"list address", "RemoteListUrl", remote.url("/other.html"), 2},
      {"link markers", "FindListCode", "<ul id=\"list\">$$$</ul>$$$href=\"$$$\"$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t id = addItem();
    runAndListFetches(id);
    site.collection->ExecuteParams("UPDATE QX_NewsItem SET " + std::string(c.column) + "=? WHERE ItemID=?",
                                   {Variant(c.value), Variant(id)});
    // The lists change around the same links, so no run ends as one with nothing new.
    for (const char* list : {"/list.html", "/other.html"})
      remote.page(list, "text/html", listPage({"/a/1.html", "/a/2.html"}) + "<!-- " + std::to_string(id) + " -->");
    EXPECT_EQ(runAndListFetches(id).size(), c.fetched);
    // The rows are there already: whatever was fetched again, nothing is stored twice.
    EXPECT_EQ(articles(), 2);
  }
}

TEST_P(NewsLaterRunsTest, ItemListActionForgetsTheItemsLinks) {
  serveArticles(3);
  const int32_t id = addItem();
  const int32_t other = addItem();
  runAndListFetches(id);
  runAndListFetches(other);
  EXPECT_EQ(collect::knownLinkCount(*site.site, "news", id), 3);

  const std::string list = site.request("ChannelID=1", [](news::NewsCollection& nc) { nc.ShowCollection(); });
  EXPECT_THAT(list, HasSubstr("<a href=\"?action=forget&ItemID=" + std::to_string(id) + "&ChannelID=1\""));
  const std::string out = site.request("action=forget&ChannelID=1&ItemID=" + std::to_string(id),
                                       [](news::NewsCollection& nc) { nc.ShowCollection(); });
  EXPECT_THAT(out, HasSubstr("已清除此项目的 3 条链接记录"));
  EXPECT_EQ(collect::knownLinkCount(*site.site, "news", id), 0);
  EXPECT_EQ(collect::knownLinkCount(*site.site, "news", other), 3) << "another item's history stays";
  EXPECT_EQ(runAndListFetches(id).size(), 3u);
  EXPECT_EQ(articles(), 3);
}

// A run that was killed after two of its four lines: the next run asks, goes on with the list
// it had from line 3, and every article ends up stored once.
TEST_P(NewsLaterRunsTest, UnfinishedRunIsGoneOnWithFromItsFirstUnhandledLine) {
  serveArticles(4);
  const int32_t id = addItem();
  site.begin(id);
  capture(id, 0);
  capture(id, 1);  // … and the process is killed here
  const int32_t killed = lastRun().runId;
  serveArticles(5);  // the list has moved on since

  const std::string offer = beginWith(id, "");
  EXPECT_THAT(offer, HasSubstr("共 4 个页面，已处理 2 个"));
  EXPECT_THAT(offer, HasSubstr("<a href=\"?action=begin&ChannelID=1&ItemID=" + std::to_string(id) +
                               "&resume=1\"><font color=\"red\">继续上次采集</font></a>"));
  EXPECT_THAT(offer, HasSubstr("&resume=0\">重新开始</a>"));
  EXPECT_EQ(lastRun().runId, killed) << "asking starts no run";

  const std::string begun = beginWith(id, "&resume=1");
  EXPECT_THAT(begun, HasSubstr("从第 3 个页面开始"));
  EXPECT_EQ(follow(begun), (Paths{"/a/3.html", "/a/4.html"})) << "the list it had, from line 3";
  EXPECT_EQ(articles(), 4);
  const collect::RunRecord r = lastRun();
  EXPECT_EQ(r.outcome, "finished");
  EXPECT_EQ(r.resumedFrom, 3);
  EXPECT_EQ(r.lines, 4);
  EXPECT_EQ(r.handled, 2);
  EXPECT_EQ(r.stored, 2);
  EXPECT_EQ(collect::runById(*site.collection, killed)->outcome, "abandoned");

  // Finished now: the next run starts afresh and finds only the new article.
  EXPECT_EQ(follow(beginWith(id, "")), Paths{"/a/5.html"});
  EXPECT_EQ(articles(), 5);
}

TEST_P(NewsLaterRunsTest, StartingOverReadsTheListAgainAndSkipsWhatIsDone) {
  serveArticles(3);
  const int32_t id = addItem();
  site.begin(id);
  capture(id, 0);
  struct Case {
    const char* name;
    const char* resume;
    int window;
  } cases[] = {{"start over", "&resume=0", 24}, {"resuming switched off", "", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    collect::setResumeWindowHours(c.window);
    const std::string begun = beginWith(id, c.resume);
    EXPECT_THAT(begun, Not(HasSubstr("继续上次采集")));
    capture(id, 0);  // interrupted again after its first line
  }
  collect::setResumeWindowHours(collect::kDefaultResumeHours);
  EXPECT_EQ(follow(beginWith(id, "&resume=0")), (Paths{"/a/2.html", "/a/3.html"}));
  EXPECT_EQ(lastRun().resumedFrom, 0);
  EXPECT_EQ(articles(), 3);
}

INSTANTIATE_TEST_SUITE_P(Engines, NewsLaterRunsTest, bothEngines(), engineName);

// The address a line names, as the history keys it.
TEST(LinkOfLineTest, NormalisesTheAddress) {
  struct Case {
    const char* name;
    const char* line;
    collect::ListLine layout;
    const char* link;
  } cases[] = {
      {"plain", "http://example.com/a/1.html", collect::ListLine::Link, "http://example.com/a/1.html"},
      {"scheme and host case", "HTTP://Example.COM/A/1.html", collect::ListLine::Link, "http://example.com/A/1.html"},
      {"fragment and blanks", " http://example.com/a?id=1#top ", collect::ListLine::Link, "http://example.com/a?id=1"},
      {"thumbnail dropped", "http://example.com/s/1.html|http://example.com/t.jpg", collect::ListLine::LinkAndThumbnail,
       "http://example.com/s/1.html"},
      {"bar kept without thumbnails", "http://example.com/a|b", collect::ListLine::Link, "http://example.com/a|b"},
      {"empty", "", collect::ListLine::Link, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(collect::linkOfLine(c.line, c.layout), c.link);
  }
  EXPECT_EQ(collect::linkHash("http://example.com/a").size(), 64u);
  EXPECT_NE(collect::linkHash("http://example.com/a"), collect::linkHash("http://example.com/b"));
}

}  // namespace
}  // namespace tv::test
