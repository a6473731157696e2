// Whole transfers against loopback servers: a scripted HTTP server and a throw-away FTP server.
#include "transfer/downloader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/automation/convert.h"
#include "platform/fs/fs.h"
#include "platform/http/http.h"
#include "support/ftp_server.h"
#include "support/raw_http_server.h"
#include "toolkit/temp_site.h"

namespace tv::transfer {

namespace {

std::string bytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

// One site, one HTTP server with every answer, one FTP server, shorter stall timeout.
class DownloaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    http::Settings s = http::settings();
    saved_ = s;
    s.lowSpeedTimeoutMs = 1000;
    s.connectTimeoutMs = 3000;
    s.backoffBaseMs = 1;  // retries without noticeable pauses
    s.backoffMaxMs = 5;
    http::setSettings(s);
    for (size_t n : {99u, 100u, 5120u, 5121u, 600u * 1024u, 640u * 1024u})
      server.route("/f" + std::to_string(n) + ".zip", {test::RawHttpServer::answer(200, bytes(n))});
    server.route("/gone.zip", {test::RawHttpServer::answer(404, bytes(500))});
    server.route("/gone.html", {test::RawHttpServer::answer(404, bytes(500))});
    server.route("/broken.zip", {test::RawHttpServer::answer(500, bytes(500))});
    server.route("/nolength.zip", {test::RawHttpServer::answer(200, bytes(6000), {}, false)});
    server.route("/short.zip", {test::RawHttpServer::answer(200, bytes(5000), {{"Content-Length", "9000"}})});
    server.route("/long.zip", {test::RawHttpServer::answer(200, bytes(9000), {{"Content-Length", "6000"}})});
    server.route("/stall.zip", {test::RawHttpServer::answer(200, bytes(6000), {{"Content-Length", "20000"}}), true});
    server.route("/moved.zip", {test::RawHttpServer::answer(301, "", {{"Location", "/f5121.zip"}})});
    // Four bytes a second of a file said to be a megabyte: it would take three days.
    server.route("/drip.zip", {test::RawHttpServer::answer(200, "", {{"Content-Length", "1000000"}}), false, 250});
    // A head that never ends.
    server.route("/driphead.zip", {"HTTP/1.1 200 X\r\nX-Slow: ", false, 250});
  }
  // Limits of a dripping transfer: the deadline and the least average (0: off); the
  // announced size never lengthens the deadline.
  void dripLimits(long deadlineMs, uint64_t minAverage, long lowSpeedMs) {
    http::Settings s = http::settings();
    s.fileDeadlineMs = deadlineMs;
    s.fileDeadlineBytesPerSecond = uint64_t{1} << 40;
    s.minAverageBytesPerSecond = minAverage;
    s.lowSpeedTimeoutMs = lowSpeedMs;
    s.retries = 0;
    http::setSettings(s);
  }
  // Starts the FTP server (only the tests that need it) and the redirect to it.
  void startFtp() {
    ftpFolder.write("pub.zip", bytes(12000));
    ftp.emplace(ftpFolder.path(), "alice", "s3cret");
    server.route("/toftp.zip",
                 {test::RawHttpServer::answer(
                     302, "", {{"Location", "ftp://127.0.0.1:" + std::to_string(ftp->port()) + "/pub.zip"}})});
  }
  void TearDown() override {
    http::setSettings(saved_);
    http::allowTransfers();
  }

  // A downloader for url, saving into /down/ of the site, everything permitted.
  std::shared_ptr<Downloader> make(const std::string& url) {
    auto d = std::make_shared<Downloader>();
    d->setUrl(url);
    d->SetSaveFilePath("/down/");
    d->UnsealDown = true;
    d->InceptExt = "zip";
    return d;
  }
  // The files left in the site's download folder (temporary ones included).
  std::vector<std::string> leftFiles() {
    std::vector<std::string> names;
    for (const auto& e : fs::list(site.physical("down"))) names.push_back(e.name);
    return names;
  }

