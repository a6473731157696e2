// The progress display, downloads against a loopback site, the extraction folder rotation
// and the re-pack hand-off.
#include "collect/common/file_transfer.h"

#include <gtest/gtest.h>

#include <functional>

#include "archive/zip_maker.h"
#include "platform/fs/fs.h"
#include "platform/text/strings.h"
#include "support/page_markup.h"
#include "support/raw_http_server.h"
#include "toolkit/temp_site.h"
#include "toolkit/vbprocess.h"
#include "transfer/downloader.h"

namespace tv::collect {

namespace {

// bytes(n) returns n bytes cycling through a to z, so a downloaded file can be compared byte for
// byte with what the server sent.
std::string bytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

// Each search restarts one past the previous hit, so overlapping occurrences are counted too.
size_t count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t p = haystack.find(needle); p != std::string::npos; p = haystack.find(needle, p + 1)) ++n;
  return n;
}

// Each case gets a temporary site with an empty "soft" folder, a temporary work folder and a
// loopback HTTP server with two routes.
class FileTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::createDirectory(site.physical("soft"));
    // six.zip is exactly six transfer blocks long, which gives the six data events the
    // progress-mode test counts.
    server.route("/six.zip", {test::RawHttpServer::answer(200, bytes(6 * transfer::kBlockSize))});
    // big.zip is 3 KB, one kilobyte over the 2 KB limit used by the failure test.
    server.route("/big.zip", {test::RawHttpServer::answer(200, bytes(3 * 1024))});
  }
  // The next request of the same administrator, entered as this thread's page.
  void nextRequest() {
    site.host.newRequest();
    // The old page scope is dropped before a new one is built on the fresh request's objects, so
    // only one scope is alive at a time.
    scope.reset();
    scope.emplace(site.host.objects());
    host::takePageObjects(host::kAllSlots);
  }
  // These settings download the given path into the site's soft/ folder, accept only zip and rar,
  // and send the server's detail page as referer.
  DownloadSettings settingsFor(const std::string& path) {
    DownloadSettings s;
    s.url = server.url(path);
    s.folder = site.physical("soft") + "/";
    s.allowExt = "zip|rar";
    s.referer = server.url("/detail.html");
    return s;
  }

  test::TempSite site;
  test::TempWorkFolder work;
  test::RawHttpServer server;
  // The scope is optional so nextRequest can destroy and rebuild it; it stays empty until the
  // first nextRequest call.
  std::optional<page::PageScope> scope;
};

}  // namespace

TEST(ProgressScripts, TheQuotedTexts) {
  ProgressLook look;
  EXPECT_EQ(progressBarMarkup(look),
            "<div><table width='400' align=left border=0 cellspacing=1 cellpadding=1>\r\n"
            "<tr> \r\n"
            "<td style=\"border: 1px #384780 solid ;background-color: #FFFFFF;\">\r\n"
            "<table width=0 id=tablePros name=tablePros border=0 cellspacing=0 cellpadding=0>\r\n"
            "<tr height=12><td bgcolor='#0650D2'>\r\n"
            "</td></tr></table></td></tr>\r\n"
            "</table><br></div>\r\n");
  // 1536 bytes read as 1.50KB, with the exact byte count given thousands separators.
  EXPECT_EQ(sizeScript("txt3", 1536), "<script>txt3.innerHTML=\"1.50KB (1,536 Bytes)\";</script>");
  EXPECT_EQ(addressScript("http://h/a.zip"),
            "<script>showaddre.innerHTML=\"<a href='http://h/a.zip' target='_blank'><font color='red'>http://h/a.zip"
            "</font></a>\";</script>");
  // The first number gets thousands separators; the size passed last is written as given.
  EXPECT_EQ(speedScript(1234567, "12.5 KB/s", 2000000),
            "<script>Proess1.innerHTML='进度：1,234,567 / 速度：12.5 KB/s / 大小：2000000';</script>\r\n");
  EXPECT_EQ(barScript(120), "<script>tablePros.style.width=120;</script>\r\n");
  EXPECT_EQ(downloadFailedScript("软件下载失败", "Not Found"),
            "<script>txt1.innerHTML='软件下载失败';txt2.innerHTML='<font color=blue>Not Found</font>';</script>\r\n");
  EXPECT_EQ(repackDoneScript(), "<script>showaddre.innerHTML='<font color=red>恭喜您！压缩文档处理成功。</font>';</script>\r\n");
  EXPECT_EQ(fileDownloadFailedScript("x"), "<script>txt1.innerHTML='软件下载失败：<font color=blue>x</font>';</script>\r\n");
}

