// A run's list stage and capture requests over the in-memory host, temporary databases on
// each engine and a loopback remote site.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>

#include "collect/common/run_history.h"
#include "collect/news/news_site.h"

namespace tv::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Paths of every GET the fixture server has logged, in arrival order and across the whole test;
// callers slice off what was there before by taking size() first.
std::vector<std::string> getPaths(const FixtureServer& s) {
  std::vector<std::string> out;
  for (const auto& r : s.requests())
    if (r.method == "GET") out.push_back(r.path);
  return out;
}

class NewsRunTest : public NewsSiteTest {
 protected:

  // Three numbered list pages, each with two links of its own.
  void serveNumberedPages() {
    // For example, page 2 lists /a/21.html and /a/22.html, so each stored link shows which page it
    // came from.
    for (int k = 1; k <= 3; ++k)
      serveList(remote, "/list_" + std::to_string(k) + ".html",
                {"/a/" + std::to_string(k) + "1.html", "/a/" + std::to_string(k) + "2.html"});
  }
  // An item that pages through /list_1.html to /list_3.html by putting the number in {$PageID},
  // starting at first and ending at last.
  ItemSpec pagedItem(int first, int last) {
    ItemSpec s;
    s.remoteListUrl = remote.url("/list_1.html");
    s.paginalList = remote.url("/list_{$PageID}.html");
    s.isPagination = 1;
    s.startid = first;
    s.lastid = last;
    return s;
  }
  std::string u(const std::string& path) { return remote.url(path); }
};