  test::TempSite site;
  test::RawHttpServer server;
  test::TempFolder ftpFolder;
  std::optional<test::FtpServer> ftp;
  http::Settings saved_;
};

}  // namespace

TEST_F(DownloaderTest, ChecksAfterExecute) {
  struct Row {
    const char* name;
    std::string url;
    int32_t maxKB;
    int16_t code;
    int32_t size;
    const char* description;
  } rows[] = {
      {"99 bytes refused", server.url("/f99.zip"), 0, 3, 99, "文件下载失败！"},
      {"100 bytes accepted", server.url("/f100.zip"), 0, 0, 100, ""},
      {"404", server.url("/gone.zip"), 0, 1, 0, "无法创建连接！"},
      {"404 of an html address", server.url("/gone.html"), 0, 4, 0, "文件类型不正确，本次下载失败！"},
      {"500 is a failed request", server.url("/broken.zip"), 0, 1, 0, "无法创建连接！"},
      {"no Content-Length", server.url("/nolength.zip"), 0, 3, 0, "文件下载失败！"},
      {"over MaxSize", server.url("/f614400.zip"), 500, 2, 0, "文件大小超过了500KB 的限制！"},
      {"MaxSize 0 accepts", server.url("/f614400.zip"), 0, 0, 614400, ""},
      {"same-scheme redirect followed", server.url("/moved.zip"), 0, 0, 5121, ""},
      {"nobody answers", "http://127.0.0.1:1/x.zip", 0, 3, 0, "文件下载失败！"},
  };
  for (const auto& r : rows) {
    auto d = make(r.url);
    d->SetMaxSizeKB(r.maxKB);
    d->Execute();
    EXPECT_EQ(d->ErrNumber, r.code) << r.name;
    EXPECT_EQ(d->Description(), r.description) << r.name;
    EXPECT_EQ(d->TransferReady(), r.code == 0) << r.name;
    if (r.code == 0) {
      EXPECT_EQ(d->FileSizeLong(), r.size) << r.name;
    }
  }
}

TEST_F(DownloaderTest, RequestCarriesAgentReferrerCookieAndNoCache) {
  auto d = make(server.url("/f100.zip"));
  d->setCookie = "a=1";
  d->Execute();
  ASSERT_TRUE(d->TransferReady());
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);  // one request, whose body is read
  const std::string& h = reqs[0];
  EXPECT_NE(h.find("User-Agent: Mozilla/4.0 (compatible; MSIE 5.5; Windows 98; Win 9x 4.90)\r\n"), std::string::npos) << h;
  EXPECT_NE(h.find("Referer: " + server.url("/f100.zip") + "\r\n"), std::string::npos) << h;
  EXPECT_NE(h.find("Cookie: a=1\r\n"), std::string::npos) << h;
  EXPECT_NE(h.find("Cache-Control: no-cache\r\n"), std::string::npos) << h;
  EXPECT_EQ(d->GetHeader("Content-Length"), "100");
  EXPECT_EQ(d->GetHeader("X-Powered-By"), "0");
  std::string block = d->GetHeader("");
  EXPECT_TRUE(block.starts_with(std::string("HTTP/1.1 200 X\0", 15))) << block;
  EXPECT_EQ(d->DownFileUrl, server.url("/f100.zip"));
  d->Cancel();
  EXPECT_EQ(d->GetHeader("Content-Length"), "0");  // nothing ready
}

