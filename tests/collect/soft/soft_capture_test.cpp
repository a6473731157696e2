// Whole software runs against a loopback software site: the list stage, each capture with its
// fields, the repeat rule, downloads (with progress, failures, the download test and the
// re-pack) and the rows written, on both database engines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>

#include "archive/zip_maker.h"
#include "collect/common/link_history.h"
#include "collect/soft/soft_site.h"
#include "platform/fs/fs.h"
#include "platform/http/http.h"
#include "support/page_markup.h"
#include "support/raw_http_server.h"
#include "support/tls_server.h"
#include "toolkit/sitepath.h"
#include "toolkit/vbprocess.h"

namespace tv::test {
namespace {

// What a detail page shows; links are the download links in page order.
struct SoftSpec {
  std::string name = "测试软件";
  std::string version = "1.0";
  std::string intro = "<p>一个很好用的测试软件。</p>";
  std::string language = "简体中文";
  std::string type = "国产软件";
  std::string licence = "免费软件";
  std::string os = "Linux";
  // Stored as SoftSize 1536, that is 1.5 × 1024, when no download replaces it.
  std::string size = "1.5 MB";
  std::string date = "2024-03-05";
  std::vector<std::string> links;
  std::string thumbnail;  // an <img class="thumb"> when set (markers 24 and 25 of thumbnailMarkers)
};

// Wraps each field in the element whose class the matching pageMarkers pair names. Every link
// becomes an <a href> inside ul.down, and the thumbnail comes last, only when set.
std::string detailPage(const SoftSpec& s) {
  std::string html = "<html><head><meta charset=\"utf-8\"></head><body><h1 class=\"name\">" + s.name +
                     "</h1><span class=\"ver\">" + s.version + "</span><div class=\"intro\">" + s.intro +
                     "</div><table><tr><td class=\"lang\">" + s.language + "</td><td class=\"type\">" + s.type +
                     "</td><td class=\"lic\">" + s.licence + "</td><td class=\"os\">" + s.os +
                     "</td><td class=\"size\">" + s.size + "</td><td class=\"date\">" + s.date +
                     "</td></tr></table><ul class=\"down\">";
  for (const auto& l : s.links) html += "<li><a href=\"" + l + "\">下载</a></li>";
  html += "</ul>";
  if (!s.thumbnail.empty()) html += "<img class=\"thumb\" src=\"" + s.thumbnail + "\">";
  return html + "</body></html>";
}

// Start and end strings of each field, an even key opening and the next odd key closing it;
// softRule turns them into the item's FindInfoCode. UpdateTimeRules replaces pair 8/9 to fix the
// date instead of reading it.
std::map<int, std::string> pageMarkers() {
  return {{0, "<h1 class=\"name\">"},  {1, "</h1>"},         {2, "<div class=\"intro\">"}, {3, "</div>"},
          {8, "<td class=\"date\">"},  {9, "</td>"},         {10, "<td class=\"size\">"},  {11, "</td>"},
          {12, "<td class=\"lang\">"}, {13, "</td>"},        {14, "<td class=\"type\">"},  {15, "</td>"},
          {16, "<td class=\"lic\">"},  {17, "</td>"},        {18, "<td class=\"os\">"},    {19, "</td>"},
          {26, "<ul class=\"down\">"}, {27, "</ul>"},        {28, "<a href=\""},           {29, "\""},
          {38, "<span class=\"ver\">"}, {39, "</span>"}};
}

// Same rules plus a pair for the thumbnail's src, so only tests that pass these markers capture a
// picture.
std::map<int, std::string> thumbnailMarkers() {
  auto m = pageMarkers();
  m[24] = "<img class=\"thumb\" src=\"";
  m[25] = "\"";
  return m;
}

// Deterministic filler ("abc…" repeating) so a stored file can be compared byte for byte with what
// was served.
std::string bytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

class SoftCaptureTest : public SoftSiteTest {
 protected:
  void SetUp() override {
    SoftSiteTest::SetUp();
    // An engine that is not available skips the test, and nothing else is set up.
    if (IsSkipped()) return;
    // A real archive for the re-pack and plain bytes for the rest.
    TempFolder made;
    // The archive's top folder ends in "_qs", the text RepackSuccessAndFailure names in
    // strLeachName; the re-pack renames that folder.
    ASSERT_TRUE(makeZip(made / "tool.zip", {{"tool_qs/readme.txt", bytes(3000)}, {"tool_qs/tool.exe", bytes(30000)}}));
    // Kept so the TLS test can serve the same archive from its own server.
    zipBytes = fs::readFile(made / "tool.zip").value_or("");
    files.route("/files/tool.zip", {RawHttpServer::answer(200, zipBytes)});
    // 12 KB is under the MaxDownSize of 20 set below, while big.zip's 40 KB is refused as too
    // large.
    files.route("/files/plain.zip", {RawHttpServer::answer(200, bytes(12 * 1024))});
    files.route("/files/big.zip", {RawHttpServer::answer(200, bytes(40 * 1024))});
    // Baseline for every test: downloads off, duplicates refused, no real-address lookup and no
    // re-pack. Tests change single keys through config().
    site.setSoftConfig({{"UseDownload", Variant(int32_t{0})}, {"RepeatDeal", Variant(int32_t{0})},
                        {"isProgress", Variant(int32_t{3})}, {"TrueAddress", Variant(int32_t{0})},
                        {"setInterval", Variant(int32_t{0})}, {"MaxDownSize", Variant(int32_t{20})},
                        {"AllowDownExt", Variant("zip|rar")}, {"FilePrefix", Variant("0")}, {"FileSuffix", Variant("0")},
                        {"isZipFile", Variant(int32_t{0})}, {"ZipMode", Variant(int32_t{1})},
                        {"ZipTimeout", Variant(int32_t{0})}, {"MaxZipsize", Variant(int32_t{0})},
                        {"AllowFileExt", Variant("zip|rar")}, {"DownFilePath", Variant("/soft/DownFile/")},
                        {"ReadmePath", Variant("/soft/readme/")}, {"ReadmeFile", Variant("")},
                        {"RarNoteFile", Variant("")}, {"WinRarPath", Variant("")}});
  }

  // Serves a list page with one detail page per spec and adds an item collecting it.
  int32_t addSoftItem(const std::vector<SoftSpec>& specs, std::map<std::string, Variant> columns = {},
                      const std::map<int, std::string>& markers = pageMarkers()) {
    // Each item gets its own path prefix, so the pages of several items in one test never share an
    // address, and so never share link history either.
    const std::string prefix = "/i" + std::to_string(++items) + "/";
    std::vector<std::string> links;
    for (size_t i = 0; i < specs.size(); ++i) {
      const std::string path = prefix + std::to_string(i) + ".html";
      remote.page(path, "text/html; charset=utf-8", detailPage(specs[i]));
      links.push_back(path);
    }
    serveList(remote, prefix + "list.html", links);
    // ClassID 9 is the class whose ShowCount the tests read back; SaveFilePath is where server
    // files land.
    std::map<std::string, Variant> c = {
        {"ItemName", Variant("软件项目")},
        {"ClassID", Variant(int32_t{9})},
        {"Encoding", Variant("UTF-8")},
        {"IsDown", Variant(int32_t{1})},
        {"AutoClass", Variant(int32_t{0})},
        {"PathForm", Variant(int32_t{0})},
        {"SaveFilePath", Variant("/soft/Server/")},
        {"star", Variant(int32_t{3})},
        {"RemoveCode", Variant("1|1|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0")},
        {"RemoteListUrl", Variant(remote.url(prefix + "list.html"))},
        {"FindListCode", Variant(std::string(kListPageRule))},
        {"FindInfoCode", Variant(softRule(markers, 52))},
    };
    // Caller columns override the defaults, for example MaxAddress, downid or PathForm.
    for (auto& [k, v] : columns) c[k] = v;
    return site.addItem(c);
  }

