// A media run's list stage and capture requests over the in-memory host, temporary databases
// on each engine and a loopback remote site: list thumbnails, the row, the duplicate rule,
// the storage folder, downloads and the end of a run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "collect/common/capture_result.h"
#include "collect/common/link_history.h"
#include "collect/common/picture_type.h"
#include "collect/flash/flash_site.h"
#include "support/raw_http_server.h"
#include "platform/http/http.h"
#include "platform/text/strings.h"
#include "support/page_markup.h"
#include "toolkit/sitepath.h"

namespace tv::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The list rule: region <ul id="list">, links <a href="…">, thumbnails <img src="…" /> when on.
std::string listRule(bool thumbnails) {
  // Field 4 of the list rule is the thumbnail switch. "1" makes the <img src pair in fields 5 and
  // 6 count, and "0" leaves it unused. The remaining fields are all "0".
  return std::string("<ul id=\"list\">$$$</ul>$$$<a href=\"$$$\">$$$") + (thumbnails ? "1" : "0") +
         "$$$<img src=\"$$$\" />$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0";
}

// A body the transfer keeps (it refuses files under 100 bytes).
std::string swfBody() { return "FWS" + std::string(400, 'x'); }

class FlashRunTest : public FlashSiteTest {
 protected:
  // Shorthand for an address on the loopback remote site.
  std::string u(const std::string& path) { return remote.url(path); }

  // Every run item here reads a UTF-8 list at listPath with the standard list rule, thumbnails on
  // or off.
  FlashSpec itemFor(const std::string& listPath, bool thumbnails) {
    FlashSpec s;
    s.encoding = "UTF-8";
    s.remoteListUrl = u(listPath);
    s.findListCode = listRule(thumbnails);
    return s;
  }
  // A detail page at /m/<n>.html whose download link is /files/<n>.swf of the file server.
  void serveMedia(int n, const std::string& title, const std::string& extra = "") {
    // The detail page is on the remote site, but its download link points at the separate file
    // server site.files. Page and file therefore come from different hosts.
    const std::string file = "/files/" + std::to_string(n) + ".swf";
    remote.page("/m/" + std::to_string(n) + ".html", "text/html; charset=utf-8",
                mediaPage(title, "<p>" + title + "的简介</p>", site.files.url(file), extra));
    site.files.page(file, "application/x-shockwave-flash", swfBody());
  }
  // The run's list file for id, split on CRLF: one line per list entry, either the link or
  // link|thumbnail.
  std::vector<std::string> lines(int32_t id) { return text::Split(site.flashListFile(id), "\r\n"); }
};

// A list page whose entries show their picture after the link.
std::string pictureAfterListPage(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string html = "<html><body><ul id=\"list\">";
  for (const auto& [link, thumb] : entries) {
    html += "<li><a href=\"" + link + "\">动画</a>";
    if (!thumb.empty()) html += "<img src=\"" + thumb + "\" />";
    html += "</li>";
  }
  return html + "</ul></body></html>";
}