// A remote side chooses the address and so the file's name: the address shown keeps the
// escapes it went out with, and the name written is one plain name inside the folder.
TEST_F(DownloaderTest, AHostileAddressKeepsItsEscapesAndGivesAPlainName) {
  struct Case {
    const char* name;
    std::string link;     // as the remote page wrote it
    std::string target;   // the request target that goes out
    std::string fileName; // the file written in /down/
  } cases[] = {
      {"a script tag", "/dl/x</script><script>alert(1)</script>.zip",
       "/dl/x%3C/script%3E%3Cscript%3Ealert(1)%3C/script%3E.zip", "script_.zip"},
      // "%20" does not decode (it would start a double-byte pair), so neither does the rest.
      {"a tag that does not decode", "/dl/x<b onclick=alert(1)>.zip", "/dl/x%3Cb%20onclick=alert(1)%3E.zip",
       "x%3Cb%20onclick=alert(1)%3E.zip"},
      {"an escaped slash", "/dl/a%252F..%252Fb.zip", "/dl/a%2F..%2Fb.zip", "b.zip"},
      {"an escaped slash escaped again", "/dl/a%25252F..%25252Fb.zip", "/dl/a%252F..%252Fb.zip", "a%2F..%2Fb.zip"},
      {"an escaped quote and colon", "/dl/a%22b%3Ac.zip", "/dl/a%22b:c.zip", "a_b_c.zip"},
  };
  for (const auto& c : cases) {
    server.route(c.target, {test::RawHttpServer::answer(200, bytes(200))});
    auto d = make(server.url(c.link));
    d->Execute();
    ASSERT_TRUE(d->TransferReady()) << c.name << ": " << server.requests().back();
    EXPECT_EQ(d->DownFileUrl, server.url(c.target)) << c.name;
    ASSERT_TRUE(d->StartDownLoad()) << c.name;
    EXPECT_EQ(d->GenFileName(), c.fileName) << c.name;
    EXPECT_EQ(d->SaveFilePathValue(), "/down/" + c.fileName) << c.name;
    EXPECT_EQ(fs::readFile(site.physical("down/" + c.fileName)), bytes(200)) << c.name;
  }
}

TEST_F(DownloaderTest, ReferHostIsSentWhenSet) {
  auto d = make(server.url("/f100.zip"));
  d->ReferHost = "http://example.test/list.html";
  d->Execute();
  EXPECT_NE(server.requests().at(0).find("Referer: http://example.test/list.html\r\n"), std::string::npos);
}

TEST_F(DownloaderTest, BodiesArriveWholeInBlocksOf5120) {
  for (size_t n : {100u, 5120u, 5121u, 600u * 1024u, 640u * 1024u}) {
    auto d = make(server.url("/f" + std::to_string(n) + ".zip"));
    d->Progress = true;
    std::vector<std::pair<int32_t, int32_t>> events;
    d->onGetData([&](int32_t total, int32_t block, const std::string& speed) { events.emplace_back(total, block); });
    d->Execute();
    ASSERT_TRUE(d->TransferReady()) << n;
    ASSERT_TRUE(d->StartDownLoad()) << n;
    std::string saved = d->SaveFilePathValue();
    EXPECT_EQ(saved, "/down/f" + std::to_string(n) + ".zip");
    EXPECT_EQ(d->GenFileName(), "f" + std::to_string(n) + ".zip");
    EXPECT_EQ(fs::readFile(site.physical("down/f" + std::to_string(n) + ".zip")), bytes(n)) << n;
    // Full blocks, then one short block (empty when the size is a multiple of 5120).
    size_t full = n / 5120;
    ASSERT_EQ(events.size(), full + 1) << n;
    for (size_t i = 0; i < events.size(); ++i) {
      int32_t block = i < full ? 5120 : static_cast<int32_t>(n % 5120);
      EXPECT_EQ(events[i].second, block) << n << " block " << i;
      EXPECT_EQ(events[i].first, static_cast<int32_t>(std::min(n, (i + 1) * 5120))) << n << " block " << i;
    }
  }
}