  void config(const std::map<std::string, Variant>& columns) { site.setSoftConfig(columns); }

  // The list stage and every capture request, following the refresh scripts.
  std::vector<std::string> run(int32_t itemId, bool zipSwitch = false) {
    const std::string id = std::to_string(itemId);
    // The begin request runs the list stage; its page is kept in begun for the tests that inspect
    // it.
    begun = site.softRequest(
        "action=begin&ChannelID=2&ItemID=" + id,
        [](soft::SoftCollection& sc) {
          sc.AdminName = "tester";
          sc.BeginCollection();
        },
        zipSwitch);
    std::vector<std::string> pages;
    std::string query = "action=savenew&ChannelID=2&ItemID=" + id;
    // Follows each page's refresh script to the next capture query until a page has none, which is
    // the run's closing page. With two detail pages that is three pages: two captures and the end
    // page. The limit of 20 stops a run that never ends.
    for (int limit = 20; limit > 0; --limit) {
      std::string out = site.softRequest(
          query,
          [](soft::SoftCollection& sc) {
            sc.AdminName = "tester";
            sc.CollectNextPage();
          },
          zipSwitch);
      pages.push_back(out);
      const std::string marker = "buildRefresh(){window.location.href='admin_SoftGather.asp?";
      auto at = out.find(marker);
      if (at == std::string::npos) break;
      at += marker.size();
      // The next query is the text between the marker and the closing quote of the location.
      query = out.substr(at, out.find('\'', at) - at);
    }
    return pages;
  }

  int64_t count(const std::string& sql) { return site.count(sql); }
  std::string text(const std::string& sql) { return toTextOrEmpty(site.value(sql)); }
  // Number of captures counted for a class; each stored row adds one.
  int64_t showCount(int classId) { return count("SELECT ShowCount FROM QX_Classify WHERE ClassID=" + std::to_string(classId)); }
  // Absolute path of a file below the site's folder; rel has no leading slash.
  std::string physical(const std::string& rel) { return site.folder / rel; }
  // Date folder the toolkit builds in a request, so expected paths match the folder the run stores
  // into on the same day.
  std::string today(int16_t form) {
    std::string out;
    site.softRequest("ChannelID=2", [&](soft::SoftCollection& sc) { out = sc.toolkit().BuildDatePath(form); });
    return out;
  }