// Each case serves a fresh list and adds a fresh item, so lines(id) holds only that list's
// entries. A picture joins its own link with "|", and an entry without one gets the bare link. So
// a missing picture never moves the later ones onto the wrong links, whichever side of the link
// the pictures stand on.
TEST_P(FlashRunTest, ListThumbnailsArePairedWithTheLinksOfTheirOwnEntries) {
  struct Case {
    const char* name;
    bool thumbnails;
    bool pictureAfter;  // the entries show the picture after the link, not before it
    std::vector<std::pair<std::string, std::string>> entries;
    std::vector<std::string> expected;  // lines
  } cases[] = {
      {"thumbnails off", false, false, {{"/m/1.html", "/t/1.jpg"}, {"/m/2.html", ""}}, {u("/m/1.html"), u("/m/2.html")}},
      {"one each", true, false, {{"/m/1.html", "/t/1.jpg"}, {"/m/2.html", "/t/2.jpg"}},
       {u("/m/1.html") + "|" + u("/t/1.jpg"), u("/m/2.html") + "|" + u("/t/2.jpg")}},
      {"a shared thumbnail", true, false, {{"/m/1.html", "/t/same.jpg"}, {"/m/2.html", "/t/same.jpg"}},
       {u("/m/1.html") + "|" + u("/t/same.jpg"), u("/m/2.html") + "|" + u("/t/same.jpg")}},
      // An entry without a picture gets none, and the later ones keep their own.
      {"a missing one", true, false, {{"/m/1.html", "/t/1.jpg"}, {"/m/2.html", ""}, {"/m/3.html", "/t/3.jpg"}},
       {u("/m/1.html") + "|" + u("/t/1.jpg"), u("/m/2.html"), u("/m/3.html") + "|" + u("/t/3.jpg")}},
      {"the first one missing", true, false, {{"/m/1.html", ""}, {"/m/2.html", "/t/2.jpg"}, {"/m/3.html", "/t/3.jpg"}},
       {u("/m/1.html"), u("/m/2.html") + "|" + u("/t/2.jpg"), u("/m/3.html") + "|" + u("/t/3.jpg")}},
      {"pictures after the links", true, true, {{"/m/1.html", "/t/1.jpg"}, {"/m/2.html", ""}, {"/m/3.html", "/t/3.jpg"}},
       {u("/m/1.html") + "|" + u("/t/1.jpg"), u("/m/2.html"), u("/m/3.html") + "|" + u("/t/3.jpg")}},
      {"after the links, the last one missing", true, true,
       {{"/m/1.html", "/t/1.jpg"}, {"/m/2.html", "/t/2.jpg"}, {"/m/3.html", ""}},
       {u("/m/1.html") + "|" + u("/t/1.jpg"), u("/m/2.html") + "|" + u("/t/2.jpg"), u("/m/3.html")}},
      {"a repeated link keeps its first entry's picture", true, false,
       {{"/m/1.html", "/t/1.jpg"}, {"/m/2.html", ""}, {"/m/1.html", "/t/other.jpg"}},
       {u("/m/1.html") + "|" + u("/t/1.jpg"), u("/m/2.html")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    remote.page("/list.html", "text/html", c.pictureAfter ? pictureAfterListPage(c.entries) : mediaListPage(c.entries));
    const int32_t id = site.addFlashItem(itemFor("/list.html", c.thumbnails));
    // The list stage answers with a page that calls reFresh after 1000 ms; the list file it wrote
    // is read afterwards.
    EXPECT_THAT(site.beginFlash(id), HasSubstr("setTimeout('reFresh()',1000);"));
    EXPECT_EQ(lines(id), c.expected);
  }
}

// Every link is written, the two without a picture alone.
TEST_P(FlashRunTest, TenLinksAndEightThumbnailsGiveTenLines) {
  std::vector<std::pair<std::string, std::string>> entries;
  // Entries 0 to 7 have pictures and 8 and 9 have none, so index 7 is the last paired line and
  // index 8 the first bare one.
  for (int i = 0; i < 10; ++i) entries.emplace_back("/m/" + std::to_string(i) + ".html", i < 8 ? "/t/" + std::to_string(i) + ".jpg" : "");
  remote.page("/list.html", "text/html", mediaListPage(entries));
  const int32_t with = site.addFlashItem(itemFor("/list.html", true));
  site.beginFlash(with);
  auto got = lines(with);
  ASSERT_EQ(got.size(), 10u);
  EXPECT_EQ(got[7], u("/m/7.html") + "|" + u("/t/7.jpg"));
  EXPECT_EQ(got[8], u("/m/8.html"));
  const int32_t without = site.addFlashItem(itemFor("/list.html", false));
  site.beginFlash(without);
  EXPECT_EQ(lines(without).size(), 10u);
}

// Two list pages with one entry each. With startid 1 and lastid 2 the lines come 1 then 2; with
// them swapped they come 2 then 1. In both cases the start page's entry is written first.
TEST_P(FlashRunTest, PageRangesJoinLinksAndThumbnailsFromTheStartPageOn) {
  for (int k = 1; k <= 2; ++k)
    remote.page("/list_" + std::to_string(k) + ".html", "text/html",
                mediaListPage({{"/m/" + std::to_string(k) + ".html", "/t/" + std::to_string(k) + ".jpg"}}));
  for (auto [first, last] : {std::pair{1, 2}, std::pair{2, 1}}) {
    FlashSpec s = itemFor("/list_1.html", true);
    s.isPagination = 1;
    // {$pageid} in the paged address is replaced by each page number in the range.
    s.paginalList = u("/list_{$pageid}.html");
    s.startid = first;
    s.lastid = last;
    const int32_t id = site.addFlashItem(s);
    site.beginFlash(id);
    auto got = lines(id);
    const std::string a = std::to_string(first), b = std::to_string(last);
    ASSERT_GE(got.size(), 2u) << first;
    EXPECT_EQ(got[0], u("/m/" + a + ".html") + "|" + u("/t/" + a + ".jpg"));
    EXPECT_EQ(got[1], u("/m/" + b + ".html") + "|" + u("/t/" + b + ".jpg"));
  }
}

// A list region with no links stops the list stage with its error and writes no list file.
TEST_P(FlashRunTest, AListWithoutLinksIsRefused) {
  remote.page("/list.html", "text/html", mediaListPage({}));
  const int32_t id = site.addFlashItem(itemFor("/list.html", false));
  EXPECT_THAT(site.beginFlash(id), HasSubstr("获取分类列表出错，请重新设置分类列表代码！"));
  EXPECT_FALSE(std::filesystem::exists(site.folder / ("admin/tmpFlashlist" + std::to_string(id) + ".dat")));
}

// Two entries give three capture pages: one per line and a final one whose link carries page=3.
// The list file is gone after the run. The first thumbnail is served, while the second is missing.
TEST_P(FlashRunTest, ARunStoresEveryMediaPageAndRemovesItsListFile) {
  serveMedia(1, "小猫钓鱼", "<span class=\"from\">闪客</span>");
  serveMedia(2, "龟兔赛跑");
  remote.page("/t/1.jpg", "image/jpeg", std::string(300, 'j'));
  remote.page("/list.html", "text/html", mediaListPage({{"/m/1.html", "/t/1.jpg"}, {"/m/2.html", "/t/missing.jpg"}}));
  FlashSpec s = itemFor("/list.html", true);
  s.showmode = 2;
  s.star = 4;
  // Info fields 14 and 15 give "0" and a fixed author, which the row stores as Author. Fields 12
  // and 13 enclose the source text.
  s.findInfoCode = flashInfo({{0, "<h1>"}, {1, "</h1>"}, {2, "<div id=\"intro\">"}, {3, "</div>"}, {12, "<span class=\"from\">"},
                              {13, "</span>"}, {14, "0"}, {15, "佚名作者"}, {21, "<ul class=\"down\">"}, {22, "</ul>"},
                              {23, "<a href=\""}, {24, "\""}});
  const int32_t id = site.addFlashItem(s);
  site.beginFlash(id);
  const auto pages = site.captureAllFlash(id);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_THAT(pages[0], HasSubstr("<strong><font color=blue>标题名称：</font></strong><font color=red>小猫钓鱼</font>"));
  EXPECT_THAT(pages[0], HasSubstr("txt1.innerHTML='文件采集成功';txt2.innerHTML='文件采集成功';"));
  EXPECT_THAT(pages[2], HasSubstr("action=yes&ChannelID=5&page=3"));
  EXPECT_FALSE(std::filesystem::exists(site.folder / ("admin/tmpFlashlist" + std::to_string(id) + ".dat")));

  // Ordered by FlashID, the first row is the first list entry.
  auto rs = site.site->Execute(
      "SELECT ChannelID,ClassID,title,Introduce,Author,ComeFrom,star,miniature,UserName,showmode,showurl,isUpdate,"
      "isAccept,AlphaIndex FROM QX_FlashList ORDER BY FlashID");
  ASSERT_FALSE(rs->Eof());
  EXPECT_EQ(toLong(rs->Field("ChannelID")), 5);
  EXPECT_EQ(toLong(rs->Field("ClassID")), 14);
  EXPECT_EQ(toTextOrEmpty(rs->Field("title")), "小猫钓鱼");
  EXPECT_THAT(toTextOrEmpty(rs->Field("Introduce")), HasSubstr("小猫钓鱼的简介"));
  EXPECT_EQ(toTextOrEmpty(rs->Field("Author")), "佚名作者");
  EXPECT_EQ(toTextOrEmpty(rs->Field("ComeFrom")), "闪客");
  EXPECT_EQ(toLong(rs->Field("star")), 4);
  EXPECT_EQ(toTextOrEmpty(rs->Field("UserName")), "tester");
  EXPECT_EQ(toLong(rs->Field("showmode")), 2);
  EXPECT_EQ(toTextOrEmpty(rs->Field("showurl")), site.files.url("/files/1.swf"));
  const std::string miniature = toTextOrEmpty(rs->Field("miniature"));
  EXPECT_THAT(miniature, ::testing::StartsWith("UploadPic/"));
  // The miniature path is relative to the flash folder, and the copied picture must exist there.
  EXPECT_TRUE(std::filesystem::exists(site.folder / ("flash/" + miniature))) << miniature;
  rs->MoveNext();
  ASSERT_FALSE(rs->Eof());
  EXPECT_EQ(toTextOrEmpty(rs->Field("miniature")), "");  // the thumbnail could not be copied
  // Both rows raise class 14's counter, the one without a thumbnail too.
  EXPECT_EQ(site.count("SELECT ShowCount FROM QX_Classify WHERE ClassID=14"), 2);
}

// A thumbnail that is not kept is named in the line's report with the reason: on the run
// page and in the line's result; the row is stored without it.
TEST_P(FlashRunTest, ARefusedThumbnailIsNamedWithItsReason) {
  // Collects each line's CaptureResult while the ScopedRunObserver below is alive. Since it is
  // installed after beginFlash, it sees the capture lines only.
  struct Lines : collect::RunObserver {
    std::vector<collect::CaptureResult> results;
    void lineCaptured(int32_t, int32_t, const collect::CaptureResult& r) override { results.push_back(r); }
  } observer;
  serveMedia(1, "小猫钓鱼");
  serveMedia(2, "龟兔赛跑");
  serveMedia(3, "三只小猪");
  // A 40-byte JPEG, an SVG of picture size and a 300-byte JPEG; only the last is expected to be
  // kept.
  remote.page("/t/small.jpg", "image/jpeg", std::string(40, 'j'));
  remote.page("/t/fine.jpg", "image/jpeg", std::string(300, 'j'));
  remote.page("/t/page.svg", "image/svg+xml", std::string(300, 's'));
  remote.page("/list.html", "text/html",
              mediaListPage({{"/m/1.html", "/t/small.jpg"}, {"/m/2.html", "/t/page.svg"}, {"/m/3.html", "/t/fine.jpg"}}));
  FlashSpec s = itemFor("/list.html", true);
  s.findInfoCode = flashInfo({{0, "<h1>"}, {1, "</h1>"}, {21, "<ul class=\"down\">"}, {22, "</ul>"}, {23, "<a href=\""}, {24, "\""}});
  const int32_t id = site.addFlashItem(s);
  site.beginFlash(id);
  collect::ScopedRunObserver watching(observer);
  const auto pages = site.captureAllFlash(id);
  ASSERT_EQ(observer.results.size(), 3u);
  // One expected result per list entry, in list order.
  struct Row {
    const char* name;
    std::string address;
    std::string reason;  // "" for a kept thumbnail
  } rows[] = {
      {"too small", u("/t/small.jpg"), "文件太小（40 字节）"},
      {"not a picture type", u("/t/page.svg"), std::string(collect::kNotAPictureType)},
      {"kept", u("/t/fine.jpg"), ""},
  };
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(rows[i].name);
    const auto& r = observer.results[i];
    // A refused thumbnail does not fail the line: every outcome is Stored, and the refusal travels
    // in picturesRefused and on that line's page.
    EXPECT_EQ(r.outcome, collect::LineOutcome::Stored);
    if (rows[i].reason.empty()) {
      EXPECT_TRUE(r.picturesRefused.empty());
      EXPECT_THAT(pages[i], Not(HasSubstr("图片没有保存")));
    } else {
      ASSERT_EQ(r.picturesRefused.size(), 1u);
      EXPECT_EQ(r.picturesRefused[0].address, rows[i].address);
      EXPECT_EQ(r.picturesRefused[0].reason, rows[i].reason);
      EXPECT_THAT(pages[i], HasSubstr("图片没有保存：" + rows[i].address + "（" + rows[i].reason + "）"));
    }
  }
  // Only the kept picture gives a miniature under UploadPic/, while all three rows are stored.
  EXPECT_EQ(site.count("SELECT COUNT(*) FROM QX_FlashList WHERE miniature LIKE 'UploadPic/%'"), 1);
  EXPECT_EQ(site.count("SELECT COUNT(*) FROM QX_FlashList"), 3);
}

// The first run stores one row. Its Introduce is then overwritten so that a later rewrite can be
// told from a skip.
TEST_P(FlashRunTest, TheRepeatRuleSkipsOrRewritesARowOfTheSameTitle) {
  serveMedia(1, "小猫钓鱼");
  remote.page("/list.html", "text/html", mediaListPage({{"/m/1.html", ""}}));
  const int32_t id = site.addFlashItem(itemFor("/list.html", false));
  site.beginFlash(id);
  site.captureAllFlash(id);
  ASSERT_EQ(site.count("SELECT COUNT(*) FROM QX_FlashList"), 1);
  site.site->Execute("UPDATE QX_FlashList SET Introduce='旧的'");
  // The repeat rule is the guard for links the item's history does not know.
  collect::forgetLinkHistory(*site.site, "flash", id);

  // With the history forgotten, the link is captured again and meets the repeat rule. Under these
  // settings the title is skipped as already there, and the old Introduce stays.
  site.beginFlash(id);
  auto skipped = site.captureAllFlash(id);
  EXPECT_THAT(skipped[0], HasSubstr("txt1.innerHTML='文件采集失败';txt2.innerHTML='目标文件已存在，不予采集';"));
  EXPECT_EQ(toTextOrEmpty(site.value("SELECT Introduce FROM QX_FlashList")), "旧的");

  // Repeat rule 1 rewrites the row in place. There is still one row with the intro refreshed, and
  // class 14's counter stays at 1 because no row was added.
  site.setFlashConfig(0, 1);
  site.beginFlash(id);
  site.captureAllFlash(id);
  EXPECT_EQ(site.count("SELECT COUNT(*) FROM QX_FlashList"), 1);
  EXPECT_THAT(toTextOrEmpty(site.value("SELECT Introduce FROM QX_FlashList")), HasSubstr("小猫钓鱼的简介"));
  EXPECT_EQ(site.count("SELECT ShowCount FROM QX_Classify WHERE ClassID=14"), 1);
}

// Downloads are on with isProgress 3, so the capture page carries the progress table and the
// download address script. Class 12's folder places the file under UploadFile/donghua/. filesize
// counts whole KB, so the 403-byte file stores 0.
TEST_P(FlashRunTest, ADownloadGoesToTheClassFolderWithPathFormNine) {
  serveMedia(1, "搞笑小品");
  remote.page("/list.html", "text/html", mediaListPage({{"/m/1.html", ""}}));
  site.setFlashConfig(1, 0, 3);
  FlashSpec s = itemFor("/list.html", false);
  s.classId = 12;  // 搞笑动画, HtmlFileDir donghua/gaoxiao
  s.isDown = 1;
  s.pathForm = 9;
  const int32_t id = site.addFlashItem(s);
  site.beginFlash(id);
  const auto pages = site.captureAllFlash(id);
  EXPECT_THAT(pages[0], HasSubstr("id=tablePros"));
  EXPECT_THAT(pages[0], HasSubstr("<span id=Proess1 style=\"color: red;\"></span>"));
  EXPECT_THAT(pages[0], HasSubstr("showaddre.innerHTML="));
  const std::string showUrl = toTextOrEmpty(site.value("SELECT showurl FROM QX_FlashList"));
  EXPECT_THAT(showUrl, ::testing::StartsWith("UploadFile/donghua/"));
  EXPECT_TRUE(std::filesystem::exists(site.folder / ("flash/" + showUrl))) << showUrl;
  EXPECT_EQ(toLong(site.value("SELECT filesize FROM QX_FlashList")), 0);  // 403 bytes: 0 whole KB
}

// The file name clip.swf is served on two paths with bodies of 403 and 503 bytes. Each row's file
// must hold its own body, and the two stored paths must differ.
TEST_P(FlashRunTest, TwoSitesWhoseMediaShareANameKeepTheirOwnFiles) {
  // Each site serves its own clip.swf: the second item's download must not take the first's file.
  site.setFlashConfig(1, 0);
  struct Side {
    std::string prefix;
    std::string title;
    std::string body;
  } sides[] = {{"/a/", "甲站动画", "FWS" + std::string(400, 'a')}, {"/b/", "乙站动画", "FWS" + std::string(500, 'b')}};
  for (const auto& side : sides) {
    remote.page(side.prefix + "m.html", "text/html; charset=utf-8",
                mediaPage(side.title, "<p>简介</p>", site.files.url(side.prefix + "clip.swf")));
    site.files.page(side.prefix + "clip.swf", "application/x-shockwave-flash", side.body);
    remote.page(side.prefix + "list.html", "text/html", mediaListPage({{side.prefix + "m.html", ""}}));
    FlashSpec s = itemFor(side.prefix + "list.html", false);
    s.isDown = 1;
    const int32_t id = site.addFlashItem(s);
    site.beginFlash(id);
    site.captureAllFlash(id);
  }
  std::vector<std::string> stored;
  for (const auto& side : sides) {
    const std::string showUrl =
        toTextOrEmpty(site.value("SELECT showurl FROM QX_FlashList WHERE title='" + side.title + "'"));
    ASSERT_THAT(showUrl, ::testing::StartsWith("UploadFile/")) << side.title;
    std::ifstream in(site.folder / ("flash/" + showUrl), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), side.body) << side.title;
    stored.push_back(showUrl);
  }
  EXPECT_NE(stored[0], stored[1]);
}