// Below 1 KB/s the transfer's text is a bare byte count; the page and the terminal show a rate.
TEST(ProgressScripts, SpeedIsAlwaysARate) {
  // Text already in parentheses is kept, a "N bytes" count is wrapped and given "/s", and empty or
  // unrecognised text passes through unchanged.
  const struct {
    const char* given;
    const char* shown;
  } cases[] = {
      {"936 bytes", "(936 bytes/s)"},
      {"0 bytes", "(0 bytes/s)"},
      {"(2.00 KB/s)", "(2.00 KB/s)"},
      {"(22.9 KB/s)", "(22.9 KB/s)"},
      {"", ""},
      {"many bytes", "many bytes"},
  };
  for (const auto& c : cases) EXPECT_EQ(speedPerSecond(c.given), c.shown) << c.given;
}

// Every script writer with values a remote site chooses: the address it redirects to, the
// file and entry names the transfer's and the re-packer's messages carry. Each stays text.
TEST(ProgressScripts, RemoteValuesStayText) {
  // Each payload tries to close the script, open a tag, break out of a quoted string, or use an
  // escape, a line end or a comment.
  const std::string payloads[] = {
      "http://h/dl/x</script><script>alert(1)</script>.zip",
      "http://h/dl/x<img/src/onerror=alert(1)>.swf",
      "x\\x3Cimg src=x onerror=alert(1)>",   // a backslash that would make an escape of its own
      "x';alert(1);'",                       // the apostrophe string of the failure scripts
      "x\";alert(1);\"",                     // the quote string of the address script
      "x\nalert(1)//\xE2\x80\xA8" "alert(1)//",   // line ends, U+2028 included
      "x<!--<script>alert(1)</script>-->",
      "javascript:alert(1)",
  };
  for (const std::string& v : payloads) {
    struct Writer {
      const char* name;
      std::string out;
    } writers[] = {
        {"addressScript", addressScript(v)},
        {"speedScript", speedScript(10, v, 20)},
        {"downloadFailedScript", downloadFailedScript("软件下载失败", v)},
        {"downloadFailedScript headline", downloadFailedScript(v, "x")},
        {"repackFailedScript", repackFailedScript(v)},
        {"fileDownloadFailedScript", fileDownloadFailedScript(v)},
    };
    // A clean parse with exactly one "<script" means the payload neither broke the markup nor
    // opened a second script.
    for (const auto& w : writers) {
      EXPECT_EQ(test::markupProblem(w.out), "") << w.name << " of " << v << ": " << w.out;
      EXPECT_EQ(count(w.out, "<script"), 1u) << w.name << ": " << w.out;
    }
  }
  // How a hostile address reads: as text, its markup in entities; a javascript: one is no link.
  EXPECT_EQ(addressScript("http://h/x<img/src/onerror=alert(1)>.swf"),
            "<script>showaddre.innerHTML=\"<a href='http://h/x&lt;img/src/onerror=alert(1)&gt;.swf' target='_blank'>"
            "<font color='red'>http://h/x&lt;img/src/onerror=alert(1)&gt;.swf</font></a>\";</script>");
  // An address with the javascript: scheme is shown in red as plain text, with no anchor around
  // it.
  EXPECT_EQ(addressScript("javascript:alert(1)"),
            "<script>showaddre.innerHTML=\"<font color='red'>javascript:alert(1)</font>\";</script>");
  // The backslash is doubled, the apostrophe becomes &#39;, and the angle brackets become
  // entities, so the closing-script text stays inside the string.
  EXPECT_EQ(repackFailedScript("文件类型不对：a\\b'</script>"),
            "<script>showaddre.innerHTML='<font color=red>文件类型不对：a\\\\b&#39;&lt;/script&gt;</font>';</script>\r\n");
  // Ordinary values keep their bytes: an address with a query, a message with a colon.
  EXPECT_EQ(addressScript("http://h/get.zip?a=1&b=2"),
            "<script>showaddre.innerHTML=\"<a href='http://h/get.zip?a=1&b=2' target='_blank'><font color='red'>"
            "http://h/get.zip?a=1&b=2</font></a>\";</script>");
}