// Both cases fetch list_1, list_2 and list_3 in that order, while the list file takes its order
// from the start page: "3 to 1" stores page 3's links first.
TEST_P(NewsRunTest, NumberedRangeIsFetchedAscendingAndStoredFromStartPageOn) {
  serveNumberedPages();
  struct Case {
    const char* name;
    int first, last;
    std::vector<std::string> stored;
    const char* tail;  // prepending leaves an empty last piece, so a descending file ends with CR LF
  } cases[] = {
      {"1 to 3", 1, 3, {"/a/11.html", "/a/12.html", "/a/21.html", "/a/22.html", "/a/31.html", "/a/32.html"}, ""},
      {"3 to 1", 3, 1, {"/a/31.html", "/a/32.html", "/a/21.html", "/a/22.html", "/a/11.html", "/a/12.html"}, "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The server log keeps the earlier case's requests, so only those after this count belong to
    // this case.
    size_t before = getPaths(remote).size();
    int32_t id = site.addItem(pagedItem(c.first, c.last));
    std::string out = site.begin(id);
    EXPECT_THAT(out, HasSubstr("setTimeout('reFresh()',1000);"));
    auto paths = getPaths(remote);
    EXPECT_EQ(std::vector<std::string>(paths.begin() + before, paths.end()),
              (std::vector<std::string>{"/list_1.html", "/list_2.html", "/list_3.html"}));
    std::string expected;
    // Links are joined by CR LF with no break after the last one: two links give "url1\r\nurl2",
    // and c.tail adds the extra ending of the descending case.
    for (size_t i = 0; i < c.stored.size(); ++i) expected += (i ? "\r\n" : "") + u(c.stored[i]);
    EXPECT_EQ(site.listFileBytes(id), expected + c.tail);
  }
}

// startid and lastid are both 1, and the pattern uses "*" rather than {$PageID}.
TEST_P(NewsRunTest, SinglePageThatFailsCheckHttpFetchesRemoteListUrlButResolvesAgainstBuiltUrl) {
  serveList(remote, "/list.html", {"art/1.html"});
  ItemSpec s;
  s.remoteListUrl = u("/list.html");
  s.paginalList = u("/missing/list_*.html");
  s.isPagination = 1;
  s.startid = s.lastid = 1;
  int32_t id = site.addItem(s);
  site.begin(id);
  // The page is fetched from /list.html, yet "art/1.html" resolves to /missing/art/1.html: the
  // base was the built /missing/list_1.html, where /list.html would have given /art/1.html.
  EXPECT_EQ(site.listFileBytes(id), u("/missing/art/1.html"));
}

// "a.htm" is dropped as too short, while /a/1.html, listed on both pages, is stored twice.
TEST_P(NewsRunTest, ShortLinksAreDroppedAndDuplicatesAcrossPagesKept) {
  serveList(remote, "/list_1.html", {"/a/1.html", "a.htm"});
  serveList(remote, "/list_2.html", {"/a/1.html"});
  int32_t id = site.addItem(pagedItem(1, 2));
  site.begin(id);
  EXPECT_EQ(site.listFileBytes(id), u("/a/1.html") + "\r\n" + u("/a/1.html"));
}

TEST_P(NewsRunTest, ListFileIsGb2312) {
  serveList(remote, "/list.html", {"/文章/1.html"});
  ItemSpec s;
  s.remoteListUrl = u("/list.html");
  int32_t id = site.addItem(s);
  site.begin(id);
  // The list file holds the GB2312 bytes of the address, not its UTF-8 bytes.
  EXPECT_EQ(site.listFileBytes(id), *text::encode(u("/文章/1.html"), "GB2312"));
}

TEST_P(NewsRunTest, ListStageStampsTheItemAndResetsTheCounter) {
  serveList(remote, "/list.html", {"/a/1.html"});
  ItemSpec s;
  s.remoteListUrl = u("/list.html");
  int32_t id = site.addItem(s);
  // An old stamp and a nonzero counter first, so both changes made by the list stage can be seen.
  site.collection->Execute("UPDATE QX_NewsItem SET lastime='2001-01-01 00:00:00'");
  site.host.session().Set("SucceedCount", Variant(int32_t{7}));
  // A fixed clock makes the stamp predictable; it is written as "YYYY-MM-DD hh:mm:ss".
  site.host.setClock(makeDate(2030, 1, 2, 3, 4, 5));
  site.begin(id);
  EXPECT_EQ(toLong(site.host.session().Get("SucceedCount")), 0);
  auto lastime = site.collection->Execute("SELECT lastime FROM QX_NewsItem WHERE ItemID=" + std::to_string(id))->Field(0);
  EXPECT_EQ(toText(lastime), "2030-01-02 03:04:05");
}

TEST_P(NewsRunTest, ListStageRefusals) {
  serveList(remote, "/list.html", {"/a/1.html"});
  remote.page("/empty.html", "text/html", "");
  ItemSpec open;
  open.remoteListUrl = u("/list.html");
  ItemSpec closed = open;
  closed.stopItem = 1;
  ItemSpec empty = open;
  empty.remoteListUrl = u("/empty.html");
  int32_t openId = site.addItem(open), closedId = site.addItem(closed), emptyId = site.addItem(empty);

  // Id 0 is refused before any item is read.
  EXPECT_THAT(site.begin(0), HasSubstr("错误的系统参数，请输入项目ID！"));
  EXPECT_THAT(site.begin(closedId), HasSubstr("此项目已经关闭，不能采集！"));
  std::string out = site.begin(emptyId);
  EXPECT_THAT(out, HasSubstr("获取远程信息出错！请确定你的远程列表URL输入无误。"));
  // An empty list body ends the run with an error, with no refresh script and no list file.
  EXPECT_THAT(out, Not(HasSubstr("reFresh")));
  EXPECT_FALSE(std::filesystem::exists(site.folder / ("admin/tmpNewslist" + std::to_string(emptyId) + ".dat")));
  // setConfig changes the one settings row every item reads, so the refusal of a gathering that is
  // switched off comes after the others.
  site.setConfig(1, 0);
  EXPECT_THAT(site.begin(openId), HasSubstr("采集功能已经关闭，如果要进行采集，请在采集基本设置中打采集功能。\\n如果还有此提示，请联系我们："));
}

TEST_P(NewsRunTest, ThreeLinkRunShowsItsPercentagesAndClosesOnPageFour) {
  serveList(remote, "/list.html", {"/a/1.html", "/a/2.html", "/a/3.html"});
  for (int i = 1; i <= 3; ++i) serveArticle(remote, "/a/" + std::to_string(i) + ".html", "标题" + std::to_string(i), "正文");
  ItemSpec s;
  s.remoteListUrl = u("/list.html");
  int32_t id = site.addItem(s);
  site.begin(id);
  // Three links give four pages: one capture per line, then a closing request.
  auto pages = site.captureAll(id);
  ASSERT_EQ(pages.size(), 4u);
  // Each capture counts its own line as it shows its result; the closing request stays at 3.
  const char* percents[] = {"33.33 %", "66.67 %", "100.00 %", "100.00 %"};
  const int current[] = {1, 2, 3, 3};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_THAT(pages[i], HasSubstr(percents[i]));
    EXPECT_THAT(pages[i], HasSubstr("正在采集第 <font color=\"red\"><b>" + std::to_string(current[i]) + "</b></font>"));
    EXPECT_THAT(pages[i], HasSubstr("总共需要采集 <font color=\"blue\"><b>3</b></font> 个页面"));
  }
  // The second capture's refresh script asks for the next line with page=2.
  EXPECT_THAT(pages[1], HasSubstr("&page=2&ItemID=" + std::to_string(id)));
  EXPECT_THAT(pages[1], HasSubstr("setTimeout('buildRefresh()',500);"));
  // The closing page refreshes to the summary at page=4, one past the last line.
  EXPECT_THAT(pages[3], HasSubstr("<meta http-equiv=\"refresh\" content=\"1;url='Admin_ArticleGather.asp?action=yes&ChannelID=1&page=4&D="));
  EXPECT_EQ(toLong(site.host.session().Get("SucceedCount")), 3);
  EXPECT_EQ(site.count("SELECT COUNT(*) FROM QX_Article"), 3);
}