// With UseDownload 9 the file is fetched and the line reports success. Yet no row is written,
// class 14's counter stays 0, and SucceedCount counts 1.
TEST_P(FlashRunTest, DownloadTestModeFetchesTheFileAndWritesNoRow) {
  serveMedia(1, "测试下载");
  remote.page("/list.html", "text/html", mediaListPage({{"/m/1.html", ""}}));
  site.setFlashConfig(9, 0);
  FlashSpec s = itemFor("/list.html", false);
  s.isDown = 1;
  const int32_t id = site.addFlashItem(s);
  site.beginFlash(id);
  const auto pages = site.captureAllFlash(id);
  EXPECT_THAT(pages[0], HasSubstr("txt1.innerHTML='文件采集成功'"));
  EXPECT_EQ(site.count("SELECT COUNT(*) FROM QX_FlashList"), 0);
  EXPECT_EQ(site.count("SELECT ShowCount FROM QX_Classify WHERE ClassID=14"), 0);
  EXPECT_EQ(toLong(site.host.session().Get("SucceedCount")), 1);
}

// With only the title pair, the row is stored with an empty showurl. The second half turns
// downloads on in both the settings and the item, clears the cache so IsDown=1 is seen, and
// forgets the history so the same link is taken again. With no address to download, the line fails
// and writes no row.
TEST_P(FlashRunTest, WithoutADownloadListTheRowHasNoMediaAddress) {
  serveMedia(1, "无下载");
  remote.page("/list.html", "text/html", mediaListPage({{"/m/1.html", ""}}));
  FlashSpec s = itemFor("/list.html", false);
  s.findInfoCode = flashInfo({{0, "<h1>"}, {1, "</h1>"}});
  const int32_t id = site.addFlashItem(s);
  site.beginFlash(id);
  site.captureAllFlash(id);
  EXPECT_EQ(toTextOrEmpty(site.value("SELECT showurl FROM QX_FlashList")), "");

  site.site->Execute("DELETE FROM QX_FlashList");
  site.setFlashConfig(1, 0);
  site.collection->Execute("UPDATE QX_FlashItem SET IsDown=1");
  site.clearCache();
  collect::forgetLinkHistory(*site.site, "flash", id);  // the same list is read afresh
  site.beginFlash(id);
  const auto pages = site.captureAllFlash(id);
  EXPECT_THAT(pages[0], HasSubstr("txt1.innerHTML='文件下载失败'"));
  EXPECT_EQ(site.count("SELECT COUNT(*) FROM QX_FlashList"), 0);
}