TEST_F(DownloaderTest, KeepExistingNeverReplacesAFileOfTheFolder) {
  struct Case {
    const char* name;
    bool keepExisting;
    int16_t autoRename;
    std::string prefix;
    bool replaced;
  } cases[] = {{"HostPageReplacesAsAsked", false, 0, "", true},
               {"RemoteNameTaken", true, 0, "", false},
               {"PrefixedNameTaken", true, 0, "my", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    site.folder.write("down/" + c.prefix + "f5121.zip", "another program's file");
    auto d = make(server.url("/f5121.zip"));
    d->KeepExisting = c.keepExisting;
    d->AutoRename = c.autoRename;
    d->PlusPrefix = !c.prefix.empty();
    d->SetFilePrefix(c.prefix);
    d->Execute();
    ASSERT_TRUE(d->StartDownLoad());
    const std::string name = d->GenFileName();
    EXPECT_EQ(d->SaveFilePathValue(), "/down/" + name) << "SaveFile names the file written";
    EXPECT_EQ(fs::readFile(site.physical("down/" + name)).value_or(""), bytes(5121));
    if (c.replaced) {
      EXPECT_EQ(name, "f5121.zip");
    } else {
      EXPECT_NE(name, c.prefix + "f5121.zip");
      EXPECT_TRUE(name.starts_with(c.prefix) && name.ends_with(".zip")) << name << ": named as AutoRename would";
      EXPECT_EQ(fs::readFile(site.physical("down/" + c.prefix + "f5121.zip")).value_or(""), "another program's file");
    }
  }
}

TEST_F(DownloaderTest, GetDataThroughTheEventMechanism) {
  auto d = make(server.url("/f5121.zip"));
  d->Progress = true;
  std::vector<std::string> seen;
  d->subscribe([&](std::string_view event, Args& a) {
    seen.push_back(std::string(event) + ":" + toText(a[0]) + "," + toText(a[1]) + "," + toText(a[2]));
  });
  d->Execute();
  ASSERT_TRUE(d->StartDownLoad());
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].starts_with("GetData:5120,5120,")) << seen[0];
  EXPECT_TRUE(seen[1].starts_with("GetData:5121,1,")) << seen[1];
}

TEST_F(DownloaderTest, CancelFromAHandler) {
  // Cancelled during the first block: the next full block stops the transfer with code 3.
  auto d = make(server.url("/f614400.zip"));
  d->Progress = true;
  d->onGetData([&](int32_t, int32_t, const std::string&) { d->Cancel(); });
  d->Execute();
  EXPECT_FALSE(d->StartDownLoad());
  EXPECT_EQ(d->ErrNumber, 3);
  EXPECT_TRUE(leftFiles().empty());
  // Cancelled at the last full block: the final short block still completes.
  auto last = make(server.url("/f5121.zip"));
  last->Progress = true;
  last->onGetData([&](int32_t, int32_t block, const std::string&) {
    if (block == 5120) last->Cancel();
  });
  last->Execute();
  EXPECT_TRUE(last->StartDownLoad());
  EXPECT_EQ(fs::fileSize(site.physical("down/f5121.zip")), 5121u);
}

TEST_F(DownloaderTest, DroppedClientStopsWithoutAFile) {
  auto d = make(server.url("/f614400.zip"));
  d->Progress = true;
  int events = 0;
  d->onGetData([&](int32_t, int32_t, const std::string&) {
    if (++events == 3) site.host.response().disconnect();
  });
  d->Execute();
  EXPECT_FALSE(d->StartDownLoad());
  EXPECT_EQ(events, 3);
  EXPECT_EQ(d->ErrNumber, 0);  // as before: the browser left, nothing failed
  EXPECT_TRUE(leftFiles().empty());
}

TEST_F(DownloaderTest, NoPartialFileAfterABrokenBody) {
  struct Row {
    const char* name;
    const char* path;
    int32_t leastSize;
    int32_t maxKB;
    int16_t code;
  } rows[] = {
      {"fewer bytes than announced", "/short.zip", 100, 0, 3},
      {"a stalled server", "/stall.zip", 100, 0, 3},
      {"no length, more than MaxSize", "/nolength.zip", 0, 1, 2},
  };
  for (const auto& r : rows) {
    auto d = make(server.url(r.path));
    d->LeastSize = r.leastSize;
    d->SetMaxSizeKB(r.maxKB);
    d->Execute();
    ASSERT_TRUE(d->TransferReady()) << r.name;
    EXPECT_FALSE(d->StartDownLoad()) << r.name;
    EXPECT_EQ(d->ErrNumber, r.code) << r.name;
    EXPECT_TRUE(leftFiles().empty()) << r.name;
  }
}