// The bar is 400 wide. Its width is counter times block over total, times 400, truncated and
// capped at 400: 3×5120/20480 gives 300, 1×5120/15360 gives 133, and 9×5120 overflows and caps at
// 400. A zero total or zero block gives -1.
TEST(ProgressScripts, BarWidth) {
  struct Case {
    const char* name;
    int64_t counter, total, block;
    int32_t width;
  } cases[] = {
      {"first event", 0, 20480, 5120, 0},
      {"three of four blocks", 3, 20480, 5120, 300},
      {"whole part", 1, 15360, 5120, 133},
      {"counter past the file (a second download)", 9, 20480, 5120, 400},
      {"no total", 3, 0, 5120, -1},
      {"empty block", 3, 20480, 0, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(barWidth(c.counter, c.total, c.block), c.width) << c.name;
}

// A trimmed "@NULL" prefix, in any letter case, turns off the download prefix, and repackPrefix
// returns what follows it without blanks. Leading blanks stop the prefix from being recognised,
// but repackPrefix still trims the setting.
TEST(ProgressScripts, NullPrefix) {
  struct Case {
    const char* setting;
    bool downloadPrefix;
    std::string repack;
  } cases[] = {
      {"", false, ""},
      {"soft", true, "soft"},
      {" @NULLmysite ", true, "@NULLmysite"},
      {"@NULLmysite", false, "mysite"},
      {"@null mysite", false, "mysite"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(prefixesDownload(c.setting), c.downloadPrefix) << c.setting;
    EXPECT_EQ(repackPrefix(c.setting), c.repack) << c.setting;
  }
}

TEST_F(FileTransferTest, EachProgressModeWithSpaceThree) {
  // Six blocks: events 0 to 5; with Space 3 events 0 and 3 write, the last one fills the bar.
  struct Case {
    // The modes as the cases show them: 0 writes neither speed lines nor bar widths, 1 writes
    // speed lines only, 2 writes the bar only, and 3 writes both.
    int16_t mode;
    size_t speedLines;
    std::vector<std::string> widths;
  } cases[] = {
      {0, 0, {}},
      {1, 2, {}},
      {2, 0, {"0", "200", "400"}},
      {3, 2, {"0", "200", "400"}},
  };
  for (const auto& c : cases) {
    // A fresh request for each mode means site.host.sent() holds only this download's output.
    nextRequest();
    FileTransfer t;
    t.look.isProgress = c.mode;
    t.look.Space = 3;
    const DownloadResult r = t.download(settingsFor("/six.zip"));
    ASSERT_TRUE(r.ok) << r.description;
    EXPECT_EQ(r.total, 6 * 5120);
    const std::string page = site.host.sent();
    EXPECT_EQ(site.host.buffered(), "") << "every script is flushed";
    EXPECT_EQ(count(page, "Proess1.innerHTML"), c.speedLines) << c.mode;
    std::vector<std::string> widths;
    for (size_t p = page.find("tablePros.style.width="); p != std::string::npos;
         p = page.find("tablePros.style.width=", p + 1)) {
      // 22 is the length of "tablePros.style.width=", so start points at the first digit of the
      // width.
      size_t start = p + 22;
      widths.push_back(page.substr(start, page.find(';', start) - start));
    }
    // Events 0 and 3 give widths 0 and 3×5120/30720×400 = 200, and the final event gives the full
    // 400.
    EXPECT_EQ(widths, c.widths) << c.mode;
    // Six blocks and the empty read that ends the body.
    EXPECT_EQ(t.eventCount(), c.mode == 0 ? 0 : 7);
    // The size script must be followed directly by the address script.
    EXPECT_NE(page.find("<script>txt3.innerHTML=\"30.0KB (30,720 Bytes)\";</script><script>showaddre.innerHTML="),
              std::string::npos);
    EXPECT_EQ(fs::readFile(site.physical("soft/six.zip")).value_or(""), bytes(6 * 5120));
  }
}

// One download fails on a 404; the other fails because a 2 KB limit is below the 3 KB file.
TEST_F(FileTransferTest, FailuresShowTheReasonAndLeaveNoFile) {
  struct Case {
    const char* name;
    std::string path;
    int32_t maxKB;
  } cases[] = {{"404", "/missing.zip", 0}, {"over MaxDownSize", "/big.zip", 2}};
  for (const auto& c : cases) {
    nextRequest();
    FileTransfer t;
    auto s = settingsFor(c.path);
    s.maxSizeKB = c.maxKB;
    const DownloadResult r = t.download(s);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_FALSE(r.description.empty()) << c.name;
    // The page must carry the failure script built from the result's own description.
    EXPECT_NE(site.host.sent().find(downloadFailedScript("软件下载失败", r.description)), std::string::npos) << c.name;
    // A failed download leaves no partial file behind in the target folder.
    EXPECT_TRUE(fs::list(site.physical("soft")).empty()) << c.name;
  }
}

TEST_F(FileTransferTest, FileDownloadWithoutProgressStillReportsTheSize) {
  FileTransfer t;
  toolkit::VBProcess tk;
  // The target is a site-relative path, and the return value is the physical path written. With
  // progress off, only the size script (to txt2) and the done script are written.
  const std::string written = t.FileDownload(tk, server.url("/six.zip"), "/soft/got.zip", 0, 100, "", "");
  EXPECT_EQ(written, site.physical("soft/got.zip"));
  EXPECT_EQ(t.total(), 6 * 5120);
  const std::string page = site.host.sent();
  EXPECT_EQ(page, "<script>txt2.innerHTML=\"30.0KB (30,720 Bytes)\";</script>" + fileDownloadDoneScript());

  nextRequest();
  // On a 404 FileDownload returns an empty string and writes the file-download failure script.
  EXPECT_EQ(t.FileDownload(tk, server.url("/missing.zip"), "/soft/none.zip", 3, 100, "", ""), "");
  EXPECT_NE(site.host.sent().find("<script>txt1.innerHTML='软件下载失败：<font color=blue>"), std::string::npos);
  EXPECT_FALSE(fs::exists(site.physical("soft/none.zip")));
}

// The counter lives in the session under "tmpDirCount": calls 1 to 20 give temp1 to temp20, and
// the 21st wraps back to temp1.
TEST_F(FileTransferTest, TemporaryFoldersRotatePerSession) {
  std::vector<std::string> got;
  for (int i = 0; i < 21; ++i) got.push_back(GetTempDirectory("UpzipFile\\", 20, false, 7));
  EXPECT_EQ(got[0], "UpzipFile\\temp1");
  EXPECT_EQ(got[19], "UpzipFile\\temp20");
  EXPECT_EQ(got[20], "UpzipFile\\temp1");
  // Passing true appends "_" and the last argument, and the counter keeps going from the wrap, so
  // this call gives temp2_7.
  EXPECT_EQ(GetTempDirectory("UpzipFile\\", 20, true, 7), "UpzipFile\\temp2_7");
  // Clearing the session value restarts the rotation at temp1, and the "/u/" prefix is used
  // exactly as given.
  site.host.session().Set("tmpDirCount", Variant());
  EXPECT_EQ(GetTempDirectory("/u/", 20, false, 7), "/u/temp1");
}

TEST_F(FileTransferTest, RepackSuccessAndFailure) {
  toolkit::VBProcess tk;
  fs::createDirectory(site.physical("down"));
  // These settings use ZipMode 1, no timeout and no minimum size, allow zip and rar, and use a
  // null prefix, so the repacked file keeps its plain name.
  RepackSettings s;
  s.ZipMode = 1;
  s.ZipTimeout = 0;
  s.LeastSize = 0;
  s.AllowFileExt = "zip|rar";
  s.FilePrefix = "@NULLmysite";

  FileTransfer t;
  const std::string good = site.physical("down/tool.zip");
  ASSERT_TRUE(test::makeZip(good, {{"tool/readme.txt", bytes(4000)}, {"tool/run.exe", bytes(9000)}}));
  // A valid zip is repacked into soft/ under its own name, and the page shows the done script.
  RepackResult r = t.repack(tk, s, good, site.physical("soft") + "/", "/UpzipFile/temp1");
  EXPECT_TRUE(r.repacked);
  EXPECT_EQ(r.fileName, "tool.zip");
  EXPECT_TRUE(fs::isFile(site.physical("soft/tool.zip")));
  EXPECT_GT(r.newFileSizeKB, 0);
  EXPECT_NE(site.host.sent().find(repackDoneScript()), std::string::npos);

  // Not an archive: the downloaded file moves into the target folder and is the result.
  nextRequest();
  // broken.zip holds plain bytes and is not an archive. The repack fails, the file still moves
  // into soft/ unchanged, the failure script appears and the done script does not.
  const std::string bad = site.physical("down/broken.zip");
  site.folder.write("down/broken.zip", bytes(3000));
  r = t.repack(tk, s, bad, site.physical("soft") + "/", "/UpzipFile/temp2");
  EXPECT_FALSE(r.repacked);
  EXPECT_TRUE(r.stored);
  EXPECT_EQ(r.fileName, "broken.zip");
  EXPECT_EQ(fs::readFile(site.physical("soft/broken.zip")).value_or(""), bytes(3000));
  EXPECT_FALSE(fs::exists(bad));
  EXPECT_NE(site.host.sent().find("<script>showaddre.innerHTML='<font color=red>"), std::string::npos);
  EXPECT_EQ(site.host.sent().find(repackDoneScript()), std::string::npos);
}

TEST_F(FileTransferTest, StoredFilesNeverReplaceAFileOfTheFolder) {
  // Two programs from two sites whose files share a name: the second keeps its own file.
  toolkit::VBProcess tk;
  fs::createDirectory(site.physical("down"));
  RepackSettings s;
  s.ZipMode = 1;
  s.ZipTimeout = 0;
  s.LeastSize = 0;
  s.AllowFileExt = "zip|rar";
  struct Case {
    const char* name;
    std::string file;          // the name both programs' files have
    std::function<std::string(FileTransfer&)> store;  // stores ours, gives the name it was stored as
    std::string ours;          // what our file holds (empty: an archive checked by its entries)
  } cases[] = {
      {"Download", "six.zip",
       [&](FileTransfer& t) { return t.download(settingsFor("/six.zip")).fileName; }, bytes(6 * transfer::kBlockSize)},
      {"Repacked", "tool.zip",
       [&](FileTransfer& t) {
         test::makeZip(site.physical("down/tool.zip"), {{"tool/run.exe", bytes(9000)}});
         return t.repack(tk, s, site.physical("down/tool.zip"), site.physical("soft") + "/", "UpzipFile/temp1").fileName;
       },
       ""},
      {"KeptWhenTheRepackFailed", "broken.zip",
       [&](FileTransfer& t) {
         site.folder.write("down/broken.zip", bytes(3000));
         return t.repack(tk, s, site.physical("down/broken.zip"), site.physical("soft") + "/", "UpzipFile/temp2").fileName;
       },
       bytes(3000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A file of the same name is put in place first, so each store must pick another name.
    site.folder.write("soft/" + c.file, "the other program's file");
    FileTransfer t;
    const std::string name = c.store(t);
    ASSERT_NE(name, "");
    // The stored name must differ, and the other program's file must keep its content.
    EXPECT_NE(name, c.file);
    EXPECT_EQ(fs::readFile(site.physical("soft/" + c.file)).value_or(""), "the other program's file");
    if (c.ours.empty()) {
      EXPECT_EQ(test::readZip(site.physical("soft/" + name)).size(), 1u);
    } else {
      EXPECT_EQ(fs::readFile(site.physical("soft/" + name)).value_or(""), c.ours);
    }
    // Each path, download or repack, must leave the work folder empty and nothing unpacked under
    // admin/UpzipFile.
    EXPECT_EQ(work.files(), std::vector<std::string>{}) << "the extraction folder is emptied";
    EXPECT_FALSE(fs::exists(site.physical("admin/UpzipFile"))) << "nothing is unpacked in the served tree";
  }
}

// The FileTransfer is destroyed at the end of this block; the page's Response must still be set
// and still write output afterwards.
TEST_F(FileTransferTest, TheCollectionKeepsWritingAfterTheTransferGoes) {
  {
    FileTransfer t;
    t.download(settingsFor("/six.zip"));
  }
  ASSERT_TRUE(host::pageContext().Response);
  host::pageContext().Response->Write("still here");
  EXPECT_NE(site.host.output().find("still here"), std::string::npos);
}

}  // namespace tv::collect