// Every fault of a line fails it with its own message: no row, no file left behind (the
// thumbnail included), the counters as the rows, and the run's record says failed.
TEST_P(FlashRunTest, EveryFaultFailsTheLineWithItsMessage) {
  RawHttpServer raw;
  // The answer announces 40960 bytes but sends only the 403-byte body, so the transfer ends short.
  raw.route("/cut.swf", {RawHttpServer::answer(200, swfBody(), {{"Content-Length", "40960"}})});
  raw.route("/thumb.png", {RawHttpServer::answer(200, std::string(300, 'p'))});
  site.files.page("/files/game.exe", "application/octet-stream", swfBody());
  site.files.page("/files/ok.swf", "application/x-shockwave-flash", swfBody());
  // Makes every insert into QX_FlashList fail. SQLite raises in a BEFORE INSERT trigger, while the
  // other engine uses a plpgsql trigger function. Off drops the trigger again; the function is
  // left in place.
  auto refuseInserts = [this](bool on) {
    if (site.engine == db::Engine::SQLite) {
      site.site->Execute(on ? "CREATE TRIGGER refuse BEFORE INSERT ON QX_FlashList BEGIN SELECT RAISE(ABORT,'refused'); END"
                            : "DROP TRIGGER refuse");
    } else if (on) {
      site.site->Execute("CREATE OR REPLACE FUNCTION refuse() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused'; END $$ "
                         "LANGUAGE plpgsql");
      site.site->Execute("CREATE TRIGGER refuse BEFORE INSERT ON QX_FlashList FOR EACH ROW EXECUTE FUNCTION refuse()");
    } else {
      site.site->Execute("DROP TRIGGER refuse ON QX_FlashList");
    }
  };
  // With the table renamed away, the duplicate check's query fails. Renaming it back restores the
  // table for the checks and the next case.
  auto hideTable = [this](bool on) {
    site.site->Execute(on ? "ALTER TABLE QX_FlashList RENAME TO QX_FlashListAway"
                          : "ALTER TABLE QX_FlashListAway RENAME TO QX_FlashList");
  };
  // message is the part of the text that the run record's Messages must contain for that fault.
  struct Case {
    const char* name;
    std::string file;
    std::function<void(bool)> fault;  // on before the captures, off after them
    const char* message;
  } cases[] = {
      {"download refused: a type not allowed", site.files.url("/files/game.exe"), nullptr,
       "文件下载失败：文件类型不正确，本次下载失败！允许下载的文件类型有 swf|flv|mp3，请在“动画采集基本设置”中设置"},
      {"download refused: not found", site.files.url("/files/missing.swf"), nullptr, "文件下载失败："},
      {"download cut off", raw.url("/cut.swf"), nullptr, "文件下载失败："},
      {"duplicate check failing", site.files.url("/files/ok.swf"), hideTable, "检查重复"},
      {"row insert failing", site.files.url("/files/ok.swf"), refuseInserts, "保存"},
  };
  // Counts the regular files below a folder under site.folder. A folder that is missing sets ec,
  // so the loop never runs and the count is 0.
  auto filesUnder = [this](const std::string& rel) {
    int n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(site.folder / rel, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      if (it->is_regular_file()) ++n;
    return n;
  };
  // Downloads on with isProgress 3 for every case.
  site.setFlashConfig(1, 0, 3);
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string detail = "/fault/" + std::to_string(++n) + ".html";
    remote.page(detail, "text/html; charset=utf-8", mediaPage("坏动画", "<p>简介</p>", c.file));
    // Each case has its own numbered list and detail page. All of them share the raw server's
    // 300-byte thumbnail, so every failing line has also copied a picture that must be gone
    // afterwards.
    remote.page("/fault/list" + std::to_string(n) + ".html", "text/html", mediaListPage({{detail, raw.url("/thumb.png")}}));
    FlashSpec s = itemFor("/fault/list" + std::to_string(n) + ".html", true);
    s.isDown = 1;
    const int32_t id = site.addFlashItem(s);
    site.beginFlash(id);
    // The fault is on only around the captures: the list stage runs before it, and it is turned
    // off before the checks query QX_FlashList.
    if (c.fault) c.fault(true);
    const auto pages = site.captureAllFlash(id);
    if (c.fault) c.fault(false);
    // One page for the failed line and one for the end of the run.
    ASSERT_EQ(pages.size(), 2u) << "the run goes on to its end";
    EXPECT_THAT(pages[0], Not(HasSubstr("文件采集成功")));
    EXPECT_EQ(site.count("SELECT COUNT(*) FROM QX_FlashList"), 0);
    EXPECT_EQ(site.count("SELECT ShowCount FROM QX_Classify WHERE ClassID=14"), 0);
    EXPECT_EQ(toLong(site.host.session().Get("SucceedCount")), 0);
    EXPECT_EQ(filesUnder("flash/UploadFile"), 0);
    EXPECT_EQ(filesUnder("flash/UploadPic"), 0);
    // This item's run record must say failed, with 1 failed and 0 stored lines.
    auto rs = site.collection->Execute("SELECT Outcome,Failed,Stored,Messages FROM QX_CollectRun WHERE ItemID=" +
                                       std::to_string(id) + " AND Kind='flash'");
    ASSERT_FALSE(rs->Eof());
    EXPECT_EQ(toTextOrEmpty(rs->Field(0)), "failed");
    EXPECT_EQ(toLong(rs->Field(1)), 1);
    EXPECT_EQ(toLong(rs->Field(2)), 0);
    EXPECT_THAT(toTextOrEmpty(rs->Field(3)), HasSubstr(c.message));
  }
}