TEST_F(DownloaderTest, DrippingServerEndsAtTheDeadlineOrAsTooSlow) {
  struct Row {
    const char* name;
    const char* path;
    long deadlineMs;
    uint64_t minAverage;
    long lowSpeedMs;
    bool ready;  // the head arrived
    int16_t code;
    const char* description;
  } rows[] = {
      {"body past the deadline", "/drip.zip", 1500, 0, 30000, true, 5, "文件下载超过了时限，本次下载失败！"},
      {"body below the least average", "/drip.zip", 600000, 1000, 3000, true, 6, "文件下载速度过慢，本次下载失败！"},
      {"head past the deadline", "/driphead.zip", 1500, 0, 30000, false, 5, "文件下载超过了时限，本次下载失败！"},
  };
  for (const auto& r : rows) {
    dripLimits(r.deadlineMs, r.minAverage, r.lowSpeedMs);
    auto d = make(server.url(r.path));
    d->Execute();
    ASSERT_EQ(d->TransferReady(), r.ready) << r.name;
    if (r.ready) {
      EXPECT_FALSE(d->StartDownLoad()) << r.name;
    }
    EXPECT_EQ(d->ErrNumber, r.code) << r.name;
    EXPECT_EQ(d->Description(), r.description) << r.name;
    EXPECT_TRUE(leftFiles().empty()) << r.name;
  }
}

TEST_F(DownloaderTest, StopDuringADripEndsTheDownloadWithoutAFile) {
  // Without a deadline or a least average the drip would go on for days: only the stop ends it.
  dripLimits(600000, 0, 30000);
  auto d = make(server.url("/drip.zip"));
  d->Execute();
  ASSERT_TRUE(d->TransferReady());
  std::thread stopper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    http::stopTransfers();
  });
  bool saved = d->StartDownLoad();
  stopper.join();
  EXPECT_FALSE(saved);
  EXPECT_EQ(d->ErrNumber, 7);
  EXPECT_EQ(d->Description(), "文件下载已被停止！");
  EXPECT_TRUE(leftFiles().empty());
  // A stop also ends a transfer that has not begun.
  auto later = make(server.url("/f5121.zip"));
  later->Execute();
  EXPECT_FALSE(later->TransferReady());
  EXPECT_EQ(later->ErrNumber, 7);
}

TEST_F(DownloaderTest, BusyServerIsAskedAgainBeforeTheBodyOnly) {
  server.queue("/f5121.zip", {test::RawHttpServer::answer(503, bytes(700), {{"Retry-After", "0"}})});
  server.queue("/f5121.zip", {test::RawHttpServer::answer(429, bytes(700))});
  auto d = make(server.url("/f5121.zip"));
  d->Progress = true;
  int32_t last = 0, summed = 0;
  d->onGetData([&](int32_t total, int32_t block, const std::string&) {
    last = total;
    summed += block;
  });
  d->Execute();
  ASSERT_TRUE(d->TransferReady());
  EXPECT_TRUE(d->StartDownLoad());
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_EQ(last, 5121);
  EXPECT_EQ(summed, 5121);  // the busy answers gave no progress
  EXPECT_EQ(fs::fileSize(site.physical("down/f5121.zip")), 5121u);

  // A body cut after it began is not fetched again.
  auto cut = make(server.url("/short.zip"));
  cut->Execute();
  EXPECT_FALSE(cut->StartDownLoad());
  EXPECT_EQ(server.requests().size(), 4u);
  EXPECT_FALSE(fs::fileSize(site.physical("down/short.zip")));
}

TEST_F(DownloaderTest, MoreThanAnnouncedIsCutOff) {
  auto d = make(server.url("/long.zip"));
  d->Execute();
  ASSERT_EQ(d->FileSizeLong(), 6000);
  d->StartDownLoad();
  auto size = fs::fileSize(site.physical("down/long.zip"));
  EXPECT_TRUE(!size || *size <= 6000u);
}

TEST_F(DownloaderTest, HardCapWithoutMaxSize) {
  http::Settings s = http::settings();
  s.maxStreamBytes = 4096;
  http::setSettings(s);
  auto d = make(server.url("/f5120.zip"));
  d->Execute();
  EXPECT_EQ(d->ErrNumber, 2);
  EXPECT_EQ(d->Description(), "文件大小超过了4KB 的限制！");
}