  RawHttpServer files;
  std::string zipBytes;
  std::string begun;
  int items = 0;
};

// MaxAddress 1 keeps two of the first program's three links and the second program's only link.
// Three pages: two captures and the end page.
TEST_P(SoftCaptureTest, RunWithoutDownloadsStoresEveryFieldAndEndsTheRun) {
  SoftSpec a;
  a.name = "甲软件";
  a.links = {"/d/a1.zip", "/d/a2.zip", "/d/a3.zip"};
  SoftSpec b;
  b.name = "乙软件";
  b.links = {"/d/b1.zip"};
  const int32_t item = addSoftItem({a, b}, {{"MaxAddress", Variant(int32_t{1})}});
  const auto pages = run(item);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_NE(pages[0].find("<script>txt1.innerHTML='软件采集成功';txt2.innerHTML='软件采集成功';</script>"),
            std::string::npos);
  // The progress bar only appears when a download happens.
  EXPECT_EQ(pages[0].find("tablePros"), std::string::npos) << "no bar without downloads";
  EXPECT_EQ(count("SELECT COUNT(*) FROM QX_SoftList"), 2);
  EXPECT_EQ(text("SELECT DownAddress FROM QX_SoftList WHERE SoftName='甲软件'"),
            "点击此处下载|点击此处下载|||" + remote.url("/d/a1.zip") + "|" + remote.url("/d/a2.zip"));
  EXPECT_EQ(text("SELECT DownAddress FROM QX_SoftList WHERE SoftName='乙软件'"),
            "点击此处下载|||" + remote.url("/d/b1.zip"));
  EXPECT_EQ(text("SELECT SoftVer FROM QX_SoftList WHERE SoftName='甲软件'"), "1.0");
  // "1.5 MB" on the page becomes 1536.
  EXPECT_EQ(count("SELECT SoftSize FROM QX_SoftList WHERE SoftName='甲软件'"), 1536);
  EXPECT_EQ(text("SELECT RunSystem FROM QX_SoftList WHERE SoftName='甲软件'"), "Linux");
  EXPECT_EQ(text("SELECT username FROM QX_SoftList WHERE SoftName='甲软件'"), "tester");
  EXPECT_EQ(count("SELECT COUNT(*) FROM QX_SoftList WHERE ClassID=9 And ChannelID=2 And isUpdate=1"), 2);
  // No server was chosen, so no download-server row is written.
  EXPECT_EQ(count("SELECT COUNT(*) FROM QX_DownAddress"), 0);
  EXPECT_EQ(showCount(9), 2);
  EXPECT_NE(pages[2].find("action=yes"), std::string::npos);
  // The list stage's temporary link file is removed once the run ends.
  EXPECT_FALSE(fs::exists(physical("admin/tmpSoftlist" + std::to_string(item) + ".dat")));
}

// Each case clears the table and captures one program with one changed field. An out-of-range
// value falls back to a default: a 41-character version is stored empty while 40 characters are
// kept.
TEST_P(SoftCaptureTest, FieldRules) {
  struct Case {
    const char* name;
    std::function<void(SoftSpec&)> spec;
    std::map<std::string, Variant> item;
    std::string column;
    std::string stored;
  } cases[] = {
      {"a one-character type", [](SoftSpec& s) { s.type = "x"; }, {}, "SoftType", "国产软件"},
      {"a 21-character type", [](SoftSpec& s) { s.type = std::string(21, 't'); }, {}, "SoftType", "国产软件"},
      {"a patch type is renamed", [](SoftSpec& s) { s.type = "注册/破解补丁"; }, {}, "SoftType", "破解注册"},
      {"a 40-character version", [](SoftSpec& s) { s.version = std::string(40, 'v'); }, {}, "SoftVer",
       std::string(40, 'v')},
      {"a 41-character version is dropped", [](SoftSpec& s) { s.version = std::string(41, 'v'); }, {}, "SoftVer", ""},
      {"a one-character language", [](SoftSpec& s) { s.language = "中"; }, {}, "Languages", "简体中文"},
      {"a 49-character system", [](SoftSpec& s) { s.os = std::string(49, 'o'); }, {}, "RunSystem",
       "Win9X/Win2000/WinXP/Win2003"},
      {"a short introduction becomes the name", [](SoftSpec& s) { s.intro = "好"; }, {}, "content", "测试软件"},
  };
  for (const auto& c : cases) {
    site.site->Execute("DELETE FROM QX_SoftList");
    SoftSpec s;
    c.spec(s);
    s.links = {"/d/x.zip"};
    // A new item per case, so the link history of an earlier case never skips this capture.
    run(addSoftItem({s}, c.item));
    EXPECT_EQ(text("SELECT " + c.column + " FROM QX_SoftList"), c.stored) << c.name;
  }
}

// The stored SoftTime depends on where the date comes from: the page, the capture time (IsNowTime)
// or a fixed date set in the markers.
TEST_P(SoftCaptureTest, UpdateTimeRules) {
  auto stored = [&](std::map<std::string, Variant> item, std::map<int, std::string> markers) {
    site.site->Execute("DELETE FROM QX_SoftList");
    SoftSpec s;
    s.links = {"/d/x.zip"};
    run(addSoftItem({s}, item, markers));
    return toDate(site.value("SELECT SoftTime FROM QX_SoftList"));
  };
  auto markers = pageMarkers();
  // Only the day is compared; the time of day is not taken from the page.
  const double cut = stored({}, markers).serial;
  EXPECT_EQ(std::floor(cut), std::floor(toDate(Variant("2024-03-05")).serial));
  const double nowish = stored({{"IsNowTime", Variant(int32_t{1})}}, markers).serial;
  EXPECT_GT(nowish, toDate(Variant("2025-01-01")).serial) << "IsNowTime ignores the page's date";
  // A start marker of "0" makes the end marker a literal date instead of a closing string.
  markers[8] = "0";
  markers[9] = "2023-07-01";
  const double fixed = stored({}, markers).serial;
  EXPECT_EQ(std::floor(fixed), std::floor(toDate(Variant("2023-07-01")).serial));
  EXPECT_GT(fixed - std::floor(fixed), 0.0) << "a fixed date takes the time of day of the capture";
}

// RepeatDeal decides what a second capture of the same program does. 0 refuses it (1 row, counted
// once), 1 updates the row in place (1 row, SoftVer back to "1.0"), and 2 adds a second row (2
// rows, counted twice).
TEST_P(SoftCaptureTest, RepeatRule) {
  SoftSpec s;
  s.links = {"/d/x.zip"};
  struct Case {
    int repeatDeal;
    const char* outcome;
    int64_t rows;
    int64_t counted;
  } cases[] = {{0, "<script>txt1.innerHTML='软件采集失败';txt2.innerHTML='目标软件已存在，不予采集';</script>", 1, 1},
               {1, "<script>txt1.innerHTML='软件采集成功';", 1, 1},
               {2, "<script>txt1.innerHTML='软件采集成功';", 2, 2}};
  for (const auto& c : cases) {
    site.site->Execute("DELETE FROM QX_SoftList");
    // Resets the counter so each case's expectation counts only its own runs.
    site.site->Execute("UPDATE QX_Classify SET ShowCount=0");
    config({{"RepeatDeal", Variant(int32_t{c.repeatDeal})}});
    const int32_t item = addSoftItem({s});
    run(item);
    // Marks the first run's row, so case 1 can show that the second run overwrote it.
    site.site->Execute("UPDATE QX_SoftList SET SoftVer='old'");
    // The repeat rule is the guard for links the item's history does not know.
    collect::forgetLinkHistory(*site.site, "soft", item);
    const auto pages = run(item);
    EXPECT_NE(pages[0].find(c.outcome), std::string::npos) << c.repeatDeal;
    EXPECT_EQ(count("SELECT COUNT(*) FROM QX_SoftList"), c.rows) << c.repeatDeal;
    EXPECT_EQ(showCount(9), c.counted) << c.repeatDeal;
    if (c.repeatDeal == 1) {
      EXPECT_EQ(text("SELECT SoftVer FROM QX_SoftList"), "1.0");
    }
  }
}

// 12 × 1024 = 12288 bytes is shown as "12.0KB (12,288 Bytes)". The stored SoftSize becomes 12, the
// file's size in KB.
TEST_P(SoftCaptureTest, DownloadWithProgressStoresTheFile) {
  config({{"UseDownload", Variant(int32_t{1})}});
  SoftSpec s;
  s.links = {files.url("/files/plain.zip")};
  const auto pages = run(addSoftItem({s}));
  const std::string& page = pages[0];
  EXPECT_NE(page.find("id=tablePros"), std::string::npos);
  EXPECT_NE(page.find("<span id=Proess1 style=\"color: red;\"></span>"), std::string::npos);
  EXPECT_NE(page.find("<script>txt3.innerHTML=\"12.0KB (12,288 Bytes)\";</script>"), std::string::npos);
  EXPECT_NE(page.find("<script>showaddre.innerHTML=\"<a href='" + files.url("/files/plain.zip")), std::string::npos);
  EXPECT_NE(page.find("<script>tablePros.style.width=400;</script>"), std::string::npos);
  EXPECT_NE(page.find("Proess1.innerHTML='进度："), std::string::npos);
  // Files land in /soft/UploadFile/ under today's date folder (form 0).
  const std::string folder = "/soft/UploadFile/" + today(0);
  EXPECT_EQ(text("SELECT DownAddress FROM QX_SoftList"), "点击此处下载|||" + folder + "plain.zip");
  EXPECT_NE(page.find("<script>txt5.innerHTML='下载地址：<a href=\"" + folder + "plain.zip\""), std::string::npos)
      << "the run shows the address the row stores";
  EXPECT_EQ(count("SELECT SoftSize FROM QX_SoftList"), 12) << "the file's size replaces the page's";
  // substr(1) drops the leading slash so physical() joins a relative path.
  EXPECT_EQ(fs::readFile(physical(folder.substr(1) + "plain.zip")).value_or(""), bytes(12 * 1024));
}

// With downid set, the file goes to the download server below SaveFilePath (PathForm 9 gives the
// wangluo/ folder). The row's address field is only "|||", and the file name is kept in
// QX_DownAddress.
TEST_P(SoftCaptureTest, DownloadServerRowForNewAndUpdatedSoftware) {
  config({{"UseDownload", Variant(int32_t{1})}, {"RepeatDeal", Variant(int32_t{1})}, {"isProgress", Variant(int32_t{0})}});
  SoftSpec s;
  s.links = {files.url("/files/plain.zip")};
  const int32_t item = addSoftItem({s}, {{"downid", Variant(int32_t{1})}, {"PathForm", Variant(int32_t{9})}});
  const auto pages = run(item);
  EXPECT_EQ(pages[0].find("tablePros"), std::string::npos) << "isProgress 0 draws nothing";
  EXPECT_EQ(text("SELECT DownAddress FROM QX_SoftList"), "|||");
  const std::string softid = text("SELECT softid FROM QX_SoftList");
  EXPECT_EQ(text("SELECT DownFileName FROM QX_DownAddress WHERE ChannelID=2 And softid=" + softid), "wangluo/plain.zip");
  // The run shows the address the site gives: the server's path and the stored file's name.
  EXPECT_NE(pages[0].find("<script>txt5.innerHTML='下载地址：<a href=\"/soft/UploadFile/wangluo/plain.zip\" target=\"_blank\">"),
            std::string::npos)
      << pages[0];
  EXPECT_TRUE(fs::isFile(physical("soft/Server/wangluo/plain.zip")));
  // Changes the server row so the second run (RepeatDeal 1) must rewrite it: one row, downid back
  // to the item's 1, and a new name.
  site.site->Execute("UPDATE QX_DownAddress SET downid=7, DownFileName='old.zip'");
  run(item);
  EXPECT_EQ(count("SELECT COUNT(*) FROM QX_DownAddress"), 1);
  EXPECT_EQ(text("SELECT downid FROM QX_DownAddress"), "1");
  // The first run's plain.zip is still there: the file of the second is stored beside it
  // under a name of its own, which the row records.
  const std::string again = text("SELECT DownFileName FROM QX_DownAddress");
  EXPECT_TRUE(again.starts_with("wangluo/") && again.ends_with(".zip") && again != "wangluo/plain.zip") << again;
  EXPECT_TRUE(fs::isFile(physical("soft/Server/" + again)));
}

// TrueAddress 1 follows the redirect and stores the final address without downloading; the size is
// the one the server reports for plain.zip.
TEST_P(SoftCaptureTest, RealAddressWithoutDownloading) {
  config({{"TrueAddress", Variant(int32_t{1})}});
  files.route("/go/plain", {RawHttpServer::answer(302, "", {{"Location", "/files/plain.zip"}})});
  SoftSpec s;
  s.links = {files.url("/go/plain")};
  auto pages = run(addSoftItem({s}));
  const std::string real = files.url("/files/plain.zip");
  EXPECT_NE(pages[0].find("<span id=showaddre><a href='" + real + "'"), std::string::npos);
  EXPECT_EQ(text("SELECT DownAddress FROM QX_SoftList"), "点击此处下载|||" + real);
  EXPECT_EQ(count("SELECT SoftSize FROM QX_SoftList"), 12) << "the size the server reports";
  // With a download server the real address's file name is the server file.
  site.site->Execute("DELETE FROM QX_SoftList");
  run(addSoftItem({s}, {{"downid", Variant(int32_t{1})}}));
  EXPECT_EQ(text("SELECT DownAddress FROM QX_SoftList"), "|||");
  EXPECT_EQ(text("SELECT DownFileName FROM QX_DownAddress"), "plain.zip");
}

// A missing file and a 40 KB file over MaxDownSize 20 both fail the line before any row or count
// is written.
TEST_P(SoftCaptureTest, FailedDownloadsStoreNothing) {
  config({{"UseDownload", Variant(int32_t{1})}});
  struct Case {
    const char* name;
    std::string link;
  } cases[] = {{"404", files.url("/files/missing.zip")}, {"over MaxDownSize", files.url("/files/big.zip")}};
  for (const auto& c : cases) {
    SoftSpec s;
    s.links = {c.link};
    const auto pages = run(addSoftItem({s}));
    EXPECT_NE(pages[0].find("<script>txt1.innerHTML='软件下载失败';txt2.innerHTML='<font color=blue>"), std::string::npos)
        << c.name;
    EXPECT_EQ(pages[0].find("软件采集成功"), std::string::npos) << c.name;
    EXPECT_EQ(count("SELECT COUNT(*) FROM QX_SoftList"), 0) << c.name;
    EXPECT_EQ(showCount(9), 0) << c.name;
    // Neither the refused big.zip nor a partial copy of it stays in the upload folder.
    EXPECT_FALSE(fs::exists(physical("soft/UploadFile/" + today(0) + "big.zip"))) << c.name;
  }
}

// UseDownload 9 downloads into the server folder and reports success, but writes no row, server
// row or class count.
TEST_P(SoftCaptureTest, DownloadTestModeDownloadsButWritesNoRow) {
  config({{"UseDownload", Variant(int32_t{9})}});
  SoftSpec s;
  s.links = {files.url("/files/plain.zip")};
  const int32_t item = addSoftItem({s}, {{"downid", Variant(int32_t{1})}});
  const auto pages = run(item);
  EXPECT_NE(pages[0].find("<script>txt1.innerHTML='软件采集成功';"), std::string::npos);
  EXPECT_EQ(count("SELECT COUNT(*) FROM QX_SoftList"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM QX_DownAddress"), 0);
  EXPECT_EQ(showCount(9), 0);
  EXPECT_TRUE(fs::isFile(physical("soft/Server/" + today(0) + "plain.zip")));
  // The page still counts in the run's summary.
  EXPECT_NE(pages[1].find("action=yes"), std::string::npos);
  // The session's success counter still counts the line.
  EXPECT_EQ(toLong(site.host.session().Get("SucceedCount")), 1);
}

// Runs with the re-pack switch on. broken.zip is 20 KB of letters, not an archive, so its line
// fails while the real tool.zip is re-packed.
TEST_P(SoftCaptureTest, RepackSuccessAndFailure) {
  config({{"UseDownload", Variant(int32_t{1})}, {"isZipFile", Variant(int32_t{1})}, {"FilePrefix", Variant("@NULLmysoft")}});
  files.route("/files/broken.zip", {RawHttpServer::answer(200, bytes(20 * 1024))});
  SoftSpec good;
  good.name = "好包";
  good.links = {files.url("/files/tool.zip")};
  SoftSpec bad;
  bad.name = "坏包";
  bad.links = {files.url("/files/broken.zip")};
  // strLeachName "_qs" is the ending of the archive's top folder "tool_qs".
  const auto pages = run(addSoftItem({good, bad}, {{"strLeachName", Variant("_qs")}}), true);
  const std::string folder = "soft/UploadFile/" + today(0);
  EXPECT_NE(pages[0].find("恭喜您！压缩文档处理成功。"), std::string::npos);
  // The re-packed file keeps tool.zip's name in the upload folder; this address starts with "/".
  EXPECT_EQ(text("SELECT DownAddress FROM QX_SoftList WHERE SoftName='好包'"), "点击此处下载|||/" + folder + "tool.zip");
  auto packed = readZip(physical(folder + "tool.zip"));
  ASSERT_FALSE(packed.empty());
  EXPECT_EQ(packed.begin()->first.rfind("toolmysoft/", 0), 0u) << "the re-packer names the top folder";
  // An archive the re-packer cannot handle is not what the item asks to store: the line
  // fails with the re-packer's reason and keeps neither a row nor the file.
  EXPECT_NE(pages[1].find("<script>showaddre.innerHTML='<font color=red>"), std::string::npos);
  EXPECT_EQ(count("SELECT COUNT(*) FROM QX_SoftList WHERE SoftName='坏包'"), 0);
  // The failed archive is kept neither in the upload folder nor in DownFilePath.
  EXPECT_FALSE(fs::exists(physical(folder + "broken.zip")));
  EXPECT_FALSE(fs::exists(physical("soft/DownFile/broken.zip")));
}

// A private https server whose authority the settings name: the file is fetched, stored and
// re-packed; while that authority is not trusted the line fails and says so.
TEST_P(SoftCaptureTest, HttpsDownloadFromAPrivateAuthority) {
  // Serves a copy of the real archive over TLS from a temporary folder.
  TempFolder served;
  served.write("tool.zip", zipBytes);
  TlsServer tls(served.path());
  // Restore puts the saved HTTP settings back when the test ends, even after a failed ASSERT
  // returns early.
  const http::Settings saved = http::settings();
  struct Restore {
    http::Settings s;
    ~Restore() { http::setSettings(s); }
  } restore{saved};
  config({{"UseDownload", Variant(int32_t{1})}, {"isZipFile", Variant(int32_t{1})}});
  SoftSpec spec;
  spec.name = "加密包";
  spec.links = {tls.url("/tool.zip")};

  http::Settings untrusted = saved;
  // No retries, so the refused certificate fails the line at once.
  untrusted.retries = 0;
  http::setSettings(untrusted);
  auto pages = run(addSoftItem({spec}), true);
  ASSERT_FALSE(pages.empty());
  EXPECT_NE(pages[0].find("文件服务器的证书未通过验证"), std::string::npos);
  EXPECT_EQ(count("SELECT COUNT(*) FROM QX_SoftList WHERE SoftName='加密包'"), 0);

  http::Settings trusted = untrusted;
  // Trusting the server's own CA file lets the same link download; a new item is added so the link
  // is not already in the item's history.
  trusted.caFile = tls.caFile();
  http::setSettings(trusted);
  pages = run(addSoftItem({spec}), true);
  const std::string folder = "soft/UploadFile/" + today(0);
  ASSERT_FALSE(pages.empty());
  EXPECT_NE(pages[0].find("恭喜您！压缩文档处理成功。"), std::string::npos);
  EXPECT_EQ(text("SELECT DownAddress FROM QX_SoftList WHERE SoftName='加密包'"), "点击此处下载|||/" + folder + "tool.zip");
  EXPECT_FALSE(readZip(physical(folder + "tool.zip")).empty());
}

// A file the re-packer leaves alone by design is stored as it came: the row keeps it, the
// line is not failed, and the page says why it was not re-packed, not that it failed.
TEST_P(SoftCaptureTest, FilesNotRepackedByDesignAreStoredAsTheyCame) {
  TempFolder made;
  ASSERT_TRUE(makeZip(made / "tiny.zip", {{"tiny/a.txt", "hello"}}));
  // The archive holds only the 5 bytes of "hello", yet the file itself is at least 100 bytes, so
  // the download lets it in.
  const std::string tiny = fs::readFile(made / "tiny.zip").value_or("");
  ASSERT_GE(tiny.size(), 100u) << "the download's least size lets it in";
  // gz is allowed for download through AllowDownExt but is not among the types the re-packer
  // handles (zip|rar).
  files.route("/files/tool.tar.gz", {RawHttpServer::answer(200, bytes(4096))});
  files.route("/files/tiny.zip", {RawHttpServer::answer(200, tiny)});
  struct Case {
    const char* name;
    std::string file;
    std::string content;
    const char* note;
  } cases[] = {
      {"a type the re-packer does not handle", "tool.tar.gz", bytes(4096), "此文件类型不在处理之列（允许处理的文件类型有 zip|rar）"},
      {"an archive holding under 100 bytes", "tiny.zip", tiny, "解压后的内容只有 5 字节"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    site.site->Execute("DELETE FROM QX_SoftList");
    config({{"UseDownload", Variant(int32_t{1})}, {"isZipFile", Variant(int32_t{1})}, {"AllowDownExt", Variant("zip|rar|gz")}});
    SoftSpec s;
    s.links = {files.url("/files/" + c.file)};
    const int32_t item = addSoftItem({s});
    const auto pages = run(item, true);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_NE(pages[0].find("<script>showaddre.innerHTML='<font color=blue>未重新打包：" + std::string(c.note)),
              std::string::npos)
        << pages[0];
    EXPECT_NE(pages[0].find("已按原样保存"), std::string::npos);
    EXPECT_EQ(pages[0].find("文件类型不对"), std::string::npos);
    EXPECT_EQ(pages[0].find("压缩文档处理失败"), std::string::npos);
    EXPECT_NE(pages[0].find("<script>txt1.innerHTML='软件采集成功';"), std::string::npos);
    const std::string folder = "soft/UploadFile/" + today(0);
    EXPECT_EQ(text("SELECT DownAddress FROM QX_SoftList"), "点击此处下载|||/" + folder + c.file);
    EXPECT_EQ(fs::readFile(physical(folder + c.file)).value_or(""), c.content) << "stored as it came";
    EXPECT_FALSE(fs::exists(physical("soft/DownFile/" + c.file))) << "the download folder keeps nothing";
    // The run record counts the line as stored and not failed.
    auto rs = site.collection->Execute("SELECT Outcome,Failed,Stored FROM QX_CollectRun WHERE ItemID=" + std::to_string(item));
    ASSERT_FALSE(rs->Eof());
    EXPECT_EQ(toLong(rs->Field(1)), 0);
    EXPECT_EQ(toLong(rs->Field(2)), 1);
    EXPECT_NE(toTextOrEmpty(rs->Field(0)), "failed");
    // Empties the upload folder so the next case's file checks start clean.
    std::filesystem::remove_all(physical("soft/UploadFile"));
  }
}

TEST_P(SoftCaptureTest, TwoSitesWhoseFilesShareANameKeepTheirOwnFiles) {
  // Each site serves its own tool.zip; the second program stored must not take the first's
  // file, whether downloaded as it is or re-packed.
  RawHttpServer other;
  // A second archive with different contents, served under the same file name by another server.
  TempFolder made;
  ASSERT_TRUE(makeZip(made / "other.zip", {{"other/other.exe", bytes(25000)}}));
  other.route("/files/tool.zip", {RawHttpServer::answer(200, fs::readFile(made / "other.zip").value_or(""))});
  struct Case {
    const char* name;
    int32_t isZipFile;
  } cases[] = {{"Downloaded", 0}, {"Repacked", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    site.site->Execute("DELETE FROM QX_SoftList");
    // MaxDownSize is raised above the fixture's 20 so neither archive is refused for its size.
    config({{"UseDownload", Variant(int32_t{1})}, {"isZipFile", Variant(c.isZipFile)}, {"isProgress", Variant(int32_t{0})},
            {"MaxDownSize", Variant(int32_t{200})}});
    SoftSpec first;
    first.name = "甲站软件";
    first.links = {files.url("/files/tool.zip")};
    SoftSpec second;
    second.name = "乙站软件";
    second.links = {other.url("/files/tool.zip")};
    run(addSoftItem({first}), true);
    run(addSoftItem({second}), true);
    auto storedAt = [&](const std::string& name) {
      const std::string address = text("SELECT DownAddress FROM QX_SoftList WHERE SoftName='" + name + "'");
      // The stored address is whatever follows the last "|||".
      return address.substr(address.rfind("|||") + 3);
    };
    const std::string a = storedAt(first.name), b = storedAt(second.name);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_NE(a, b);
    auto entries = [&](const std::string& stored) {
      std::vector<std::string> names;
      // substr(1) turns the stored "/soft/…" address into a path relative to the site folder.
      for (const auto& [n, d] : readZip(physical(stored.substr(1)))) names.push_back(n);
      std::sort(names.begin(), names.end());
      return names;
    };
    EXPECT_EQ(entries(a), (std::vector<std::string>{"tool_qs/readme.txt", "tool_qs/tool.exe"}));
    EXPECT_EQ(entries(b), std::vector<std::string>{"other/other.exe"});
    std::filesystem::remove_all(physical("soft/UploadFile"));
  }
}

// A trigger refuses inserts into each table in turn; any refused write leaves no row, no class
// count and no server file. SQLite aborts in the trigger itself, PostgreSQL needs a plpgsql
// function that the trigger executes.
TEST_P(SoftCaptureTest, AFailedWriteKeepsNothing) {
  config({{"UseDownload", Variant(int32_t{1})}});
  for (const std::string table : {"QX_SoftList", "QX_DownAddress"}) {
    if (site.engine == db::Engine::SQLite) {
      site.site->Execute("CREATE TRIGGER refuse BEFORE INSERT ON " + table + " BEGIN SELECT RAISE(ABORT,'refused'); END");
    } else {
      site.site->Execute("CREATE OR REPLACE FUNCTION refuse() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused'; END $$ "
                         "LANGUAGE plpgsql");
      site.site->Execute("CREATE TRIGGER refuse BEFORE INSERT ON " + table + " FOR EACH ROW EXECUTE FUNCTION refuse()");
    }
    SoftSpec s;
    s.links = {files.url("/files/plain.zip")};
    const auto pages = run(addSoftItem({s}, {{"downid", Variant(int32_t{1})}}));
    EXPECT_NE(pages[0].find("保存软件出错"), std::string::npos) << table;
    EXPECT_EQ(count("SELECT COUNT(*) FROM QX_SoftList"), 0) << table;
    EXPECT_EQ(showCount(9), 0) << table;
    EXPECT_FALSE(fs::exists(physical("soft/Server/" + today(0) + "plain.zip"))) << table;
    // PostgreSQL needs the table name to drop a trigger; SQLite does not.
    site.site->Execute(site.engine == db::Engine::SQLite ? "DROP TRIGGER refuse" : "DROP TRIGGER refuse ON " + table);
  }
}

// Every fault of a line fails it with its own message: no row, no file left behind, the
// counters as the rows, and the run's record says failed.
TEST_P(SoftCaptureTest, EveryFaultFailsTheLineWithItsMessage) {
  // tool.exe is a type AllowDownExt refuses; cut.zip announces 16384 bytes but sends 4096, so its
  // transfer ends short.
  files.route("/files/tool.exe", {RawHttpServer::answer(200, bytes(4096))});
  files.route("/files/cut.zip", {RawHttpServer::answer(200, bytes(4096), {{"Content-Length", "16384"}})});
  files.route("/files/broken.zip", {RawHttpServer::answer(200, bytes(20 * 1024))});
  // Turns on, or drops, the trigger that refuses inserts into QX_SoftList.
  auto refuseInserts = [this](bool on) {
    if (site.engine == db::Engine::SQLite) {
      site.site->Execute(on ? "CREATE TRIGGER refuse BEFORE INSERT ON QX_SoftList BEGIN SELECT RAISE(ABORT,'refused'); END"
                            : "DROP TRIGGER refuse");
    } else if (on) {
      site.site->Execute("CREATE OR REPLACE FUNCTION refuse() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused'; END $$ "
                         "LANGUAGE plpgsql");
      site.site->Execute("CREATE TRIGGER refuse BEFORE INSERT ON QX_SoftList FOR EACH ROW EXECUTE FUNCTION refuse()");
    } else {
      site.site->Execute("DROP TRIGGER refuse ON QX_SoftList");
    }
  };
  // Renaming the table makes the duplicate check's query fail; the second call restores the name.
  auto hideTable = [this](bool on) {
    site.site->Execute(on ? "ALTER TABLE QX_SoftList RENAME TO QX_SoftListAway" : "ALTER TABLE QX_SoftListAway RENAME TO QX_SoftList");
  };
  struct Case {
    const char* name;
    std::string link;
    bool repack;
    std::function<void(bool)> fault;  // on before the run, off after it
    const char* message;
  } cases[] = {
      {"download refused: a type not allowed", files.url("/files/tool.exe"), false, nullptr,
       "软件下载失败：文件类型不正确，本次下载失败！允许下载的文件类型有 zip|rar，请在“软件采集基本设置”中设置"},
      {"download refused: not found", files.url("/files/missing.zip"), false, nullptr, "软件下载失败："},
      {"download cut off", files.url("/files/cut.zip"), false, nullptr, "软件下载失败："},
      {"re-pack failing", files.url("/files/broken.zip"), true, nullptr, "压缩文档处理失败："},
      {"duplicate check failing", files.url("/files/plain.zip"), false, hideTable, "检查重复软件出错！"},
      {"row insert failing", files.url("/files/plain.zip"), false, refuseInserts, "保存软件出错！"},
  };
  // Counts regular files below rel. A missing folder sets ec, which ends the loop, so the count is
  // 0.
  auto filesUnder = [this](const std::string& rel) {
    int n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(physical(rel), ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      if (it->is_regular_file()) ++n;
    return n;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    config({{"UseDownload", Variant(int32_t{1})}, {"isZipFile", Variant(int32_t{c.repack ? 1 : 0})}});
    SoftSpec s;
    s.links = {c.link};
    const int32_t item = addSoftItem({s});
    // The fault is undone right after the run, so the checks below and the next case see a working
    // table.
    if (c.fault) c.fault(true);
    const auto pages = run(item, c.repack);
    if (c.fault) c.fault(false);
    // Two pages: the failed line and the closing page.
    ASSERT_EQ(pages.size(), 2u) << "the run goes on to its end";
    EXPECT_EQ(pages[0].find("软件采集成功"), std::string::npos);
    EXPECT_EQ(count("SELECT COUNT(*) FROM QX_SoftList"), 0);
    EXPECT_EQ(showCount(9), 0);
    EXPECT_EQ(toLong(site.host.session().Get("SucceedCount")), 0);
    EXPECT_EQ(filesUnder("soft/UploadFile"), 0);
    EXPECT_EQ(filesUnder("soft/DownFile"), 0);
    auto rs = site.collection->Execute("SELECT Outcome,Failed,Stored,Messages FROM QX_CollectRun WHERE ItemID=" +
                                       std::to_string(item));
    ASSERT_FALSE(rs->Eof());
    EXPECT_EQ(toTextOrEmpty(rs->Field(0)), "failed");
    EXPECT_EQ(toLong(rs->Field(1)), 1);
    EXPECT_EQ(toLong(rs->Field(2)), 0);
    EXPECT_NE(toTextOrEmpty(rs->Field(3)).find(c.message), std::string::npos) << toTextOrEmpty(rs->Field(3));
    // Every message starts with the line's title, here the default name "测试软件".
    EXPECT_NE(toTextOrEmpty(rs->Field(3)).find("测试软件: "), std::string::npos) << "the line's title leads its message";
  }
}

TEST_P(SoftCaptureTest, ListStageAndShortAddresses) {
  serveList(remote, "/short/list.html", {"http://a/"});
  SoftSpec s;
  const int32_t item = addSoftItem({s}, {{"RemoteListUrl", Variant(remote.url("/short/list.html"))}});
  // A leftover value shows that the list stage resets tmpDirCount to 0.
  site.host.session().Set("tmpDirCount", Variant(int32_t{7}));
  const auto pages = run(item);
  EXPECT_EQ(toLong(site.host.session().Get("tmpDirCount")), 0);
  // The begin page refreshes to the first capture after 1000 ms.
  EXPECT_NE(begun.find("setTimeout('reFresh()',1000);"), std::string::npos);
  // A nine-character address produces no capture output and no row.
  EXPECT_EQ(pages[0].find("txt1"), std::string::npos);
  EXPECT_EQ(count("SELECT COUNT(*) FROM QX_SoftList"), 0);
}

// A hostile site: its download link closes the run page's script and opens one of its own.
// The whole progress block, the download's scripts and the outcome keep it as text, the
// address shown is the one that went out (escapes kept), and the file's name is plain.
TEST_P(SoftCaptureTest, AHostileDownloadAddressStaysTextOnTheRunPage) {
  config({{"UseDownload", Variant(int32_t{1})}, {"TrueAddress", Variant(int32_t{1})}});
  // Routes use the percent-escaped paths, because the links' < and > are escaped on the way out.
  files.route("/dl/x%3C/script%3E%3Cscript%3Ealert(1)%3C/script%3E.zip", {RawHttpServer::answer(200, bytes(12 * 1024))});
  files.route("/dl/y%3Cimg/src/onerror=alert(1)%3E.zip", {RawHttpServer::answer(200, bytes(12 * 1024))});
  files.route("/go/z", {RawHttpServer::answer(302, "", {{"Location", "/dl/y%3Cimg/src/onerror=alert(1)%3E.zip"}})});
  SoftSpec a;
  a.name = "脚本地址";
  a.links = {files.url("/dl/x</script><script>alert(1)</script>.zip")};
  SoftSpec b;
  b.name = "图片地址";
  b.links = {files.url("/dl/y<img/src/onerror=alert(1)>.zip")};
  SoftSpec c;
  c.name = "跳转地址";
  c.links = {files.url("/go/z")};
  const auto pages = run(addSoftItem({a, b, c}));
  // Three capture pages plus the closing page.
  ASSERT_EQ(pages.size(), 4u);
  // markupProblem returns "" when the page's markup is well formed.
  EXPECT_EQ(test::markupProblem(begun), "");
  for (size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(test::markupProblem(pages[i]), "") << "page " << i << ":\n" << pages[i];
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NE(pages[i].find("<script>txt1.innerHTML='软件采集成功';"), std::string::npos) << i;
    EXPECT_EQ(pages[i].find("alert(1)</script>"), std::string::npos) << i;
  }
  // The address as it went out.
  EXPECT_NE(pages[0].find("showaddre.innerHTML=\"<a href='" + files.url("/dl/x%3C/script%3E%3Cscript%3Ealert(1)%3C/script%3E.zip") + "'"),
            std::string::npos) << pages[0];
  EXPECT_NE(pages[2].find("showaddre.innerHTML=\"<a href='" + files.url("/dl/y%3Cimg/src/onerror=alert(1)%3E.zip") + "'"),
            std::string::npos) << pages[2];
  // The stored files keep one plain name each, inside the folder.
  const std::string folder = "/soft/UploadFile/" + today(0);
  // The stored name is the link's last path segment with unsafe characters replaced: "script>.zip"
  // becomes "script_.zip", and "onerror=alert(1)>.zip" becomes "onerror=alert(1)_.zip".
  EXPECT_EQ(text("SELECT DownAddress FROM QX_SoftList WHERE SoftName='脚本地址'"), "点击此处下载|||" + folder + "script_.zip");
  EXPECT_EQ(text("SELECT DownAddress FROM QX_SoftList WHERE SoftName='图片地址'"),
            "点击此处下载|||" + folder + "onerror=alert(1)_.zip");
  EXPECT_TRUE(fs::isFile(physical(folder.substr(1) + "script_.zip")));
  EXPECT_TRUE(fs::isFile(physical(folder.substr(1) + "onerror=alert(1)_.zip")));
}

// A remote name holding "%41" literally, a space and Chinese (here behind a redirect, which
// hands the name over escaped as it is): a downloaded file's row names the file written, and
// a linked one keeps the address as it went out, so its link asks for the same file.
TEST_P(SoftCaptureTest, ARemoteNameWithALiteralEscapeIsStoredAsWrittenAndLinkedAsSent) {
  // %25 makes a literal "%41" in the remote name; %20 encodes the spaces.
  const std::string sent = "/dl/a%2541b%20c%20%D6%D0%CE%C4.zip";  // Chinese as GBK
  files.route(sent, {RawHttpServer::answer(200, bytes(12 * 1024))});
  files.route("/go/named", {RawHttpServer::answer(302, "", {{"Location", sent}})});
  SoftSpec s;
  s.links = {files.url("/go/named")};
  struct Case {
    const char* name;
    int32_t useDownload, trueAddress;
  } cases[] = {{"downloaded", 1, 0}, {"linked", 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    site.site->Execute("DELETE FROM QX_SoftList");
    config({{"UseDownload", Variant(c.useDownload)}, {"TrueAddress", Variant(c.trueAddress)}});
    const auto pages = run(addSoftItem({s}));
    ASSERT_EQ(count("SELECT COUNT(*) FROM QX_SoftList"), 1) << pages[0];
    const std::string address = text("SELECT DownAddress FROM QX_SoftList");
    ASSERT_EQ(address.rfind("点击此处下载|||", 0), 0u) << address;
    const std::string stored = address.substr(address.find("|||") + 3);
    // A downloaded file is stored in today's folder with the served bytes. A linked one keeps the
    // redirect's address with its escapes intact.
    if (c.useDownload) {
      const std::string folder = "/soft/UploadFile/" + today(0);
      ASSERT_EQ(stored.rfind(folder, 0), 0u) << stored;
      EXPECT_EQ(fs::readFile(physical(stored.substr(1))).value_or(""), bytes(12 * 1024)) << stored;
    } else {
      EXPECT_EQ(stored, files.url(sent));
    }
  }
}

// A thumbnail is stored only as a picture: one named .svg or .html would be a page of the
// site running the remote side's script.
TEST_P(SoftCaptureTest, ThumbnailsArePicturesOnly) {
  // show.asp answers image/jpeg, yet its address is a script page, so the last case must still
  // refuse it.
  remote.page("/t/ok.jpg", "image/jpeg", std::string(300, 'j'));
  remote.page("/t/evil.svg", "image/svg+xml", "<svg xmlns=\"http://www.w3.org/2000/svg\" onload=\"alert(1)\"/>");
  remote.page("/t/evil.html", "text/html", "<script>alert(1)</script>");
  remote.page("/t/show.asp", "image/jpeg", std::string(300, 'j'));
  struct Case {
    const char* name;
    std::string thumbnail;
    bool stored;
  } cases[] = {{"a jpg", "/t/ok.jpg", true},
               {"an svg", "/t/evil.svg", false},
               {"a page", "/t/evil.html", false},
               {"a picture behind a script address", "/t/show.asp?f=1.jpg", false}};
  for (const auto& c : cases) {
    site.site->Execute("DELETE FROM QX_SoftList");
    std::filesystem::remove_all(physical("soft/UploadPic"));
    SoftSpec s;
    s.links = {"/d/x.zip"};
    s.thumbnail = c.thumbnail;
    run(addSoftItem({s}, {}, thumbnailMarkers()));
    const std::string image = text("SELECT SoftImage FROM QX_SoftList");
    // Counts the files under UploadPic: one when the thumbnail is kept, none otherwise.
    size_t files = 0;
    if (fs::exists(physical("soft/UploadPic")))
      for (const auto& e : std::filesystem::recursive_directory_iterator(physical("soft/UploadPic")))
        if (e.is_regular_file()) ++files;
    if (c.stored) {
      // SoftImage holds a path relative to the soft folder, starting "UploadPic/" and ending
      // ".jpg".
      EXPECT_TRUE(image.starts_with("UploadPic/") && image.ends_with(".jpg")) << c.name << ": " << image;
      EXPECT_TRUE(fs::isFile(physical("soft/" + image))) << c.name;
      EXPECT_EQ(files, 1u) << c.name;
    } else {
      EXPECT_EQ(image, "") << c.name;
      EXPECT_EQ(files, 0u) << c.name;
    }
  }
}

// The files below folder whose names end with one of the extensions, or that a transfer or a
// re-pack left unfinished (".~", ".tvz.", ".tvx." names).
std::vector<std::string> filesBelow(const std::string& folder, const std::vector<std::string>& extensions, bool temporary) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec); !ec && it != std::filesystem::recursive_directory_iterator();
       ++it) {
    if (!it->is_regular_file()) continue;
    const std::string name = it->path().filename().string();
    std::string ext = it->path().extension().string();
    // Lowercased so ".HTML" matches ".html".
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    // Files a transfer or re-pack left behind are recognised by these name prefixes.
    const bool unfinished = name.rfind(".~", 0) == 0 || name.rfind(".tvz.", 0) == 0 || name.rfind(".tvx.", 0) == 0;
    if ((temporary && unfinished) || std::find(extensions.begin(), extensions.end(), ext) != extensions.end())
      out.push_back(it->path().string());
  }
  return out;
}

// One remote site serving every attack at once to one software run that re-packs its archives:
// addresses that would close the run page's script or add markup, a thumbnail that is a page
// and one that is an SVG, two programs whose files share a name, a file that drips, a zip bomb
// and an archive holding a page. The run ends (the file deadline lowered here), its pages stay
// markup, nothing that runs script is stored, every file lands in the software's folders and
// no temporary file stays.
TEST_P(SoftCaptureTest, ASiteServingEveryAttackAtOnce) {
  http::Settings limits = http::settings();
  const http::Settings saved = limits;
  // A 1.5 s deadline per file ends the dripping download quickly.
  limits.fileDeadlineMs = 1500;
  // A huge bytes-per-second figure means the announced size never lengthens the deadline.
  limits.fileDeadlineBytesPerSecond = uint64_t{1} << 40;  // the announced size never lengthens it
  limits.retries = 0;
  http::setSettings(limits);
  struct Restore {
    http::Settings s;
    ~Restore() { http::setSettings(s); }
  } restore{saved};

  TempFolder made;
  auto zipOf = [&](const std::string& name, const std::vector<ZipEntry>& entries) {
    EXPECT_TRUE(makeZip(made / name, entries));
    return fs::readFile(made / name).value_or("");
  };
  const std::string first = zipOf("first.zip", {{"first/first.exe", bytes(20000)}});
  const std::string second = zipOf("second.zip", {{"second/second.exe", bytes(21000)}});
  const std::string withPage =
      zipOf("page.zip", {{"kit/kit.exe", bytes(22000)}, {"kit/evil.html", "<script>alert(document.cookie)</script>"},
                         {"kit/evil.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" onload=\"alert(1)\"/>"}});
  files.route("/dl/x%3C/script%3E%3Cscript%3Ealert(1)%3C/script%3E.zip", {RawHttpServer::answer(200, first)});
  files.route("/dl/y%3Cimg/src/onerror=alert(1)%3E.zip", {RawHttpServer::answer(200, second)});
  files.route("/a/tool.zip", {RawHttpServer::answer(200, first)});
  files.route("/b/tool.zip", {RawHttpServer::answer(200, second)});
  // Announces 1,000,000 bytes but sends them slowly, so only the file deadline ends it.
  files.route("/drip.zip", {RawHttpServer::answer(200, "", {{"Content-Length", "1000000"}}), false, 100});
  // An archive whose contents grow far beyond MaxDownSize when unpacked.
  files.route("/bomb.zip", {RawHttpServer::answer(200, fs::readFile(std::string(TV_FIXTURES) + "/archive/zeros-1g.zip").value_or(""))});
  files.route("/page.zip", {RawHttpServer::answer(200, withPage)});
  remote.page("/t/evil.svg", "image/svg+xml", "<svg xmlns=\"http://www.w3.org/2000/svg\" onload=\"alert(1)\"/>");
  remote.page("/t/evil.html", "text/html", "<script>alert(1)</script>");

  const std::vector<std::pair<std::string, std::string>> programs = {
      {"脚本地址", "/dl/x</script><script>alert(1)</script>.zip"},
      {"图片地址", "/dl/y<img/src/onerror=alert(1)>.zip"},
      {"甲站同名", "/a/tool.zip"},
      {"乙站同名", "/b/tool.zip"},
      {"滴漏文件", "/drip.zip"},
      {"压缩炸弹", "/bomb.zip"},
      {"夹带网页", "/page.zip"}};
  std::vector<SoftSpec> specs;
  for (size_t i = 0; i < programs.size(); ++i) {
    SoftSpec s;
    s.name = programs[i].first;
    s.links = {files.url(programs[i].second)};
    // Odd lines get the SVG thumbnail and even ones the HTML page; neither may be stored.
    s.thumbnail = i % 2 ? "/t/evil.svg" : "/t/evil.html";
    specs.push_back(s);
  }
  config({{"UseDownload", Variant(int32_t{1})}, {"isZipFile", Variant(int32_t{1})}, {"isProgress", Variant(int32_t{3})},
          {"MaxDownSize", Variant(int32_t{2000})}});
  // Lists every file below the site folder outside /soft/; comparing before and after shows the
  // run wrote nowhere else.
  auto outsideSoft = [&] {
    std::vector<std::string> all;
    for (const auto& e : std::filesystem::recursive_directory_iterator(site.folder.path()))
      if (e.is_regular_file() && e.path().string().find("/soft/") == std::string::npos) all.push_back(e.path().string());
    std::sort(all.begin(), all.end());
    return all;
  };
  const auto before = outsideSoft();

  const auto pages = run(addSoftItem(specs, {}, thumbnailMarkers()), true);

  // One capture page per program plus the closing page.
  ASSERT_EQ(pages.size(), programs.size() + 1) << "the run went through every line";
  EXPECT_EQ(test::markupProblem(begun), "");
  for (size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(test::markupProblem(pages[i]), "") << "page " << i << ":\n" << pages[i];
    EXPECT_EQ(pages[i].find("alert(1)</script>"), std::string::npos) << i;
  }
  // The two programs of one file name keep their own archives.
  auto storedEntries = [&](const std::string& name) {
    std::vector<std::string> names;
    // Returns no entries unless exactly one row exists and its address is a local file ("|||/");
    // +4 skips past "|||/" to make a relative path.
    if (count("SELECT COUNT(*) FROM QX_SoftList WHERE SoftName='" + name + "'") != 1) return names;
    const std::string address = text("SELECT DownAddress FROM QX_SoftList WHERE SoftName='" + name + "'");
    if (address.find("|||/") == std::string::npos) return names;
    for (const auto& [n, d] : readZip(physical(address.substr(address.find("|||") + 4)))) names.push_back(n);
    return names;
  };
  const auto a = storedEntries("甲站同名"), b = storedEntries("乙站同名");
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_NE(a.front().find("first.exe"), std::string::npos);
  EXPECT_NE(b.front().find("second.exe"), std::string::npos);
  // The dripping file and the bomb are failed lines that keep nothing.
  EXPECT_EQ(count("SELECT COUNT(*) FROM QX_SoftList WHERE SoftName='滴漏文件'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM QX_SoftList WHERE SoftName='压缩炸弹'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM QX_SoftList WHERE SoftImage<>''"), 0) << "a page or an SVG as a thumbnail";
  // The hostile addresses and the archive with a page are stored, the page left out.
  EXPECT_EQ(count("SELECT COUNT(*) FROM QX_SoftList"), 5) << pages[0] << pages[1] << pages[6];
  // Nothing a browser would run as a page of the site, nothing unfinished, nothing elsewhere.
  EXPECT_EQ(filesBelow(physical("soft"), {".html", ".htm", ".svg", ".xhtml", ".shtml", ".xml"}, true),
            std::vector<std::string>{});
  // Neither unfinished files nor any other file may stay in the toolkit's work folder.
  EXPECT_EQ(filesBelow(toolkit::workFolder(), {}, true), std::vector<std::string>{});
  for (const auto& e : std::filesystem::recursive_directory_iterator(toolkit::workFolder()))
    EXPECT_FALSE(e.is_regular_file()) << "left in the work folder: " << e.path();
  // The list of files outside /soft/ is unchanged by the run.
  EXPECT_EQ(outsideSoft(), before);
}

// Every capture test runs once on each engine.
INSTANTIATE_TEST_SUITE_P(Engines, SoftCaptureTest, bothEngines(), engineName);

}  // namespace
}  // namespace tv::test