TEST_P(FlashRunTest, ALongDownloadLinkIsCutToTwoHundredCharacters) {
  // A 240-character file name makes the full link longer than 200 characters.
  const std::string longName = "/files/" + std::string(240, 'a') + ".swf";
  remote.page("/m/1.html", "text/html; charset=utf-8", mediaPage("长地址", "简介", longName));
  remote.page("/list.html", "text/html", mediaListPage({{"/m/1.html", ""}}));
  const int32_t id = site.addFlashItem(itemFor("/list.html", false));
  site.beginFlash(id);
  site.captureAllFlash(id);
  const std::string showUrl = toTextOrEmpty(site.value("SELECT showurl FROM QX_FlashList"));
  EXPECT_EQ(showUrl.size(), 200u);
  // showurl keeps exactly the first 200 characters of the full remote address.
  EXPECT_EQ(showUrl, u(longName).substr(0, 200));
}

TEST_P(FlashRunTest, ProgressBlockLinksAndALongChildName) {
  // The child class name in the page is 23 characters long.
  serveMedia(1, "分类测试", "<span class=\"child\">" + std::string("一二三四五六七八九十一二三四五六七八九十一二三") + "</span>");
  remote.page("/list.html", "text/html", mediaListPage({{"/m/1.html", ""}}));
  FlashSpec s = itemFor("/list.html", false);
  s.autoClass = 1;
  s.findInfoCode = flashInfo({{0, "<h1>"}, {1, "</h1>"}, {4, "0"}, {5, "动画短片"}, {6, "<span class=\"child\">"},
                              {7, "</span>"}});
  const int32_t id = site.addFlashItem(s);
  site.beginFlash(id);
  const std::string out = site.flashRequest("action=savenew&ChannelID=5&ItemID=" + std::to_string(id) + "&page=0&D=123.5",
                                            [](flash::FlashCollection& fc) { fc.CollectNextPage(); });
  // 23 characters are no class name: the lookup runs with the parent alone.
  EXPECT_THAT(out, HasSubstr("<li>当前类别：动画短片 /  </li>"));
}

