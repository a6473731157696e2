// tolvamer serve: the temporary files that killed processes left in the program's folders
// are swept before the site is served (live ones and anything outside stay); a browser that
// leaves a run page ends the download the page waits for.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/classes.h"
#include "app/site/site_folder.h"
#include "platform/automation/convert.h"
#include "platform/db/db.h"
#include "platform/text/charset.h"
#include "platform/web/config.h"
#include "support/fixture_server.h"
#include "support/raw_http_server.h"
#include "support/serve_process.h"
#include "support/temp_folder.h"

namespace tv::app {
namespace {

namespace fs = std::filesystem;

// The test plants aged temporary files in the site and work folders and outside the site folder,
// then starts the real serve process, so the sweep runs exactly as it does for a user.
TEST(Serve, AStartSweepsTheStaleTemporaryFilesOfKilledRuns) {
  registerAllClasses();
  test::TempFolder tmp, outside;
  const std::string dir = tmp / "site";
  createSiteFolder(dir, "admin", "serve-test-password");
  const web::SiteConfig config = web::loadConfig(dir);
  // One minute past the staleness limit, so every file given this write time counts as stale and
  // nothing depends on timing slack.
  const auto old = fs::file_time_type::clock::now() - std::chrono::seconds(kStaleTempSeconds + 60);
  auto put = [](const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
    return p;
  };
  const fs::path download = put(config.siteRoot + "/flash/UploadFile/.~clip.swf.Zz9Yy8");
  const fs::path unpacking = put(config.workFolder + "/admin/UpzipFile/temp2/.tvx.U7i8O9");
  // A temporary file left with its fresh write time, standing for a file that a running process is
  // still writing, so it must survive the sweep.
  const fs::path live = put(config.siteRoot + "/soft/UploadFile/.~live.zip.L1k2J3");
  const fs::path far = put(outside / ".tvz.F1a2R3");
  // The live file is left out of this list, so it is the only planted temporary file inside the
  // program's folders that must stay.
  for (const auto& f : {download, unpacking, far}) fs::last_write_time(f, old);
  // A linked folder inside the site root points at the outside folder, so keeping `far` shows the
  // sweep does not follow directory links out of the site.
  fs::create_directory_symlink(outside.path(), config.siteRoot + "/soft/linked");

  // Port 0 lets the system pick a free port; `base()` is empty when the process did not come up,
  // and the log then explains why.
  test::ServeProcess serve(TOLVAMER_EXE, dir, tmp / "serve.log", {"--listen", "127.0.0.1:0"});
  ASSERT_NE(serve.base(), "") << serve.log();
  // These checks run only after `base()` is known, so they see the state in which the site is
  // first served.
  EXPECT_FALSE(fs::exists(download));
  EXPECT_FALSE(fs::exists(unpacking));
  EXPECT_TRUE(fs::exists(live));
  EXPECT_TRUE(fs::exists(far));
  // Of the two stale files removed, only the unpacking one lies below the work folder, hence the
  // count of 1 in that folder's log line.
  EXPECT_NE(serve.log().find("removed 1 unfinished temporary file(s) below " + config.workFolder), std::string::npos)
      << serve.log();
}

// A connection to the served site's port in base ("http://127.0.0.1:N"); -1 when none.
int connectTo(const std::string& base) {
  const int port = std::stoi(base.substr(base.rfind(':') + 1));
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  // A 30-second receive timeout makes a stalled server end `talk`'s read loop instead of hanging
  // the test.
  timeval t{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
  return fd;
}

// Sends a request and reads the answer until `until` shows ("" : until the server closes).
std::string talk(int fd, const std::string& request, const std::string& until = "") {
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string got;
  char buf[4096];
  // With an empty `until`, reading goes on until `recv` returns 0 (server closed), an error, or
  // the timeout; the marker is searched in everything received so far.
  while (until.empty() || got.find(until) == std::string::npos) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// Calls done every 20 ms until it is true, for up to 20 seconds; its last answer.
bool waitFor(const std::function<bool()>& done) {
  // 1000 tries of 20 ms make the 20-second bound, and one more call after the loop gives the final
  // answer.
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// The temporary files of downloads below folder.
std::vector<std::string> downloadTempFiles(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  // The error_code form makes a missing or unreadable folder yield an empty list rather than
  // throw; the loop also stops at the first iteration error.
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator(); ++it)
    if (it->path().filename().string().rfind(".~", 0) == 0) out.push_back(it->path().string());
  return out;
}

// The browser leaves a software run while its file drips in a few bytes a second, far from
// any deadline: the download ends, its temporary file goes and no row is stored.
TEST(Serve, ABrowserThatLeavesARunEndsTheDownloadItWaitsFor) {
  registerAllClasses();
  test::TempFolder tmp;
  const std::string dir = tmp / "site";
  createSiteFolder(dir, "admin", "serve-test-password");
  const web::SiteConfig config = web::loadConfig(dir);

  test::RawHttpServer files;
  // The answer announces 1,000,000 bytes, so the download cannot finish on its own within the
  // test's waits.
  files.route("/f/tool.zip", {test::RawHttpServer::answer(200, "", {{"Content-Length", "1000000"}}), false, 100});
  test::FixtureServer remote;
  // Pages are encoded as GB2312 to match both the charset they are served with and the item's
  // stored Encoding.
  auto gb = [](const std::string& utf8) { return *text::encode(utf8, "GB2312"); };
  remote.page("/soft/list.html", "text/html; charset=gb2312",
              gb("<html><body><ul id=\"list\"><li><a href=\"/soft/1.html\">软件</a></li></ul></body></html>"));
  remote.page("/soft/1.html", "text/html; charset=gb2312",
              gb("<html><body><h1>滴漏软件</h1><ul class=\"down\"><li><a href=\"" + files.url("/f/tool.zip") +
                 "\">下载</a></li></ul></body></html>"));
  std::string rules = "<h1>$$$</h1>";
  // Each loop index adds one $$$ field. Only positions 26 to 29 carry markup, matching the detail
  // page's `<ul class="down">` list and its link; every other field is "$$$0".
  for (int i = 2; i < 52; ++i)
    rules += i == 26 ? "$$$<ul class=\"down\">" : i == 27 ? "$$$</ul>" : i == 28 ? "$$$<a href=\"" : i == 29 ? "$$$\"" : "$$$0";
  std::string itemId;
  {
    auto collection = db::connect(config.collectionDb);
    collection->ExecuteParams(
        "INSERT INTO QX_SoftItem (ItemName,SiteUrl,ChannelID,ClassID,StopItem,Encoding,IsDown,RemoteListUrl,IsPagination,"
        "FindListCode,FindInfoCode) VALUES ('滴漏项目',?,2,9,0,'GB2312',1,?,0,?,?)",
        {Variant(remote.baseUrl() + "/"), Variant(remote.url("/soft/list.html")),
         Variant(std::string("<ul id=\"list\">$$$</ul>$$$<a href=\"$$$\">$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0")),
         Variant(rules)});
    // `MAX(ItemID)` picks the row just inserted, since this test adds only one item.
    itemId = toText(collection->Execute("SELECT MAX(ItemID) FROM QX_SoftItem")->Field(0));
    // Downloads are switched on and only the zip extension is allowed, which matches the dripping
    // tool.zip.
    collection->Execute("UPDATE QX_SoftConfig SET UseDownload=1,isProgress=3,setInterval=0,MaxDownSize=0,isZipFile=0,"
                        "AllowDownExt='zip'");
    collection->Close();
  }
  // A fresh connection on each call, so the count sees rows that the serve process has committed
  // in the meantime.
  auto softRows = [&] {
    auto site = db::connect(config.siteDb);
    const auto n = toLong(site->Execute("SELECT COUNT(*) FROM QX_SoftList")->Field(0));
    site->Close();
    return n;
  };
  const auto rowsBefore = softRows();

  test::ServeProcess serve(TOLVAMER_EXE, dir, tmp / "serve.log", {"--listen", "127.0.0.1:0"});
  const std::string base = serve.base();
  ASSERT_NE(base, "") << serve.log();
  int fd = connectTo(base);
  ASSERT_GE(fd, 0);
  const std::string form = "name=admin&password=serve-test-password";
  // `Connection: close` makes the server end the exchange, which is where `talk` with no marker
  // stops reading.
  const std::string signIn = talk(fd,
                                      "POST /admin/login HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                                      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                          std::to_string(form.size()) + "\r\n\r\n" + form);
  ::close(fd);
  const size_t at = signIn.find("tolvamer_sid=");
  ASSERT_NE(at, std::string::npos) << signIn;
  // The cookie runs from "tolvamer_sid=" up to the first ';', CR or LF, e.g. "tolvamer_sid=abc;
  // Path=/" gives "tolvamer_sid=abc".
  const std::string cookie = signIn.substr(at, signIn.find_first_of(";\r\n", at) - at);
  auto get = [&](const std::string& target) {
    return "GET /admin/admin_SoftGather.asp?" + target + " HTTP/1.1\r\nHost: x\r\nCookie: " + cookie +
           "\r\nConnection: close\r\n\r\n";
  };

  fd = connectTo(base);
  const std::string listStage = talk(fd, get("action=begin&ChannelID=2&ItemID=" + itemId));
  ::close(fd);
  // The list stage must lead on to the savenew stage, which the next request calls directly.
  ASSERT_NE(listStage.find("action=savenew"), std::string::npos) << listStage;

  // The capture of the only line: its file starts to drip in, then the browser goes.
  fd = connectTo(base);
  // Reading stops as soon as the marker text shows, leaving the connection open while the server
  // is still at work on the capture.
  talk(fd, get("action=savenew&ChannelID=2&ItemID=" + itemId), "立即停止采集");
  // A ".~" file under the site root shows the download has begun; only then is the connection
  // closed, so the test exercises a browser leaving mid-download.
  ASSERT_TRUE(waitFor([&] { return !downloadTempFiles(config.siteRoot).empty(); })) << serve.log();
  ::close(fd);

  // After the browser leaves, the temporary file must disappear well before the body could ever
  // finish arriving.
  EXPECT_TRUE(waitFor([&] { return downloadTempFiles(config.siteRoot).empty(); }))
      << "the download went on after the browser left";
  EXPECT_EQ(softRows(), rowsBefore);
}

}  // namespace
}  // namespace tv::app