TEST_F(DownloaderTest, FailedChecksLeaveNothingReady) {
  auto d = make(server.url("/f100.zip"));
  d->UnsealDown = false;
  d->Execute();
  EXPECT_EQ(d->ErrNumber, 0);
  EXPECT_EQ(d->Description(), "");
  EXPECT_FALSE(d->StartDownLoad());
  auto outside = make(server.url("/f100.zip"));
  outside->SaveFile = "/../escape.zip";
  outside->Execute();
  EXPECT_FALSE(outside->StartDownLoad());
  EXPECT_EQ(outside->ErrNumber, 3);
}

TEST_F(DownloaderTest, FtpLogins) {
  http::Settings once = http::settings();
  once.retries = 0;  // the test server lets a refused log-in run into the timeout
  http::setSettings(once);
  startFtp();
  struct Row {
    const char* name;
    std::string url;
    bool ok;
  } rows[] = {
      {"anonymous", "ftp://127.0.0.1:" + std::to_string(ftp->port()) + "/pub.zip", true},
      {"named", "ftp://alice:s3cret@127.0.0.1:" + std::to_string(ftp->port()) + "/pub.zip", true},
      {"wrong password", "ftp://alice:nope@127.0.0.1:" + std::to_string(ftp->port()) + "/pub.zip", false},
      {"missing file", "ftp://127.0.0.1:" + std::to_string(ftp->port()) + "/none.zip", false},
  };
  for (const auto& r : rows) {
    auto d = make(r.url);
    d->Execute();
    EXPECT_EQ(d->TransferReady(), r.ok) << r.name;
    if (!r.ok) {
      EXPECT_EQ(d->ErrNumber, 3) << r.name;
      continue;
    }
    EXPECT_EQ(d->FileSizeLong(), 12000) << r.name;
    ASSERT_TRUE(d->StartDownLoad()) << r.name;
    EXPECT_EQ(fs::readFile(site.physical("down/pub.zip")), bytes(12000)) << r.name;
  }
}

TEST_F(DownloaderTest, RedirectToFtpIsFollowedOnce) {
  startFtp();
  auto d = make(server.url("/toftp.zip"));
  d->Execute();
  ASSERT_TRUE(d->TransferReady());
  EXPECT_TRUE(d->IsFtp);
  EXPECT_EQ(d->DownFileUrl, "ftp://127.0.0.1:" + std::to_string(ftp->port()) + "/pub.zip");
  EXPECT_EQ(d->FileSizeLong(), 12000);
  ASSERT_TRUE(d->StartDownLoad());
  EXPECT_EQ(fs::fileSize(site.physical("down/pub.zip")), 12000u);
}

TEST_F(DownloaderTest, DownAddressResolvesWithoutDownloading) {
  startFtp();
  auto d = make(server.url("/toftp.zip"));
  EXPECT_EQ(d->DownAddress(), "ftp://127.0.0.1:" + std::to_string(ftp->port()) + "/pub.zip");
  EXPECT_EQ(d->FileSizeLong(), 12000);
  EXPECT_FALSE(d->TransferReady());
  auto plain = make(server.url("/moved.zip"));
  EXPECT_EQ(plain->DownAddress(), server.url("/f5121.zip"));
  EXPECT_EQ(plain->FileSizeLong(), 5121);
  // The address as it went out: a link to it asks for the same file.
  server.route("/dl/a%41b%20c.zip", {test::RawHttpServer::answer(200, bytes(300))});
  EXPECT_EQ(make(server.url("/dl/a%2541b c.zip"))->DownAddress(), server.url("/dl/a%41b%20c.zip"));
  auto gone = make(server.url("/gone.zip"));
  EXPECT_EQ(gone->DownAddress(), "");
  EXPECT_EQ(gone->ErrNumber, 1);
  EXPECT_TRUE(leftFiles().empty());
}

}  // namespace tv::transfer