TEST_P(FlashRunTest, TheSkipLinkPointsToTheNextLineWithTheRunsStart) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (int i = 1; i <= 6; ++i) {
    serveMedia(i, "动画" + std::to_string(i));
    entries.emplace_back("/m/" + std::to_string(i) + ".html", "");
  }
  remote.page("/list.html", "text/html", mediaListPage(entries));
  const int32_t id = site.addFlashItem(itemFor("/list.html", false));
  site.beginFlash(id);
  const std::string out = site.flashRequest("action=savenew&ChannelID=5&ItemID=" + std::to_string(id) + "&page=4&D=321.25",
                                            [](flash::FlashCollection& fc) { fc.CollectNextPage(); });
  EXPECT_THAT(out, HasSubstr("[<a href='?action=savenew&ChannelID=5&page=5&ItemID=" + std::to_string(id) +
                             "&D=321.25'><font color=red>跳过采集</font></a>]</div>"));
  // A page that is not a number gets the page-parameter error.
  const std::string bad = site.flashRequest("action=savenew&ChannelID=5&ItemID=" + std::to_string(id) + "&page=x",
                                            [](flash::FlashCollection& fc) { fc.CollectNextPage(); });
  EXPECT_THAT(bad, HasSubstr("采集页码参数错误！"));
}

TEST_P(FlashRunTest, AShortListThumbnailGivesWayToTheDetailPagesOneWhenNothingIsDownloaded) {
  serveMedia(1, "详情缩略图", "<div class=\"pic\"><img src=\"/t/detail.png\"></div>");
  remote.page("/t/detail.png", "image/png", std::string(300, 'd'));
  // The settings allow downloads, but the item's isDown is left unset, so showurl stays the file
  // server's link.
  site.setFlashConfig(1, 0);  // downloads on, but the item does not download
  FlashSpec s = itemFor("/list.html", true);
  s.findInfoCode = flashInfo({{0, "<h1>"}, {1, "</h1>"}, {18, "<div class=\"pic\"><img src=\""}, {19, "\">"},
                              {21, "<ul class=\"down\">"}, {22, "</ul>"}, {23, "<a href=\""}, {24, "\""}});
  const int32_t id = site.addFlashItem(s);
  // A list file whose thumbnail is too short to be one.
  std::ofstream(site.folder / ("admin/tmpFlashlist" + std::to_string(id) + ".dat"), std::ios::binary)
      << u("/m/1.html") << "|x.png";
  // The list thumbnail "x.png" is not taken. The miniature is the 300-byte picture found by info
  // fields 18 and 19 on the detail page.
  site.captureAllFlash(id);
  EXPECT_EQ(toTextOrEmpty(site.value("SELECT showurl FROM QX_FlashList")), site.files.url("/files/1.swf"));
  const std::string miniature = toTextOrEmpty(site.value("SELECT miniature FROM QX_FlashList"));
  ASSERT_THAT(miniature, ::testing::StartsWith("UploadPic/"));
  EXPECT_EQ(std::filesystem::file_size(site.folder / ("flash/" + miniature)), 300u);
}

