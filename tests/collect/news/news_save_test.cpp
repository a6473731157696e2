// SaveNewsData: cutting, class resolution, paging, images, the duplicate rule, test mode and
// the all-or-nothing write of the row with its class counters.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "collect/news/news_site.h"
#include "platform/text/strings.h"

namespace tv::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Fixture of the SaveNewsData cases; it inherits the throw-away site, so every case runs once per
// database engine and reads its results back from the site database.
class NewsSaveTest : public NewsSiteTest {
 protected:

  // One capture request of the item for url.
  std::string capture(int32_t itemId, const std::string& url) {
    // Plays one savenew request for the item; the fresh NewsCollection gets the url as a Variant,
    // and the page's whole output comes back for matching.
    return site.request("action=savenew&ChannelID=1&ItemID=" + std::to_string(itemId),
                        [&](news::NewsCollection& nc) { nc.SaveNewsData(Variant(url)); });
  }
  int64_t articles() { return site.count("SELECT COUNT(*) FROM QX_Article"); }
  int64_t showCount(int classId) {
    // Reads the first field of the class's row; the cases use it to check that a stored article
    // raised exactly that class's counter.
    return site.count("SELECT ShowCount FROM QX_Classify WHERE ClassID=" + std::to_string(classId));
  }
  int32_t succeeded() { return collect_count(); }
  // The session's SucceedCount carries over from one request to the next: the duplicate cases
  // expect 2 after two successful captures of the same item.
  int32_t collect_count() { return toLong(site.host.session().Get("SucceedCount")); }
};

// The default ItemSpec fixes class 4 and sets no author or source markers, so the stored row
// should show class 4 with the fallbacks 佚名 and 不详.
TEST_P(NewsSaveTest, StoresTheRowAndRaisesTheClassCounters) {
  serveArticle(remote, "/a/1.html", "世界新闻", "<p>正文内容</p>");
  int32_t id = site.addItem(ItemSpec{});
  std::string out = capture(id, remote.url("/a/1.html"));
  EXPECT_THAT(out, HasSubstr("txt1.innerHTML='采集成功';txt2.innerHTML='恭喜您！采集成功';"));
  ASSERT_EQ(articles(), 1);
  auto rs = site.site->Execute("SELECT ChannelID,ClassID,title,content,Author,ComeFrom,username,isAccept,Related FROM QX_Article");
  EXPECT_EQ(toLong(rs->Field("ClassID")), 4);
  EXPECT_EQ(toText(rs->Field("title")), "世界新闻");
  EXPECT_EQ(toText(rs->Field("content")), "<p>正文内容</p>");
  EXPECT_EQ(toText(rs->Field("Author")), "佚名");
  EXPECT_EQ(toText(rs->Field("ComeFrom")), "不详");
  // The name comes from AdminName, which the fixture's request sets to "tester".
  EXPECT_EQ(toText(rs->Field("username")), "tester");
  // Related holds the title twice, joined by a bar.
  EXPECT_EQ(toText(rs->Field("Related")), "世界新闻|世界新闻");
  EXPECT_EQ(showCount(4), 1);
  EXPECT_EQ(succeeded(), 1);
}

// hostileItem turns off every RemoveCode filter, so anything that strips script here happens on
// the saving path itself.
TEST_P(NewsSaveTest, ScriptOfTheRemotePageIsNeitherShownNorStored) {
  serveHostileArticle(remote, "/a/hostile.html");
  std::string out = capture(site.addItem(hostileItem()), remote.url("/a/hostile.html"));
  EXPECT_THAT(out, HasSubstr("采集成功"));
  EXPECT_FALSE(runsHostileScript(out)) << out;
  ASSERT_EQ(articles(), 1);
  auto rs = site.site->Execute("SELECT title,content,Author,ComeFrom FROM QX_Article");
  // Of the body, the svg element and its text are gone, the event attributes and the javascript
  // href are dropped, and the remaining attribute values come back quoted.
  EXPECT_EQ(toText(rs->Field("content")), "<p>正文<img src=\"x\"></p><details open=\"\">d</details><a>link</a>");
  EXPECT_EQ(toText(rs->Field("title")), "标题");
  // The author cut held nothing but a scripted img tag; once that is stripped the cut is empty, so
  // the 佚名 fallback applies.
  EXPECT_EQ(toText(rs->Field("Author")), "佚名");  // nothing was left of it
  // The text before the svg tag is kept, and the tag is dropped.
  EXPECT_EQ(toText(rs->Field("ComeFrom")), "来源");
}