TEST_P(NewsRunTest, SummaryShowsTheRunsCountOnceThenResetsIt) {
  serveList(remote, "/list.html", {"/a/1.html", "/a/2.html"});
  serveArticle(remote, "/a/1.html", "标题一", "正文");
  serveArticle(remote, "/a/2.html", "标题二", "正文");
  ItemSpec s;
  s.remoteListUrl = u("/list.html");
  int32_t id = site.addItem(s);
  site.begin(id);
  auto pages = site.captureAll(id);
  const std::string closing = "action=yes&ChannelID=1&page=3&D=";
  auto at = pages.back().find(closing);
  ASSERT_NE(at, std::string::npos);
  // The summary query runs from "action=yes" up to the quote that ends the refresh address.
  std::string query = pages.back().substr(at, pages.back().find('\'', at) - at);
  auto summary = [&] { return site.request(query, [](news::NewsCollection& nc) { nc.ShowCollection(); }); };
  EXPECT_THAT(summary(), HasSubstr("成功采集文章 <font color=\"red\">2</font> 个"));
  // The second summary shows 0: the count is reset once it has been shown.
  EXPECT_THAT(summary(), HasSubstr("成功采集文章 <font color=\"red\">0</font> 个"));
}

std::string manualPage(const std::string& name) {
  // Read in binary mode so that the page's line endings reach the comparison unchanged.
  std::ifstream in(std::string(TV_FIXTURES) + "/manual/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Whether the tag (from its "<" on) is one that sits inside a line of text.
bool inlineTag(const std::string& tag) {
  // The tag string stops before its ">"; a leading slash is skipped and only letters are read, so
  // "</SPAN" gives "span", and "<!--" gives an empty name that is no inline tag.
  size_t i = tag[1] == '/' ? 2 : 1;
  std::string name;
  while (i < tag.size() && std::isalpha(static_cast<unsigned char>(tag[i])))
    name += static_cast<char>(std::tolower(static_cast<unsigned char>(tag[i++])));
  // Any other name, such as p, br, div, li or pre, counts as a block and puts a space between the
  // words on either side.
  for (const char* n : {"a", "b", "i", "u", "s", "q", "em", "tt", "code", "span", "strong", "small", "big", "sub", "sup",
                        "font", "kbd", "var", "abbr", "cite", "dfn", "mark", "samp"})
    if (name == n) return true;
  return false;
}

// What a reader sees of some HTML, as the sequence of its words (letters and digits): tags and
// scripts are not read, and every break, space or tag between two words is no part of one.
std::vector<std::string> shownWords(const std::string& html) {
  // An inline tag is removed without a space, so "wo<b>rd</b>" reads as one word "word", while
  // "a<br>b" gives "a" and "b".
  std::string shown;
  for (size_t i = 0; i < html.size();) {
    // Only a bare lowercase "<script>" is matched, and the whole script counts as one break.
    if (html.compare(i, 8, "<script>") == 0) {
      const size_t end = html.find("</script>", i);
      // 9 is the length of "</script>"; an unclosed script runs to the end of the text.
      i = end == std::string::npos ? html.size() : end + 9;
      shown += ' ';
    } else if (html[i] == '<' && i + 1 < html.size() &&
               (std::isalpha(static_cast<unsigned char>(html[i + 1])) || html[i + 1] == '/' || html[i + 1] == '!')) {
      // A tag with no ">" runs to the end of the text.
      const size_t end = html.find('>', i);
      if (!inlineTag(html.substr(i, end - i))) shown += ' ';  // a block of its own
      i = end == std::string::npos ? html.size() : end + 1;
    } else if (html[i] == '&' && html.find(';', i) != std::string::npos && html.find(';', i) - i <= 8) {
      i = html.find(';', i) + 1;  // an entity or a character reference: no letter of a word here
      shown += ' ';
    } else {
      shown += html[i++];
    }
  }
  std::vector<std::string> words;
  std::string word;
  // The added space ends the last word, so it is pushed like the others.
  for (char c : shown + " ") {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  return words;
}

// The contents of the pre elements, in order.
std::vector<std::string> codeBlocks(const std::string& html) {
  std::vector<std::string> blocks;
  // Each search starts one past the last "<pre>", so every opening is found once.
  for (size_t at = html.find("<pre>"); at != std::string::npos; at = html.find("<pre>", at + 1)) {
    const size_t from = at + 5, end = html.find("</pre>", from);
    // An unclosed pre ends the scan, and the blocks found before it are kept.
    if (end == std::string::npos) break;
    std::string block = html.substr(from, end - from);
    if (block.starts_with("\n")) block.erase(0, 1);  // a browser drops the break after <pre>
    // A lone "<" or ">" of the page reads as the escaped one of a cleaned body.
    for (const auto& [escaped, plain] : {std::pair{"&lt;", "<"}, std::pair{"&gt;", ">"}, std::pair{"&amp;", "&"}})
      for (size_t k = block.find(escaped); k != std::string::npos; k = block.find(escaped, k + 1))
        block.replace(k, std::strlen(escaped), plain);
    // Only &lt;, &gt; and &amp; are undone, so both sides of the comparison read the same for
    // those.
    blocks.push_back(block);
  }
  return blocks;
}

// Pages of a real manual, wrapped across lines with inline links and code at line starts and
// with code blocks: every stored body reads word for word as the page does, and its code
// blocks keep their lines.
TEST_P(NewsRunTest, ManualPagesKeepTheirWordsApartAndTheirCodeBlocks) {
  // The body region ends at this marker, both in the page rules and in the region the test
  // compares against.
  const std::string bodyEnd = "<p align=\"center\"><small>";
  struct Page {
    const char* file;
    const char* title;
    const char* wrapped;  // words the page wraps across a line
  } pages[] = {{"autoinc.html", "SQLite Autoincrement", "the special column names ROWID"},
               {"nulls.html", "NULL Handling in SQLite", "The goal is to make SQLite handle"}};
  std::string list = "<html><body><ul id=\"list\">\n";
  for (const auto& p : pages) {
    remote.page(std::string("/manual/") + p.file, "text/html; charset=UTF-8", manualPage(p.file));
    list += std::string("<li><a href=\"/manual/") + p.file + "\">" + p.title + "</a></li>\n";
  }
  remote.page("/manual/index.html", "text/html; charset=UTF-8", list + "</ul></body></html>");
  ItemSpec s;
  s.remoteListUrl = u("/manual/index.html");
  // The title is taken from between the title tags, and the body from <body> up to bodyEnd.
  s.findInfoCode = infoCode({{0, "<title>"}, {1, "</title>"}, {2, "<body>"}, {3, bodyEnd}});
  const int32_t id = site.addItem(s);
  site.begin(id);
  site.captureAll(id);
  ASSERT_EQ(site.count("SELECT COUNT(*) FROM QX_Article"), 2);
  for (const auto& p : pages) {
    SCOPED_TRACE(p.file);
    const std::string source = manualPage(p.file);
    const size_t from = source.find("<body>") + 6;
    // The same region of the source as the page rules cut, so both sides hold the same words.
    const std::string region = source.substr(from, source.find(bodyEnd) - from);
    const std::string stored =
        toText(site.value(std::string("SELECT content FROM QX_Article WHERE title='") + p.title + "'"));
    const auto words = shownWords(stored);
    // More than 500 words keeps the comparison from passing on two empty bodies.
    EXPECT_GT(words.size(), 500u);
    EXPECT_EQ(words, shownWords(region));
    // The source wraps these words across a line, so finding them joined by single spaces shows
    // the break became one space.
    EXPECT_THAT(stored, HasSubstr(p.wrapped));
    const auto blocks = codeBlocks(stored);
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks, codeBlocks(region));
  }
}

TEST_P(NewsRunTest, DroppedLastPieceLeavesAnEmptyLineThatIsCountedButNotCaptured) {
  serveList(remote, "/list.html", {"/a/1.html", "b.htm"});
  serveArticle(remote, "/a/1.html", "标题", "正文");
  ItemSpec s;
  s.remoteListUrl = u("/list.html");
  int32_t id = site.addItem(s);
  site.begin(id);
  // "b.htm" is dropped as the last piece, which leaves the file ending in CR LF, with an empty
  // second line.
  EXPECT_EQ(site.listFileBytes(id), u("/a/1.html") + "\r\n");
  auto pages = site.captureAll(id);
  ASSERT_EQ(pages.size(), 3u);
  // The empty line is still counted among the 2, and the checks that follow show this request goes
  // on to the next without capturing the first line's link again.
  EXPECT_THAT(pages[1], HasSubstr("总共需要采集 <font color=\"blue\"><b>2</b></font> 个页面"));
  EXPECT_THAT(pages[1], Not(HasSubstr("txt1")));
  EXPECT_THAT(pages[1], HasSubstr("buildRefresh"));
}

TEST_P(NewsRunTest, CaptureRequestWithABadPageValueSaysSo) {
  serveList(remote, "/list.html", {"/a/1.html", "/a/2.html"});
  ItemSpec s;
  s.remoteListUrl = u("/list.html");
  int32_t id = site.addItem(s);
  site.begin(id);
  // A value that is no number, one that is not whole, a negative one, and one above 2147483647,
  // the largest 32-bit value.
  for (const char* bad : {"x", "1.5", "-1", "99999999999"}) {
    SCOPED_TRACE(bad);
    std::string out = site.request("action=savenew&ChannelID=1&ItemID=" + std::to_string(id) + "&page=" + bad,
                                   [](news::NewsCollection& nc) { nc.CollectNextPage(); });
    EXPECT_THAT(out, HasSubstr("采集页码参数错误！"));
    EXPECT_THAT(out, Not(HasSubstr("Refresh")));
    EXPECT_THAT(out, HasSubstr("<a href=\"?ChannelID=1\">返回采集项目列表</a>"));
  }
}

TEST_P(NewsRunTest, StartTimeThatIsNoNumberNeverReachesTheScripts) {
  serveList(remote, "/list.html", {"/a/1.html", "/a/2.html"});
  ItemSpec s;
  s.remoteListUrl = u("/list.html");
  int32_t id = site.addItem(s);
  site.begin(id);
  // D carries the run's start time; here it holds a quote and a script call instead of a number.
  std::string out = site.request("action=savenew&ChannelID=1&ItemID=" + std::to_string(id) + "&page=5&D=1';alert(1);'",
                                 [](news::NewsCollection& nc) { nc.CollectNextPage(); });
  EXPECT_THAT(out, Not(HasSubstr("alert(1)")));
}

TEST_P(NewsRunTest, MissingListFileEndsTheRunWithALinkBackToTheList) {
  // Item 77 never had a list stage, so there is no list file to read.
  std::string out = site.request("action=savenew&ChannelID=1&ItemID=77", [](news::NewsCollection& nc) { nc.CollectNextPage(); });
  EXPECT_THAT(out, HasSubstr("获取软件列表错误！"));
  EXPECT_THAT(out, Not(HasSubstr("Refresh")));
  EXPECT_THAT(out, HasSubstr("<a href=\"?ChannelID=1\">返回采集项目列表</a>"));
}

// A browser's runs leave their records: one that ran to its end, one its stop button ended
// after the first line, one whose list page was missing.
TEST_P(NewsRunTest, EveryRunLeavesItsRecord) {
  serveList(remote, "/list.html", {"/a/1.html", "/a/2.html", "/a/3.html"});
  for (int i = 1; i <= 3; ++i) serveArticle(remote, "/a/" + std::to_string(i) + ".html", "记录" + std::to_string(i), "正文");
  // The session's admin name becomes each run's startedBy.
  site.host.session().Set("AdminName", Variant(std::string("编辑甲")));
  ItemSpec s;
  s.remoteListUrl = u("/list.html");
  const int32_t id = site.addItem(s);
  site.begin(id);
  site.captureAll(id);
  site.setConfig(0, 2);  // add the articles again, so the second run stores too
  site.begin(id);
  // One capture with no page value, then the summary at page=1, which ends that run as "stopped"
  // after one line.
  site.request("action=savenew&ChannelID=1&ItemID=" + std::to_string(id), [](news::NewsCollection& nc) { nc.CollectNextPage(); });
  site.request("action=yes&ChannelID=1&page=1", [](news::NewsCollection& nc) { nc.ShowCollection(); });
  ItemSpec missing;
  missing.remoteListUrl = u("/nothing.html");
  const int32_t bad = site.addItem(missing);
  site.begin(bad);

  // Newest first, so the missing list page's run is runs[0] and the finished run is last.
  auto runs = collect::recentRuns(*site.collection, "news", 0, 10);
  ASSERT_EQ(runs.size(), 3u);
  struct Expect {
    const char* name;
    int32_t item;
    const char* outcome;
    int32_t lines, handled, stored;
  } expected[] = {{"list page missing", bad, "failed", 0, 0, 0}, {"stopped", id, "stopped", 3, 1, 1},
                  {"finished", id, "finished", 3, 3, 3}};
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(runs[i].itemId, expected[i].item);
    EXPECT_EQ(runs[i].outcome, expected[i].outcome);
    EXPECT_EQ(runs[i].lines, expected[i].lines);
    EXPECT_EQ(runs[i].handled, expected[i].handled);
    EXPECT_EQ(runs[i].stored, expected[i].stored);
    EXPECT_EQ(runs[i].startedBy, "编辑甲");
    EXPECT_EQ(runs[i].via, "browser");
    // 19 characters is the length of "YYYY-MM-DD hh:mm:ss".
    EXPECT_EQ(runs[i].startTime.size(), 19u);
    EXPECT_EQ(runs[i].endTime.size(), 19u);
  }
  EXPECT_EQ(runs[0].messages, std::vector<std::string>{"获取远程信息出错！请确定你的远程列表URL输入无误。"});
  // runById finds the same record that recentRuns listed, with the same outcome.
  ASSERT_TRUE(collect::runById(*site.collection, runs[1].runId));
  EXPECT_EQ(collect::runById(*site.collection, runs[1].runId)->outcome, "stopped");
}

INSTANTIATE_TEST_SUITE_P(Engines, NewsRunTest, bothEngines(), engineName);

}  // namespace
}  // namespace tv::test