// A hostile media site: a download link that is a tag with an event handler, a title and a
// source that are markup. The whole progress block, the download's scripts and the outcome
// keep them as text, and the movie keeps a plain name.
TEST_P(FlashRunTest, AHostileMediaSitesValuesStayTextOnTheRunPage) {
  // The file name holds an <img> tag with an onerror handler.
  const std::string evil = "/dl/x<img/src/onerror=alert(1)>.swf";
  site.files.page(evil, "application/x-shockwave-flash", swfBody());
  remote.page("/m/1.html", "text/html; charset=utf-8",
              mediaPage("&lt;img src=x onerror=alert(1)&gt;动画", "简介", site.files.url(evil),
                        "<span class=\"from\">&lt;script&gt;alert(1)&lt;/script&gt;</span>"));
  remote.page("/list.html", "text/html", mediaListPage({{"/m/1.html", ""}}));
  site.setFlashConfig(1, 0, 3);
  FlashSpec s = itemFor("/list.html", false);
  s.isDown = 1;
  s.findInfoCode = flashInfo({{0, "<h1>"}, {1, "</h1>"}, {2, "<div id=\"intro\">"}, {3, "</div>"},
                              {12, "<span class=\"from\">"}, {13, "</span>"}, {21, "<ul class=\"down\">"},
                              {22, "</ul>"}, {23, "<a href=\""}, {24, "\""}});
  const int32_t id = site.addFlashItem(s);
  // markupProblem must report nothing for the list stage's page and for every capture page.
  EXPECT_EQ(test::markupProblem(site.beginFlash(id)), "");
  const auto pages = site.captureAllFlash(id);
  ASSERT_EQ(pages.size(), 2u);
  for (const auto& page : pages) EXPECT_EQ(test::markupProblem(page), "") << page;
  EXPECT_THAT(pages[0], HasSubstr("txt1.innerHTML='文件采集成功'"));
  // On the page the link's angle brackets appear percent-encoded, as %3C and %3E.
  EXPECT_THAT(pages[0], HasSubstr("showaddre.innerHTML=\"<a href='" + site.files.url("/dl/x%3Cimg/src/onerror=alert(1)%3E.swf")));
  const std::string showUrl = toTextOrEmpty(site.value("SELECT showurl FROM QX_FlashList"));
  // The stored name is the link's last segment with ">" turned into "_", so onerror=alert(1)>.swf
  // becomes onerror=alert(1)_.swf.
  EXPECT_THAT(showUrl, ::testing::EndsWith("/onerror=alert(1)_.swf"));
  EXPECT_TRUE(std::filesystem::exists(site.folder / ("flash/" + showUrl))) << showUrl;
}

// The files below folder whose names end with one of the extensions, or that a transfer left
// unfinished (".~" names).
std::vector<std::string> filesBelow(const std::filesystem::path& folder, const std::vector<std::string>& extensions) {
  // Collects the full paths of the matching files.
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec); !ec && it != std::filesystem::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    const std::string name = it->path().filename().string();
    std::string ext = it->path().extension().string();
    // The extension is lowercased so that .SVG or .Html match the lowercase list.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    // rfind at position 0 tests for the ".~" prefix.
    if (name.rfind(".~", 0) == 0 || std::find(extensions.begin(), extensions.end(), ext) != extensions.end())
      out.push_back(it->path().string());
  }
  return out;
}