TEST_P(NewsSaveTest, Gb2312PageIsDecodedWithTheItemsEncoding) {
  // The bytes are GB2312 while the page's meta tag claims utf-8 and the content type names no
  // charset, so a correct title shows the item's Encoding was used for decoding.
  remote.page("/gb.html", "text/html", *text::encode(articlePage("简体标题", "<p>简体正文</p>"), "GB2312"));
  capture(site.addItem(ItemSpec{}), remote.url("/gb.html"));
  EXPECT_EQ(toText(site.value("SELECT title FROM QX_Article")), "简体标题");
  EXPECT_EQ(toText(site.value("SELECT content FROM QX_Article")), "<p>简体正文</p>");
}

// repeatDeal 0 skips a duplicate, 1 updates it and 2 or more adds another row; the test-mode
// cases, built with stopGather 9, store nothing yet still report success.
TEST_P(NewsSaveTest, DuplicateRuleWithAndWithoutTestMode) {
  serveArticle(remote, "/a/1.html", "同一篇文章", "<p>内容</p>");
  struct Case {
    const char* name;
    int repeatDeal;
    bool testMode;
    int64_t rowsAfterSecond;
    int64_t countAfterSecond;
    const char* secondStatus;
  } cases[] = {
      {"skip", 0, false, 1, 1, "采集失败"},   {"update", 1, false, 1, 1, "采集成功"},
      {"add", 2, false, 2, 2, "采集成功"},    {"add beyond 2", 5, false, 2, 2, "采集成功"},
      {"skip, test", 0, true, 0, 0, "采集成功"}, {"update, test", 1, true, 0, 0, "采集成功"},
      {"add, test", 2, true, 0, 0, "采集成功"},
  };
  for (const auto& c : cases) {
    // Each case starts from no rows, zero class counters and a zero SucceedCount, so its expected
    // counts hold on their own.
    SCOPED_TRACE(c.name);
    site.site->Execute("DELETE FROM QX_Article");
    site.site->Execute("UPDATE QX_Classify SET ShowCount=0");
    site.host.session().Set("SucceedCount", Variant(int32_t{0}));
    // setConfig also empties the application cache, so the new rule is read on the next request.
    site.setConfig(c.testMode ? 9 : 0, c.repeatDeal);
    int32_t id = site.addItem(ItemSpec{});
    capture(id, remote.url("/a/1.html"));
    // Marks the stored row so the update case can prove it was rewritten; test mode has no row to
    // mark.
    if (!c.testMode) site.site->Execute("UPDATE QX_Article SET content='old'");
    std::string second = capture(id, remote.url("/a/1.html"));
    EXPECT_THAT(second, HasSubstr(std::string("txt1.innerHTML='") + c.secondStatus + "'"));
    EXPECT_EQ(articles(), c.rowsAfterSecond);
    EXPECT_EQ(showCount(4), c.countAfterSecond);
    if (c.repeatDeal == 0 && !c.testMode) {
      EXPECT_THAT(second, HasSubstr("目标文章已存在，不予采集"));
    }
    if (c.repeatDeal == 1 && !c.testMode) {
      EXPECT_EQ(site.count("SELECT COUNT(*) FROM QX_Article WHERE content='old'"), 0);
    }
    // In test mode both captures count as successes, giving 2; a skipped second capture leaves 1.
    EXPECT_EQ(succeeded(), c.secondStatus == std::string("采集成功") ? 2 : 1);
  }
}