// One remote site serving every attack at once to one media run: download addresses that
// would close the run page's script or add markup, thumbnails that are a page and an SVG, two
// entries whose files share a name and a file that drips. The run ends (the file deadline
// lowered here), its pages stay markup, each row keeps its own file, nothing that runs script
// is stored, every file lands in the media folders and no temporary file stays.
TEST_P(FlashRunTest, ASiteServingEveryAttackAtOnce) {
  // The process-wide HTTP settings are changed for this test alone. Restore's destructor puts back
  // the saved copy even when an ASSERT leaves the test early.
  http::Settings limits = http::settings();
  const http::Settings saved = limits;
  limits.fileDeadlineMs = 1500;
  limits.fileDeadlineBytesPerSecond = uint64_t{1} << 40;  // the announced size never lengthens it
  // With no retries the dripping file is tried once, and its line ends within the one deadline.
  limits.retries = 0;
  http::setSettings(limits);
  struct Restore {
    http::Settings s;
    ~Restore() { http::setSettings(s); }
  } restore{saved};

  RawHttpServer raw;
  // drip.swf announces 1000000 bytes and has an empty body, so only the 1500 ms deadline ends its
  // transfer.
  raw.route("/drip.swf", {RawHttpServer::answer(200, "", {{"Content-Length", "1000000"}}), false, 100});
  // As large as the picture, so only what they are keeps them out.
  remote.page("/t/evil.html", "text/html", "<script>alert(1)</script>" + std::string(300, ' '));
  remote.page("/t/evil.svg", "image/svg+xml", "<svg xmlns=\"http://www.w3.org/2000/svg\" onload=\"alert(1)\"/>" + std::string(300, ' '));
  remote.page("/t/real.png", "image/png", std::string(300, 'p'));
  struct Entry {
    // Five entries, one per attack: two hostile addresses, two files sharing the name clip.swf on
    // different paths, and the drip. Their thumbnails are the page, the SVG and the one real
    // picture.
    std::string title, file, body, thumbnail;  // no body: the dripping file
  } entries[] = {
      {"脚本地址", "/dl/x</script><script>alert(1)</script>.swf", "FWS" + std::string(400, 's'), "/t/evil.html"},
      {"图片地址", "/dl/y<img/src/onerror=alert(1)>.swf", "FWS" + std::string(450, 'i'), "/t/evil.svg"},
      {"甲站同名", "/a/clip.swf", "FWS" + std::string(500, 'a'), "/t/real.png"},
      {"乙站同名", "/b/clip.swf", "FWS" + std::string(550, 'b'), "/t/evil.html"},
      {"滴漏文件", "/drip.swf", "", "/t/evil.svg"},
  };
  std::vector<std::pair<std::string, std::string>> list;
  for (size_t i = 0; i < std::size(entries); ++i) {
    const auto& e = entries[i];
    const std::string detail = "/m/" + std::to_string(i) + ".html";
    // Entries with a body are served by the file server; the bodiless one points at the raw
    // server's drip.
    const std::string address = e.body.empty() ? raw.url(e.file) : site.files.url(e.file);
    remote.page(detail, "text/html; charset=utf-8", mediaPage(e.title, "<p>简介</p>", address));
    if (!e.body.empty()) site.files.page(e.file, "application/x-shockwave-flash", e.body);
    list.emplace_back(detail, e.thumbnail);
  }
  remote.page("/list.html", "text/html", mediaListPage(list));
  site.setFlashConfig(1, 0, 3);
  FlashSpec s = itemFor("/list.html", true);
  s.isDown = 1;
  const int32_t id = site.addFlashItem(s);

  // Sorted list of regular files outside any /flash/ folder. It is taken before and after the run,
  // and the two must be equal.
  auto outsideFlash = [&] {
    std::vector<std::string> all;
    for (const auto& e : std::filesystem::recursive_directory_iterator(site.folder.path()))
      if (e.is_regular_file() && e.path().string().find("/flash/") == std::string::npos) all.push_back(e.path().string());
    std::sort(all.begin(), all.end());
    return all;
  };
  const auto before = outsideFlash();

  EXPECT_EQ(test::markupProblem(site.beginFlash(id)), "");
  const auto pages = site.captureAllFlash(id);

  // One page per entry plus the end page: 6.
  ASSERT_EQ(pages.size(), std::size(entries) + 1) << "the run went through every line";
  for (size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(test::markupProblem(pages[i]), "") << "page " << i << ":\n" << pages[i];
    EXPECT_THAT(pages[i], Not(HasSubstr("alert(1)</script>"))) << i;
    EXPECT_THAT(pages[i], Not(HasSubstr("<img/src"))) << i;
  }
  // The closing script tag in the first address appears percent-encoded inside the link.
  EXPECT_THAT(pages[0], HasSubstr("showaddre.innerHTML=\"<a href='" +
                                  site.files.url("/dl/x%3C/script%3E%3Cscript%3Ealert(1)%3C/script%3E.swf")));
  // pages[4] is the fifth line, the dripping file.
  EXPECT_THAT(pages[4], HasSubstr("txt1.innerHTML='文件下载失败'")) << "the dripping file ends at its deadline";
  // Every file that came whole is stored, each row with its own; the dripping one is a failed
  // line that keeps nothing.
  for (const auto& e : entries) {
    SCOPED_TRACE(e.title);
    if (e.body.empty()) {
      EXPECT_EQ(site.count("SELECT COUNT(*) FROM QX_FlashList WHERE title='" + e.title + "'"), 0);
      continue;
    }
    ASSERT_EQ(site.count("SELECT COUNT(*) FROM QX_FlashList WHERE title='" + e.title + "'"), 1);
    const std::string showUrl = toTextOrEmpty(site.value("SELECT showurl FROM QX_FlashList WHERE title='" + e.title + "'"));
    ASSERT_THAT(showUrl, ::testing::StartsWith("UploadFile/"));
    std::ifstream in(site.folder / ("flash/" + showUrl), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), e.body) << showUrl;
  }
  // Only the picture became a thumbnail.
  EXPECT_EQ(site.count("SELECT COUNT(*) FROM QX_FlashList WHERE miniature<>''"), 1);
  const std::string miniature = toTextOrEmpty(site.value("SELECT miniature FROM QX_FlashList WHERE title='甲站同名'"));
  ASSERT_THAT(miniature, ::testing::StartsWith("UploadPic/"));
  EXPECT_EQ(std::filesystem::file_size(site.folder / ("flash/" + miniature)), 300u);
  // Nothing a browser would run as a page of the site, nothing unfinished, nothing elsewhere.
  EXPECT_EQ(filesBelow(site.folder / "flash", {".html", ".htm", ".svg", ".xhtml", ".shtml", ".xml"}), std::vector<std::string>{});
  // The work folder must hold no regular file after the run.
  for (const auto& e : std::filesystem::recursive_directory_iterator(toolkit::workFolder()))
    EXPECT_FALSE(e.is_regular_file()) << "left in the work folder: " << e.path();
  EXPECT_EQ(outsideFlash(), before);
}

// Each run test runs once for each value of bothEngines(), named by engineName.
INSTANTIATE_TEST_SUITE_P(Engines, FlashRunTest, bothEngines(), engineName);

// A row the database refuses keeps nothing: no counter, and the downloaded movie and the
// copied thumbnail are removed again (the refusal is made with a SQLite trigger).
TEST(FlashRunSqliteTest, AFailedRowTakesItsDownloadedFilesWithIt) {
  // Uses FlashSite directly rather than the engine-parameterized fixture, since the trigger below
  // is written in SQLite syntax.
  FlashSite site;
  site.files.page("/files/1.swf", "application/x-shockwave-flash", swfBody());
  site.files.page("/t/1.png", "image/png", std::string(300, 'p'));
  site.remote.page("/m/1.html", "text/html; charset=utf-8", mediaPage("坏行", "简介", site.files.url("/files/1.swf")));
  site.remote.page("/list.html", "text/html", mediaListPage({{"/m/1.html", site.files.url("/t/1.png")}}));
  // The trigger aborts every insert with "disk full", which must show on the line's page.
  site.site->Execute("CREATE TRIGGER refuse BEFORE INSERT ON QX_FlashList BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  site.setFlashConfig(1, 0);
  FlashSpec s;
  s.encoding = "UTF-8";
  s.remoteListUrl = site.remote.url("/list.html");
  s.findListCode = listRule(true);
  s.isDown = 1;
  const int32_t id = site.addFlashItem(s);
  site.beginFlash(id);
  const auto pages = site.captureAllFlash(id);
  EXPECT_THAT(pages[0], HasSubstr("disk full"));
  EXPECT_EQ(site.count("SELECT COUNT(*) FROM QX_FlashList"), 0);
  EXPECT_EQ(site.count("SELECT ShowCount FROM QX_Classify WHERE ClassID=14"), 0);
  // Any regular file left under flash/ would be the downloaded movie or the copied thumbnail; both
  // must have been removed.
  size_t files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(site.folder / "flash"))
    if (e.is_regular_file()) ++files;
  EXPECT_EQ(files, 0u);
}

}  // namespace
}  // namespace tv::test