// The stored title holds no single quote, and the second capture still matches it, so the
// duplicate lookup compares the title in the same form it was stored in.
TEST_P(NewsSaveTest, TitleWithAnApostropheIsFoundAgain) {
  serveArticle(remote, "/a/1.html", "Tom's 新闻", "<p>内容</p>");
  int32_t id = site.addItem(ItemSpec{});
  capture(id, remote.url("/a/1.html"));
  std::string second = capture(id, remote.url("/a/1.html"));
  EXPECT_THAT(second, HasSubstr("目标文章已存在，不予采集"));
  EXPECT_EQ(articles(), 1);
  EXPECT_EQ(site.value("SELECT title FROM QX_Article").asString().find('\''), std::string::npos);
}

// expectClass 0 means the class error and no row; the other cases check a class id in the demo
// tree that the site database is seeded with.
TEST_P(NewsSaveTest, AutomaticClassFromCutNames) {
  const std::string long23(23, 'x');
  struct Case {
    const char* name;
    std::string parent, child;
    int expectClass;  // 0: the class error
  } cases[] = {
      {"parent with children and child", "国内新闻", "时政要闻", 2},
      {"leaf parent, any child", "国际新闻", "不存在", 4},
      {"parent with children, no child", "国内新闻", "", 0},
      {"23-character parent counts as none", long23, "社会万象", 3},
      {"link class", "合作网站", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    site.site->Execute("DELETE FROM QX_Article");
    site.site->Execute("UPDATE QX_Classify SET ShowCount=0");
    // The class id and the parent's byte length go into the path, e.g. 国际新闻 (12 UTF-8 bytes) with
    // class 4 gives "/auto/412.html".
    std::string path = "/auto/" + std::to_string(c.expectClass) + std::to_string(c.parent.size()) + ".html";
    serveArticle(remote, path, std::string("标题") + c.name, "<p>内容</p>",
                 "<b class=\"p\">" + c.parent + "</b><b class=\"c\">" + c.child + "</b>");
    ItemSpec s;
    s.autoClass = 1;
    s.classId = 0;
    // Positions 4 and 5 cut the parent class name and 6 and 7 the child name, next to the title
    // and content markers.
    s.findInfoCode = infoCode({{0, "<h1>"}, {1, "</h1>"}, {2, "<div id=\"body\">"}, {3, "</div>"},
                               {4, "<b class=\"p\">"}, {5, "</b>"}, {6, "<b class=\"c\">"}, {7, "</b>"}});
    int32_t id = site.addItem(s);
    std::string out = capture(id, remote.url(path));
    if (c.expectClass == 0) {
      EXPECT_THAT(out, HasSubstr("自动获取分类错误！"));
      EXPECT_EQ(articles(), 0);
    } else {
      EXPECT_EQ(toLong(site.value("SELECT ClassID FROM QX_Article")), c.expectClass);
      EXPECT_EQ(showCount(c.expectClass), 1);
      if (c.expectClass == 2) {
        // A child's article raises its parent's counter as well.
        EXPECT_EQ(showCount(1), 1) << "the parent class counts too";
      }
    }
  }
}

// RetuneClass maps the cut name "World" onto 国际新闻 before the lookup; with no parent markers set,
// only the child name is cut.
TEST_P(NewsSaveTest, ClassReplacementListMapsCutNames) {
  serveArticle(remote, "/a/1.html", "标题", "<p>内容</p>", "<b class=\"c\">World</b>");
  ItemSpec s;
  s.autoClass = 1;
  s.classId = 0;
  s.retuneClass = "World|国际新闻";
  s.findInfoCode = infoCode({{0, "<h1>"}, {1, "</h1>"}, {2, "<div id=\"body\">"}, {3, "</div>"},
                             {6, "<b class=\"c\">"}, {7, "</b>"}});
  int32_t id = site.addItem(s);
  std::string out = capture(id, remote.url("/a/1.html"));
  EXPECT_THAT(out, HasSubstr("文章类别：</b></font> / 国际新闻"));
  EXPECT_EQ(toLong(site.value("SELECT ClassID FROM QX_Article")), 4);
}

// None of these ids is accepted as a fixed class of channel 1; each is refused with the same
// message, and no row is stored.
TEST_P(NewsSaveTest, FixedClassMustBeALeafOfTheChannel) {
  serveArticle(remote, "/a/1.html", "标题", "<p>内容</p>");
  for (int classId : {0, 1, 5, 7}) {
    SCOPED_TRACE(classId);
    ItemSpec s;
    s.classId = classId;
    std::string out = capture(site.addItem(s), remote.url("/a/1.html"));
    EXPECT_THAT(out, HasSubstr("<li>分类ID错误！可能这个分类是外部连接。</li>"));
  }
  EXPECT_EQ(articles(), 0);
}

// Positions 8 and 9 cut the author and 10 and 11 the source; a start marker of "0" makes the end
// marker a fixed value, as in 李四.
TEST_P(NewsSaveTest, AuthorAndSourceFallBacks) {
  serveArticle(remote, "/a/1.html", "标题", "<p>内容</p>", "<i>张三</i><u></u>");
  struct Case {
    const char* name;
    std::map<int, std::string> markers;
    const char* author;
    const char* source;
  } cases[] = {
      {"fixed in the end marker", {{8, "0"}, {9, "李四"}, {10, "0"}, {11, "新华社"}}, "李四", "新华社"},
      {"neither set", {}, "佚名", "不详"},
      {"cut", {{8, "<i>"}, {9, "</i>"}}, "张三", "不详"},
      {"cut empty", {{8, "<u>"}, {9, "</u>"}, {10, "<u>"}, {11, "</u>"}}, "佚名", "不详"},
      {"tag in the marker", {{8, "<h1>{@NewsTitle}</h1><div id=\"body\"><p>"}, {9, "</p>"}}, "内容", "不详"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    site.site->Execute("DELETE FROM QX_Article");
    std::map<int, std::string> m = c.markers;
    // The title and content markers are forced onto every case, so only the author and source
    // markers differ.
    m[0] = "<h1>";
    m[1] = "</h1>";
    m[2] = "<div id=\"body\">";
    m[3] = "</div>";
    ItemSpec s;
    s.findInfoCode = infoCode(m);
    capture(site.addItem(s), remote.url("/a/1.html"));
    auto rs = site.site->Execute("SELECT Author,ComeFrom FROM QX_Article");
    ASSERT_FALSE(rs->Eof());
    EXPECT_EQ(toText(rs->Field("Author")), c.author);
    EXPECT_EQ(toText(rs->Field("ComeFrom")), c.source);
  }
}

// A date in a form real sites print is stored as that day; one that cannot be read is
// stored as the present time, and the line's report says so.
TEST_P(NewsSaveTest, DatesOfRealSitesAndTheUnreadableOne) {
  // Positions 12 and 13 cut the printed date; a year of 0 means the stored time is not checked,
  // only the report's note.
  struct Case {
    const char* name;
    const char* printed;
    int year, month, day;  // 0: not read
    const char* note;      // in the report; "" for none
  } cases[] = {
      {"English month name", "Oct. 7, 2026", 2026, 10, 7, ""},
      {"Day first", "<b>7 October 2026</b>", 2026, 10, 7, ""},
      {"Chinese with a time", "2026年10月7日 08:30", 2026, 10, 7, ""},
      {"unreadable", "last Tuesday", 0, 0, 0, "无法识别的日期“last Tuesday”，已按当前时间保存"},
      {"nothing between the markers", " ", 0, 0, 0, "页面上未找到日期，已按当前时间保存"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    site.site->Execute("DELETE FROM QX_Article");
    // A counter gives each case its own page, so no earlier page is answered again.
    const std::string path = "/dated/" + std::to_string(++n) + ".html";
    serveArticle(remote, path, std::string("标题") + c.name, "<p>内容</p>",
                 std::string("<span class=\"date\">") + c.printed + "</span>");
    ItemSpec s;
    s.findInfoCode = infoCode({{0, "<h1>"}, {1, "</h1>"}, {2, "<div id=\"body\">"}, {3, "</div>"},
                               {12, "<span class=\"date\">"}, {13, "</span>"}});
    const std::string out = capture(site.addItem(s), remote.url(path));
    ASSERT_EQ(articles(), 1);
    if (c.year != 0) {
      const DateParts stored = dateParts(toDate(site.value("SELECT WriteTime FROM QX_Article")));
      // Only the day is compared; a printed time such as 08:30 is not checked.
      EXPECT_EQ(std::vector<int>({stored.year, stored.month, stored.day}), std::vector<int>({c.year, c.month, c.day}));
      EXPECT_THAT(out, Not(HasSubstr("已按当前时间保存")));
    } else {
      // The note follows the red font of the publishing-time line in the report.
      EXPECT_THAT(out, HasSubstr(std::string("<b>发布时间：</b></font><font color=\"red\">") + c.note));
    }
  }
}

TEST_P(NewsSaveTest, PagedArticleIsJoinedAndItsOwnAddressNotFetchedAgain) {
  // Every page prints the same pager, listing all four pages; the link to page 1 is in upper case
  // as "/p/1.HTML".
  auto pager = [&](int) {
    return std::string("<div class=\"pages\"><a href=\"/p/1.HTML\">1</a><a href=\"/p/2.html\">2</a>"
                       "<a href=\"/p/3.html\">3</a><a href=\"/p/4.html\">4</a></div>");
  };
  // The empty first entry lines the indexes up with the page numbers 1 to 4.
  const char* bodies[] = {"", "第一页", "第二页", "第三页", "第四页"};
  for (int k = 1; k <= 4; ++k)
    serveArticle(remote, "/p/" + std::to_string(k) + ".html", "分页文章", bodies[k] + pager(k), "<!--end-->");
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    site.site->Execute("DELETE FROM QX_Article");
    ItemSpec s;
    s.isNextPage = mode;
    s.findInfoCode = infoCode({{0, "<h1>"}, {1, "</h1>"}, {2, "<div id=\"body\">"}, {3, "</div><!--end-->"},
                               {14, "<div class=\"pages\">"}, {15, "</div>"}, {16, "<a href=\""}, {17, "\">"}});
    // Only requests made after this point belong to this mode's capture.
    size_t before = remote.requests().size();
    capture(site.addItem(s), remote.url("/p/1.html"));
    EXPECT_EQ(toText(site.value("SELECT content FROM QX_Article")),
              "第一页[page_break]第二页[page_break]第三页[page_break]第四页");
    int firstPage = 0;
    auto requests = remote.requests();
    for (size_t i = before; i < requests.size(); ++i)
      if (text::EqualsNoCase(requests[i].path, "/p/1.html")) ++firstPage;
    EXPECT_EQ(firstPage, 1);
  }
}

// With IsDown 1, the served picture is copied below article/UploadPic and the content points
// there, while the unserved one keeps its absolute remote address.
TEST_P(NewsSaveTest, ImagesAreCopiedAndAFailingOneStaysRemote) {
  remote.page("/img/a.jpg", "image/jpeg", std::string(300, 'J'));
  const std::string body = "<p><img src=\"/img/a.jpg\"><img src=\"/img/gone.jpg\"></p>";
  serveArticle(remote, "/a/1.html", "图片文章", body);
  ItemSpec s;
  s.isDown = 1;
  capture(site.addItem(s), remote.url("/a/1.html"));
  auto rs = site.site->Execute("SELECT content,BriefTopic,ImageUrl,UploadImage FROM QX_Article");
  ASSERT_FALSE(rs->Eof());
  std::string content = toText(rs->Field("content"));
  EXPECT_THAT(content, HasSubstr("src=\"/article/UploadPic/"));
  EXPECT_THAT(content, HasSubstr("src=\"" + remote.url("/img/gone.jpg") + "\""));
  // BriefTopic 1 marks an article that has a picture.
  EXPECT_EQ(toLong(rs->Field("BriefTopic")), 1);
  std::string first = toText(rs->Field("ImageUrl"));
  ASSERT_THAT(first, HasSubstr("UploadPic/"));
  // ImageUrl is relative to the article folder of the site.
  EXPECT_TRUE(std::filesystem::exists(site.folder / ("article/" + first)));
}

TEST_P(NewsSaveTest, RelativeJpegPictureIsMadeAbsoluteAndCopied) {
  // The relative src "images/p.jpeg" resolves against the article's /a/ folder to this address.
  remote.page("/a/images/p.jpeg", "image/jpeg", std::string(300, 'J'));
  serveArticle(remote, "/a/1.html", "JPEG图片", "<p><img src=\"images/p.jpeg\"></p>");
  // The default allowed types set by the fixture leave out jpeg, so this list is needed for the
  // copy to happen.
  site.setConfig(0, 0, 0, "gif|jpg|jpeg|png|bmp");  // the picture types of a new site
  ItemSpec s;
  s.isDown = 1;
  capture(site.addItem(s), remote.url("/a/1.html"));
  const std::string content = toText(site.value("SELECT content FROM QX_Article"));
  const size_t at = content.find("/article/UploadPic/");
  ASSERT_NE(at, std::string::npos) << content;
  // Takes the local path up to its closing quote; its leading slash is dropped below to join it
  // with the site folder.
  const std::string local = content.substr(at, content.find('"', at) - at);
  EXPECT_TRUE(local.ends_with(".jpeg")) << local;
  EXPECT_EQ(std::filesystem::file_size(site.folder / local.substr(1)), 300u);
}

// With IsDown 0, BriefTopic still follows whether the content holds an img, and the picture stays
// at its absolute remote address.
TEST_P(NewsSaveTest, PictureMarkWithoutCopying) {
  serveArticle(remote, "/a/1.html", "有图", "<p><img src=\"/img/a.jpg\"></p>");
  serveArticle(remote, "/a/2.html", "无图", "<p>text</p>");
  int32_t id = site.addItem(ItemSpec{});
  capture(id, remote.url("/a/1.html"));
  capture(id, remote.url("/a/2.html"));
  EXPECT_EQ(toLong(site.value("SELECT BriefTopic FROM QX_Article WHERE title='有图'")), 1);
  EXPECT_EQ(toLong(site.value("SELECT BriefTopic FROM QX_Article WHERE title='无图'")), 0);
  EXPECT_THAT(toText(site.value("SELECT content FROM QX_Article WHERE title='有图'")),
              HasSubstr(remote.url("/img/a.jpg")));
}

TEST_P(NewsSaveTest, FailedWriteLeavesNeitherRowNorCounterAndTheRunGoesOn) {
  // Each engine gets a trigger that refuses just the article titled 坏文章, so the other article of
  // the run can still be stored.
  if (GetParam() == db::Engine::SQLite) {
    site.site->Execute(
        "CREATE TRIGGER refuse BEFORE INSERT ON QX_Article WHEN NEW.title='坏文章' BEGIN SELECT RAISE(ABORT,'refused'); END");
  } else {
    // PostgreSQL triggers call a function; the quotes inside its single-quoted body are doubled.
    site.site->Execute(
        "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
        "'BEGIN IF NEW.title=''坏文章'' THEN RAISE EXCEPTION ''refused''; END IF; RETURN NEW; END'");
    site.site->Execute("CREATE TRIGGER refuse BEFORE INSERT ON QX_Article FOR EACH ROW EXECUTE FUNCTION refuse()");
  }
  serveList(remote, "/list.html", {"/a/1.html", "/a/2.html"});
  serveArticle(remote, "/a/1.html", "坏文章", "<p>内容</p>");
  serveArticle(remote, "/a/2.html", "好文章", "<p>内容</p>");
  ItemSpec s;
  s.remoteListUrl = remote.url("/list.html");
  int32_t id = site.addItem(s);
  // The list stage is played first; captureAll then follows each page's refresh script.
  site.begin(id);
  auto pages = site.captureAll(id);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_THAT(pages[0], HasSubstr("错误提示信息!"));
  EXPECT_THAT(pages[0], HasSubstr("txt1.innerHTML='采集失败'"));
  // The failing page still carries the refresh, so the run moves on to the next article.
  EXPECT_THAT(pages[0], HasSubstr("buildRefresh"));
  EXPECT_THAT(pages[1], HasSubstr("txt1.innerHTML='采集成功'"));
  EXPECT_EQ(articles(), 1);
  // The counter rise for the refused row was undone together with the row.
  EXPECT_EQ(showCount(4), 1) << "the refused article's counter was rolled back";
  EXPECT_EQ(succeeded(), 1);
}

// Every fault of an article fails its line with its own message: no row, no copied image
// left behind, the counters as the rows, and the run's record says failed. A skipped
// duplicate keeps no image either.
TEST_P(NewsSaveTest, EveryFaultFailsTheLineAndLeavesNoImage) {
  remote.page("/img/a.jpg", "image/jpeg", std::string(300, 'J'));
  serveArticle(remote, "/a/pic.html", "图片文章", "<p><img src=\"/img/a.jpg\"></p>");
  // Switches a trigger that refuses every insert into QX_Article on or off, each engine in its own
  // syntax.
  auto refuseInserts = [this](bool on) {
    if (GetParam() == db::Engine::SQLite) {
      site.site->Execute(on ? "CREATE TRIGGER refuse BEFORE INSERT ON QX_Article BEGIN SELECT RAISE(ABORT,'refused'); END"
                            : "DROP TRIGGER refuse");
    } else if (on) {
      site.site->Execute("CREATE OR REPLACE FUNCTION refuse() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused'; END $$ "
                         "LANGUAGE plpgsql");
      site.site->Execute("CREATE TRIGGER refuse BEFORE INSERT ON QX_Article FOR EACH ROW EXECUTE FUNCTION refuse()");
    } else {
      site.site->Execute("DROP TRIGGER refuse ON QX_Article");
    }
  };
  // Renaming the table away makes the duplicate check's query fail.
  auto hideTable = [this](bool on) {
    site.site->Execute(on ? "ALTER TABLE QX_Article RENAME TO QX_ArticleAway" : "ALTER TABLE QX_ArticleAway RENAME TO QX_Article");
  };
  struct Case {
    const char* name;
    std::string page;
    std::function<void(bool)> fault;
    const char* outcome;  // of the run's record
    int64_t failed;
    const char* message;
  } cases[] = {
      {"page refused", "/a/missing.html", nullptr, "failed", 1, "获取远程信息出错！"},
      {"duplicate check failing", "/a/pic.html", hideTable, "failed", 1, "保存文章出错！"},
      {"row insert failing", "/a/pic.html", refuseInserts, "failed", 1, "refused"},
      {"a skipped duplicate", "/a/pic.html", [this](bool on) {
         // Puts a row with the same title in place, so the default RepeatDeal 0 skips the article
         // as a duplicate.
         if (on) site.site->Execute("INSERT INTO QX_Article (ChannelID,ClassID,title) VALUES (1,4,'图片文章')");
       }, "finished", 0, ""},
  };
  // The error_code overloads make a missing folder count as 0 files instead of throwing.
  auto filesUnder = [this](const std::string& rel) {
    int n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(site.folder / rel, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      if (it->is_regular_file()) ++n;
    return n;
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    site.site->Execute("DELETE FROM QX_Article");
    const std::string list = "/faults" + std::to_string(++n) + ".html";
    serveList(remote, list, {c.page});
    ItemSpec s;
    s.isDown = 1;
    s.remoteListUrl = remote.url(list);
    const int32_t id = site.addItem(s);
    site.begin(id);
    // The skipped-duplicate case inserts its row only after this count, so it adds 1 ahead of
    // time.
    const int64_t before = articles() + (c.failed ? 0 : 1);  // a skipped duplicate finds its row there
    if (c.fault) c.fault(true);
    const auto pages = site.captureAll(id);
    if (c.fault) c.fault(false);
    ASSERT_EQ(pages.size(), 2u) << "the run goes on to its end";
    EXPECT_EQ(articles(), c.failed ? 0 : before);
    EXPECT_EQ(showCount(4), 0);
    EXPECT_EQ(succeeded(), 0);
    // The picture is served and IsDown is 1, yet no copied file may be left by any case.
    EXPECT_EQ(filesUnder("article/UploadPic"), 0);
    // The run's record lives in the collection database; Stored stays 0 in every case, and an
    // empty message always matches.
    auto rs = site.collection->Execute("SELECT Outcome,Failed,Stored,Messages FROM QX_CollectRun WHERE ItemID=" +
                                       std::to_string(id) + " AND Kind='news'");
    ASSERT_FALSE(rs->Eof());
    EXPECT_EQ(toTextOrEmpty(rs->Field(0)), c.outcome);
    EXPECT_EQ(toLong(rs->Field(1)), c.failed);
    EXPECT_EQ(toLong(rs->Field(2)), 0);
    EXPECT_THAT(toTextOrEmpty(rs->Field(3)), HasSubstr(c.message));
  }
}

// Each of these inputs ends with a report or with nothing printed at all, and no row is stored.
TEST_P(NewsSaveTest, ReportsWithoutSaving) {
  serveArticle(remote, "/a/1.html", "标题", "<p>内容</p>");
  remote.page("/blank.html", "text/html", "");
  int32_t id = site.addItem(ItemSpec{});
  ItemSpec noTitle;
  noTitle.findInfoCode = infoCode({{0, "<h2>"}, {1, "</h2>"}, {2, "<div id=\"body\">"}, {3, "</div>"}});
  ItemSpec noContent;
  noContent.findInfoCode = infoCode({{0, "<h1>"}, {1, "</h1>"}, {2, "<pre>"}, {3, "</pre>"}});
  struct Case {
    const char* name;
    int32_t item;
    std::string url;
    std::string expect;  // "" = no output at all
  } cases[] = {
      {"empty page", id, remote.url("/blank.html"), "获取远程信息出错！请确定你的远程连接代码输入无误。"},
      {"short url", id, "http://a", ""},
      {"no title", site.addItem(noTitle), remote.url("/a/1.html"), "获取标题代码出错！请确定你的代码输入正确。"},
      {"no content", site.addItem(noContent), remote.url("/a/1.html"), "获取文章内容代码出错！请确定你的代码输入正确。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = capture(c.item, c.url);
    if (c.expect.empty())
      EXPECT_EQ(out, "");
    else
      EXPECT_THAT(out, HasSubstr(c.expect));
  }
  // stopGather 1 switches collecting off, and the capture only reports that.
  site.setConfig(1, 0);
  EXPECT_THAT(capture(id, remote.url("/a/1.html")), HasSubstr("采集功能已经关闭，如果要进行采集，请在采集基本设置中打采集功能"));
  EXPECT_EQ(articles(), 0);
}

// Every case runs once for SQLite and once for PostgreSQL, with the engine's name as the suffix;
// PostgreSQL cases skip when no server is installed.
INSTANTIATE_TEST_SUITE_P(Engines, NewsSaveTest, bothEngines(), engineName);

}  // namespace
}  // namespace tv::test
