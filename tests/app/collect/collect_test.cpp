// tolvamer collect against a site made by `tolvamer init` and a loopback remote site with
// GB2312 pages: rows written, test mode, list-stage failures, the run lock, --all, options.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/classes.h"
#include "archive/zip_maker.h"
#include "app/collect/collect_command.h"
#include "app/collect/collect_lock.h"
#include "app/site/site_folder.h"
#include "platform/automation/convert.h"
#include "platform/automation/registry.h"
#include "platform/db/db.h"
#include "platform/fs/fs.h"
#include "platform/http/http.h"
#include "platform/text/charset.h"
#include "platform/web/config.h"
#include "support/fixture_server.h"
#include "support/raw_http_server.h"
#include "support/temp_folder.h"

namespace tv::app {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

std::string gb(const std::string& utf8) { return *text::encode(utf8, "GB2312"); }

// A page rule string of 36 positions: the title in <h1>, the body in <div id="body">.
std::string articleRules() {
  std::string out = "<h1>$$$</h1>$$$<div id=\"body\">$$$</div>";
  for (int i = 4; i < 36; ++i) out += "$$$0";
  return out;
}

class CollectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerAllClasses();
    createSiteFolder(dir, "admin", "collect-test-password");
    config = web::loadConfig(dir);
    collection = db::connect(config.collectionDb);
    site = db::connect(config.siteDb);
    setSettings(0, 250);
  }
  void TearDown() override {
    collection->Close();
    site->Close();
  }

  void setSettings(int stopGather, int interval) {
    collection->ExecuteParams("UPDATE QX_NewsConfig SET stopGather=?,RepeatDeal=0,setInterval=? WHERE id=1",
                              {Variant(int32_t(stopGather)), Variant(int32_t(interval))});
  }

  // Serves a GB2312 list at listPath linking to one GB2312 article per title; onRequest runs
  // for every page of it as the server takes the request.
  void serveSite(const std::string& listPath, const std::vector<std::string>& titles, test::FixtureServer* on = nullptr,
                 const std::function<void()>& onRequest = nullptr) {
    test::FixtureServer& server = on ? *on : remote;
    auto page = [&](const std::string& path, const std::string& body) {
      test::FixtureRoute r;
      r.headers = {{"Content-Type", "text/html; charset=gb2312"}};
      r.body = gb(body);
      r.onRequest = onRequest;
      server.route(path, r);
    };
    std::string list = "<html><body><ul id=\"list\">";
    for (size_t i = 0; i < titles.size(); ++i) {
      std::string path = listPath + "_art" + std::to_string(i) + ".html";
      list += "<li><a href=\"" + path + "\">文章</a></li>";
      page(path, "<html><body><h1>" + titles[i] + "</h1><div id=\"body\"><p>" + titles[i] + "的正文。</p></div></body></html>");
    }
    page(listPath, list + "</ul></body></html>");
  }

  int32_t addItem(const std::string& listPath, int channel = 1, int stopItem = 0, test::FixtureServer* on = nullptr) {
    test::FixtureServer& server = on ? *on : remote;
    collection->ExecuteParams(
        "INSERT INTO QX_NewsItem (ItemName,SiteUrl,ChannelID,ClassID,StopItem,Encoding,RemoteListUrl,IsPagination,"
        "FindListCode,FindInfoCode) VALUES (?,?,?,?,?,'GB2312',?,0,?,?)",
        {Variant(std::string("测试项目")), Variant(remote.baseUrl() + "/"), Variant(int32_t(channel)),
         Variant(int32_t(channel == 1 ? 4 : 9)),  // a leaf class of the demo tree in that channel
         Variant(int32_t(stopItem)), Variant(server.url(listPath)),
         Variant(std::string("<ul id=\"list\">$$$</ul>$$$<a href=\"$$$\">$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0")),
         Variant(articleRules())});
    return static_cast<int32_t>(toLong(collection->Execute("SELECT MAX(ItemID) FROM QX_NewsItem")->Field(0)));
  }

  // A software item listing one GB2312 page at listPath whose one download link is link.
  int64_t addSoftItem(const std::string& listPath, const std::string& name, const std::string& link) {
    const std::string page = listPath + "_1.html";
    remote.page(listPath, "text/html; charset=gb2312",
                gb("<html><body><ul id=\"list\"><li><a href=\"" + page + "\">软件</a></li></ul></body></html>"));
    remote.page(page, "text/html; charset=gb2312",
                gb("<html><body><h1>" + name + "</h1><ul class=\"down\"><li><a href=\"" + link +
                   "\">下载</a></li></ul></body></html>"));
    std::string rules = "<h1>$$$</h1>";
    for (int i = 2; i < 52; ++i) rules += i == 26 ? "$$$<ul class=\"down\">" : i == 27 ? "$$$</ul>" : i == 28 ? "$$$<a href=\""
                                         : i == 29 ? "$$$\"" : "$$$0";
    collection->ExecuteParams(
        "INSERT INTO QX_SoftItem (ItemName,SiteUrl,ChannelID,ClassID,StopItem,Encoding,IsDown,RemoteListUrl,IsPagination,"
        "FindListCode,FindInfoCode) VALUES ('软件项目',?,2,9,0,'GB2312',1,?,0,?,?)",
        {Variant(remote.baseUrl() + "/"), Variant(remote.url(listPath)),
         Variant(std::string("<ul id=\"list\">$$$</ul>$$$<a href=\"$$$\">$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0")),
         Variant(rules)});
    return toLong(collection->Execute("SELECT MAX(ItemID) FROM QX_SoftItem")->Field(0));
  }
  // The items a new site ships are closed, so only a test's own items run with --all.
  void closeShippedItems() {
    for (const char* table : {"QX_NewsItem", "QX_SoftItem", "QX_FlashItem"})
      collection->Execute(std::string("UPDATE ") + table + " SET StopItem=1");
  }
  int64_t softCount() { return toLong(site->Execute("SELECT COUNT(*) FROM QX_SoftList")->Field(0)); }

  int run(std::vector<std::string> args, bool terminal = false) {
    out.str("");
    err.str("");
    sleeps.clear();
    args.insert(args.begin(), dir);
    CollectIo io;
    io.out = &out;
    io.err = &err;
    io.terminal = terminal;
    io.sleepMs = [this](int ms) {
      std::lock_guard lock(sleepsMutex);
      sleeps.push_back(ms);
    };
    io.stopRequested = stopRequested;
    return runCollectWith(args, io);
  }

  std::vector<std::string> titles() {
    std::vector<std::string> t;
    auto rs = site->Execute("SELECT title FROM QX_Article ORDER BY ArticleID");
    for (; !rs->Eof(); rs->MoveNext()) t.push_back(toTextOrEmpty(rs->Field(0)));
    return t;
  }
  int64_t articleCount() { return toLong(site->Execute("SELECT COUNT(*) FROM QX_Article")->Field(0)); }
  // Requests for pages of the remote site; robots.txt, read once a run, is not one of them.
  size_t remoteRequests() {
    size_t n = 0;
    for (const auto& r : remote.requests())
      if (r.path != "/robots.txt") ++n;
    return n;
  }

  test::TempFolder tmp;
  std::string dir = tmp / "site";
  web::SiteConfig config;
  std::shared_ptr<db::Connection> collection, site;
  test::FixtureServer remote;
  std::ostringstream out, err;
  std::mutex sleepsMutex;
  std::vector<int> sleeps;
  std::function<bool()> stopRequested;
};

TEST_F(CollectTest, ItemRunFillsTheArticleTableAndHonoursThePauses) {
  serveSite("/list.html", {"第一篇新闻", "第二篇新闻", "第三篇新闻"});
  int32_t id = addItem("/list.html");
  int64_t before = articleCount();

  EXPECT_EQ(run({"--item", std::to_string(id)}), 0) << err.str();
  EXPECT_EQ(articleCount(), before + 3);
  auto t = titles();
  EXPECT_EQ(std::vector<std::string>(t.end() - 3, t.end()),
            (std::vector<std::string>{"第一篇新闻", "第二篇新闻", "第三篇新闻"}));
  EXPECT_EQ(toTextOrEmpty(site->Execute("SELECT username FROM QX_Article WHERE title='第二篇新闻'")->Field(0)), "admin");
  // One second before the first capture, then the configured pause after each article.
  EXPECT_EQ(sleeps, (std::vector<int>{1000, 250, 250, 250}));
  // Plain lines when stdout is not a terminal: counts and titles.
  EXPECT_THAT(out.str(), HasSubstr("[3/3] ok 3 | 第三篇新闻"));
  EXPECT_THAT(out.str(), HasSubstr("3 of 3 pages handled, 3 collected"));
  EXPECT_THAT(out.str(), Not(HasSubstr("\x1b[")));
  EXPECT_EQ(err.str(), "");
  // The list file lies beside the admin page, where the browser's run keeps it.
  EXPECT_TRUE(std::filesystem::exists(config.siteRoot + "/admin/tmpNewslist" + std::to_string(id) + ".dat"));
}

TEST_F(CollectTest, TerminalShowsABarWithCountsAndTitle) {
  serveSite("/list.html", {"标题甲", "标题乙"});
  int32_t id = addItem("/list.html");
  EXPECT_EQ(run({"--item", std::to_string(id)}, true), 0) << err.str();
  EXPECT_THAT(out.str(), HasSubstr("\r\x1b[K[############............] 1/2  ok 1  标题甲"));
  EXPECT_THAT(out.str(), HasSubstr("] 2/2  ok 2"));
}

// A software item whose one page links a 40 KB file on a loopback file server.
TEST_F(CollectTest, SoftwareRunShowsTheFileTransfer) {
  test::RawHttpServer files;
  files.route("/f/tool.zip", {test::RawHttpServer::answer(200, std::string(40 * 1024, 'z'))});
  const auto id = addSoftItem("/soft/list.html", "下载测试软件", files.url("/f/tool.zip"));
  collection->Execute("UPDATE QX_SoftConfig SET UseDownload=1,isProgress=3,setInterval=0,MaxDownSize=0,isZipFile=0,"
                      "AllowDownExt='zip'");
  auto softRows = [&] { return softCount(); };
  const int64_t before = softRows();

  EXPECT_EQ(run({"--kind", "soft", "--item", std::to_string(id)}, true), 0) << err.str();
  EXPECT_EQ(softRows(), before + 1);
  // The bar carries the bytes of the file as they arrive, and the name of the software.
  EXPECT_THAT(out.str(), HasSubstr("] 0/1  ok 0  file 40.0 KB / 40.0 KB"));
  EXPECT_THAT(out.str(), HasSubstr("] 1/1  ok 1  下载测试软件"));

  // In lines mode one line per file, once it is in (another row: the name is taken now).
  collection->Execute("UPDATE QX_SoftConfig SET RepeatDeal=2");
  EXPECT_EQ(run({"--kind", "soft", "--item", std::to_string(id)}), 0) << err.str();
  EXPECT_THAT(out.str(), HasSubstr("[1/1] file 40.0 KB / 40.0 KB"));
  EXPECT_EQ(softRows(), before + 2);
}

TEST_F(CollectTest, AStartSweepsTheStaleTemporaryFilesOfKilledRuns) {
  namespace sfs = std::filesystem;
  const std::string folder = config.siteRoot + "/soft/UploadFile/";
  sfs::create_directories(folder);
  const std::string stale = folder + ".~tool.zip.a1B2c3", packing = folder + ".tvz.X1y2Z3", live = folder + ".~live.zip.L1k2J3";
  for (const auto& f : {stale, packing, live}) std::ofstream(f) << "x";
  for (const auto& f : {stale, packing})
    sfs::last_write_time(f, sfs::file_time_type::clock::now() - std::chrono::seconds(kStaleTempSeconds + 60));
  run({"--item", "999"});
  EXPECT_FALSE(sfs::exists(stale));
  EXPECT_FALSE(sfs::exists(packing));
  EXPECT_TRUE(sfs::exists(live)) << "a transfer of another process is left alone";
  EXPECT_THAT(err.str(), HasSubstr("removed 2 unfinished temporary file(s) below " + config.siteRoot));
}

// A software item whose every file is refused (a type the settings do not allow) is a
// failed run wherever a person or a monitor looks: exit status, summary, JSON and history,
// each with the reason.
TEST_F(CollectTest, ARunWhoseDownloadsAllFailIsFailedEverywhere) {
  test::RawHttpServer files;
  files.route("/f/tool.exe", {test::RawHttpServer::answer(200, std::string(4096, 'z'))});
  remote.page("/soft/list.html", "text/html; charset=gb2312",
              gb("<html><body><ul id=\"list\"><li><a href=\"/soft/1.html\">软件</a></li><li><a href=\"/soft/2.html\">软件</a>"
                 "</li></ul></body></html>"));
  for (const char* page : {"/soft/1.html", "/soft/2.html"})
    remote.page(page, "text/html; charset=gb2312",
                gb(std::string("<html><body><h1>拒收软件") + page[6] + "</h1><ul class=\"down\"><li><a href=\"" +
                   files.url("/f/tool.exe") + "\">下载</a></li></ul></body></html>"));
  std::string rules = "<h1>$$$</h1>";
  for (int i = 2; i < 52; ++i) rules += i == 26 ? "$$$<ul class=\"down\">" : i == 27 ? "$$$</ul>" : i == 28 ? "$$$<a href=\""
                                       : i == 29 ? "$$$\"" : "$$$0";
  collection->ExecuteParams(
      "INSERT INTO QX_SoftItem (ItemName,SiteUrl,ChannelID,ClassID,StopItem,Encoding,IsDown,RemoteListUrl,IsPagination,"
      "FindListCode,FindInfoCode) VALUES ('软件项目',?,2,9,0,'GB2312',1,?,0,?,?)",
      {Variant(remote.baseUrl() + "/"), Variant(remote.url("/soft/list.html")),
       Variant(std::string("<ul id=\"list\">$$$</ul>$$$<a href=\"$$$\">$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0")),
       Variant(rules)});
  const std::string id = std::to_string(toLong(collection->Execute("SELECT MAX(ItemID) FROM QX_SoftItem")->Field(0)));
  collection->Execute("UPDATE QX_SoftConfig SET UseDownload=1,isProgress=0,setInterval=0,MaxDownSize=0,isZipFile=0,"
                      "AllowDownExt='zip'");

  EXPECT_EQ(run({"--kind", "soft", "--item", id, "--json"}), 1);
  auto summary = nlohmann::json::parse(out.str());
  EXPECT_EQ(summary["status"], 1);
  ASSERT_EQ(summary["items"].size(), 1u);
  const auto& item = summary["items"][0];
  EXPECT_EQ(item["outcome"], "failed");
  EXPECT_EQ(item["stored"], 0);
  EXPECT_EQ(item["skipped"], 0);
  EXPECT_EQ(item["failed"], 2);
  EXPECT_THAT(item["message"].get<std::string>(), HasSubstr("2 of 2 lines failed"));
  ASSERT_EQ(item["failures"].size(), 2u);
  EXPECT_THAT(item["failures"][0].get<std::string>(), HasSubstr("拒收软件1: 软件下载失败："));
  EXPECT_EQ(summary["totals"]["failed"], 2);

  // The person's view: the reason on stderr, the failures in the closing line.
  EXPECT_EQ(run({"--kind", "soft", "--item", id}), 1);
  EXPECT_THAT(err.str(), HasSubstr("软件下载失败："));
  EXPECT_THAT(out.str(), HasSubstr("failed, 2 of 2 pages handled, 0 collected, 2 failed"));
  EXPECT_THAT(out.str(), HasSubstr("| failed: 软件下载失败："));

  ASSERT_EQ(run({"--history", "--json", "--kind", "soft"}), 0) << err.str();
  const auto runs = nlohmann::json::parse(out.str())["runs"];
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs[0]["outcome"], "failed");
  EXPECT_EQ(runs[0]["failed"], 2);
  EXPECT_EQ(runs[0]["stored"], 0);
  ASSERT_FALSE(runs[0]["messages"].empty());
  EXPECT_THAT(runs[0]["messages"][0].get<std::string>(), HasSubstr("软件下载失败："));
  EXPECT_EQ(toLong(site->Execute("SELECT COUNT(*) FROM QX_SoftList WHERE SoftName LIKE '拒收软件%'")->Field(0)), 0);
}

TEST_F(CollectTest, TestModeRunsEveryStepButWritesNoRow) {
  serveSite("/list.html", {"测试模式一", "测试模式二"});
  int32_t id = addItem("/list.html");
  setSettings(9, 0);
  int64_t before = articleCount();
  EXPECT_EQ(run({"--item", std::to_string(id)}), 0) << err.str();
  EXPECT_EQ(articleCount(), before);
  EXPECT_THAT(out.str(), HasSubstr("2 of 2 pages handled"));
}

TEST_F(CollectTest, FailingListStageExitsNonZeroWithThePageMessage) {
  remote.page("/empty.html", "text/html", "");
  struct Case {
    const char* name;
    const char* listPath;
    int stopItem;
    int stopGather;
    const char* message;
  } cases[] = {
      {"list page empty", "/empty.html", 0, 0, "获取远程信息出错！请确定你的远程列表URL输入无误。"},
      {"list page missing", "/nothing-here.html", 0, 0, "获取远程信息出错！请确定你的远程列表URL输入无误。"},
      {"item closed", "/empty.html", 1, 0, "此项目已经关闭，不能采集！"},
      {"collection switched off", "/empty.html", 0, 1, "采集功能已经关闭"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setSettings(c.stopGather, 0);
    int32_t id = addItem(c.listPath, 1, c.stopItem);
    int64_t before = articleCount();
    EXPECT_EQ(run({"--item", std::to_string(id)}), 1);
    EXPECT_THAT(err.str(), HasSubstr("the list stage failed: "));
    EXPECT_THAT(err.str(), HasSubstr(c.message));
    EXPECT_THAT(err.str(), Not(HasSubstr("<")));  // text, not markup
    EXPECT_EQ(articleCount(), before);
  }
}

TEST_F(CollectTest, SecondRunOfAnItemIsRefusedWhileTheFirstHoldsTheLock) {
  serveSite("/list.html", {"加锁的文章"});
  int32_t id = addItem("/list.html");
  RunLock first;
  ASSERT_TRUE(first.tryAcquire(RunLock::pathFor(config.dataFolder, "news", id)));
  size_t before = remoteRequests();
  EXPECT_EQ(run({"--item", std::to_string(id)}), 3);
  EXPECT_THAT(err.str(), HasSubstr("is being collected by another run"));
  EXPECT_EQ(remoteRequests(), before);  // not even the list page was fetched

  first.release();
  EXPECT_EQ(run({"--item", std::to_string(id)}), 0) << err.str();
  EXPECT_EQ(titles().back(), "加锁的文章");
}

TEST_F(CollectTest, ARunWhoseLockLeasePassedDoesNotKeepTheNextOneOut) {
  serveSite("/list.html", {"接手的文章"});
  int32_t id = addItem("/list.html");
  // A run frozen while it holds the lock: it no longer renews its lease.
  RunLock frozen;
  ASSERT_TRUE(frozen.tryAcquire(RunLock::pathFor(config.dataFolder, "news", id), "", std::chrono::milliseconds(1)));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(run({"--item", std::to_string(id)}), 0) << err.str();
  EXPECT_EQ(titles().back(), "接手的文章");
}

TEST_F(CollectTest, AllRunsEveryOpenItemOfTheChannel) {
  serveSite("/a.html", {"甲项目文章"});
  serveSite("/b.html", {"乙项目文章"});
  serveSite("/closed.html", {"关闭项目文章"});
  serveSite("/other.html", {"别的频道文章"});
  closeShippedItems();
  addItem("/a.html");
  addItem("/closed.html", 1, 1);
  addItem("/b.html");
  addItem("/other.html", 2);

  EXPECT_EQ(run({"--all"}), 0) << err.str();
  std::vector<std::string> lists;
  for (const auto& r : remote.requests())
    if (r.path.find("_art") == std::string::npos && r.path != "/robots.txt") lists.push_back(r.path);
  EXPECT_EQ(lists, (std::vector<std::string>{"/a.html", "/b.html"}));

  EXPECT_EQ(run({"--all", "--channel", "2"}), 0) << err.str();
  EXPECT_EQ(titles().back(), "别的频道文章");
}

// One scheduled command covers every kind: --all runs the open articles and software items
// alike, and --kind narrows it to one kind.
TEST_F(CollectTest, AllRunsTheOpenItemsOfEveryKind) {
  closeShippedItems();
  serveSite("/news.html", {"定时新闻"});
  addItem("/news.html");
  addSoftItem("/soft.html", "定时软件", "http://downloads.example/tool.zip");
  collection->Execute("UPDATE QX_SoftConfig SET UseDownload=0,TrueAddress=0,setInterval=0,RepeatDeal=2");
  const int64_t articles = articleCount(), programs = softCount();

  EXPECT_EQ(run({"--all"}), 0) << err.str();
  EXPECT_EQ(articleCount(), articles + 1);
  EXPECT_EQ(softCount(), programs + 1);
  EXPECT_THAT(out.str(), ContainsRegex("news +1/1 +1 +0 +0"));
  EXPECT_THAT(out.str(), ContainsRegex("soft +1/1 +1 +0 +0"));

  auto listFetches = [&](const std::string& path) {
    const auto seen = remote.requests();
    return std::count_if(seen.begin(), seen.end(), [&](const auto& r) { return r.path == path; });
  };
  struct Case {
    const char* kind;
    long news, soft;  // list fetches each run adds
  } cases[] = {{"news", 1, 0}, {"soft", 0, 1}, {"flash", 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const long news = listFetches("/news.html"), soft = listFetches("/soft.html");
    EXPECT_EQ(run({"--all", "--kind", c.kind}), 0) << err.str();
    EXPECT_EQ(listFetches("/news.html"), news + c.news);
    EXPECT_EQ(listFetches("/soft.html"), soft + c.soft);
  }
  EXPECT_THAT(out.str(), HasSubstr("no open flash items in channel 5"));

  closeShippedItems();
  EXPECT_EQ(run({"--all"}), 0) << err.str();
  EXPECT_THAT(out.str(), HasSubstr("no open items of any kind"));
}

// A line the repeat rule skips is told as a skip, not in the words of a refusal.
TEST_F(CollectTest, ASecondRunTellsItsRepeatsAsSkips) {
  serveSite("/again.html", {"重复文章"});
  const int32_t id = addItem("/again.html");
  EXPECT_EQ(run({"--item", std::to_string(id)}), 0) << err.str();
  // The repeat rule is the guard for links the item's history does not know.
  EXPECT_EQ(run({"--item", std::to_string(id), "--forget-history"}), 0) << err.str();
  EXPECT_EQ(run({"--item", std::to_string(id)}), 0) << err.str();
  EXPECT_THAT(out.str(), HasSubstr("| 重复文章 | skipped: already stored, the repeat rule keeps the existing row"));
  EXPECT_THAT(out.str() + err.str(), Not(HasSubstr("不予采集")));
  EXPECT_THAT(out.str() + err.str(), Not(HasSubstr("失败")));
}

// Items run side by side with --jobs, yet each remote host still gets one request at a time;
// every article is stored and each item has its row in the summary.
TEST_F(CollectTest, JobsRunItemsAtOnceWithinThePerHostLimit) {
  struct CountingHost {
    test::FixtureServer server;
    std::atomic<int> inside{0}, peak{0};
  } hosts[2];
  std::atomic<int> busy{0}, busyPeak{0};
  auto raise = [](std::atomic<int>& now, std::atomic<int>& peak) {
    int v = ++now, seen = peak.load();
    while (v > seen && !peak.compare_exchange_weak(seen, v)) {
    }
  };
  collection->Execute("UPDATE QX_NewsItem SET StopItem=1");
  std::vector<int32_t> ids;
  for (int h = 0; h < 2; ++h) {
    CountingHost& host = hosts[h];
    auto counter = [&, h] {
      raise(hosts[h].inside, hosts[h].peak);
      raise(busy, busyPeak);
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      --busy;
      --hosts[h].inside;
    };
    for (int item = 0; item < 2; ++item) {
      const std::string list = "/h" + std::to_string(h) + "i" + std::to_string(item) + ".html";
      std::vector<std::string> titles;
      for (int a = 0; a < 3; ++a) titles.push_back("并行" + std::to_string(h) + std::to_string(item) + std::to_string(a));
      serveSite(list, titles, &host.server, counter);
      ids.push_back(addItem(list, 1, 0, &host.server));
    }
  }
  int64_t before = articleCount();

  EXPECT_EQ(run({"--all", "--jobs", "4"}), 0) << err.str();
  EXPECT_EQ(articleCount(), before + 12);
  EXPECT_EQ(hosts[0].peak.load(), 1);
  EXPECT_EQ(hosts[1].peak.load(), 1);
  EXPECT_EQ(busyPeak.load(), 2);  // the two hosts were served at the same time
  EXPECT_THAT(out.str(), HasSubstr("item  kind  pages  stored  skipped  failed"));
  for (int32_t id : ids) EXPECT_THAT(out.str(), HasSubstr("\n" + std::to_string(id) + "     news    3/3       3"));

  // Again, for monitoring: every list is as the last run read it, so no item has anything new.
  EXPECT_EQ(run({"--all", "--jobs", "2", "--json"}), 0) << err.str();
  auto summary = nlohmann::json::parse(out.str());
  EXPECT_EQ(summary["status"], 0);
  ASSERT_EQ(summary["items"].size(), 4u);
  for (const auto& item : summary["items"]) {
    EXPECT_EQ(item["outcome"], "finished");
    EXPECT_EQ(item["nothingNew"], true);
    EXPECT_EQ(item["pages"], 0);
    EXPECT_EQ(item["stored"], 0);
    EXPECT_EQ(item["failed"], 0);
  }
  EXPECT_EQ(articleCount(), before + 12);

  // On a terminal each running item has its own live row, named by its number (their
  // histories forgotten, so each reads its articles again).
  for (int32_t id : ids) EXPECT_EQ(run({"--item", std::to_string(id), "--forget-history"}), 0) << err.str();
  EXPECT_EQ(run({"--all", "--jobs", "2"}, true), 0) << err.str();
  for (int32_t id : ids) EXPECT_THAT(out.str(), HasSubstr("\r\x1b[Kitem " + std::to_string(id) + " [####"));
}

// Two software items re-packing at once (--jobs 2) each unpack in a folder of their own: each
// stored archive holds its own files only.
TEST_F(CollectTest, SoftwareItemsRunningAtOnceRepackEachTheirOwnArchive) {
  // Each archive on a host of its own, so the two transfers and re-packs run side by side.
  std::map<std::string, test::RawHttpServer> hosts;
  test::TempFolder made;
  std::string rules = "<h1>$$$</h1>";
  for (int i = 2; i < 52; ++i)
    rules += i == 26 ? "$$$<ul class=\"down\">" : i == 27 ? "$$$</ul>" : i == 28 ? "$$$<a href=\"" : i == 29 ? "$$$\"" : "$$$0";
  collection->Execute("UPDATE QX_SoftItem SET StopItem=1");
  std::map<std::string, std::string> programs = {{"ja", "甲程序"}, {"yi", "乙程序"}};
  for (const auto& [name, title] : programs) {
    std::vector<test::ZipEntry> entries;
    for (int i = 0; i < 600; ++i) entries.emplace_back(name + "/f" + std::to_string(i) + ".txt", std::string(700, name[0]));
    ASSERT_TRUE(test::makeZip(made / (name + ".zip"), entries));
    test::RawHttpServer& files = hosts[name];
    files.route("/f/tool.zip", {test::RawHttpServer::answer(200, fs::readFile(made / (name + ".zip")).value_or(""))});
    remote.page("/" + name + "/list.html", "text/html; charset=gb2312",
                gb("<html><body><ul id=\"list\"><li><a href=\"/" + name + "/1.html\">软件</a></li></ul></body></html>"));
    remote.page("/" + name + "/1.html", "text/html; charset=gb2312",
                gb("<html><body><h1>" + title + "</h1><ul class=\"down\"><li><a href=\"" + files.url("/f/tool.zip") +
                   "\">下载</a></li></ul></body></html>"));
    collection->ExecuteParams(
        "INSERT INTO QX_SoftItem (ItemName,SiteUrl,ChannelID,ClassID,StopItem,Encoding,IsDown,RemoteListUrl,IsPagination,"
        "FindListCode,FindInfoCode) VALUES (?,?,2,9,0,'GB2312',1,?,0,?,?)",
        {Variant(title), Variant(remote.baseUrl() + "/"), Variant(remote.url("/" + name + "/list.html")),
         Variant(std::string("<ul id=\"list\">$$$</ul>$$$<a href=\"$$$\">$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0")),
         Variant(rules)});
  }
  collection->Execute("UPDATE QX_SoftConfig SET UseDownload=1,isProgress=0,setInterval=0,MaxDownSize=0,isZipFile=1,"
                      "ZipMode=1,ZipTimeout=0,MaxZipsize=0,AllowDownExt='zip',AllowFileExt='zip|rar',FilePrefix='0',"
                      "FileSuffix='0'");

  EXPECT_EQ(run({"--all", "--kind", "soft", "--channel", "2", "--jobs", "2"}), 0) << err.str() << out.str();
  for (const auto& [name, title] : programs) {
    SCOPED_TRACE(name);
    const std::string address = toTextOrEmpty(
        site->Execute("SELECT DownAddress FROM QX_SoftList WHERE SoftName='" + title + "'")->Field(0));
    const std::string stored = address.substr(address.find("|||") + 3);
    ASSERT_FALSE(stored.empty()) << address;
    const auto entries = test::readZip(config.siteRoot + stored);
    size_t own = 0;
    for (const auto& [entry, data] : entries) own += entry.find("/" + name + "/") != std::string::npos || entry.rfind(name + "/", 0) == 0;
    EXPECT_EQ(entries.size(), 600u);
    EXPECT_EQ(own, 600u);
  }
}

// Every run leaves its record: finished ones with their counts, a failed list stage and a
// failed capture with their messages, a run stopped part-way; --history lists them newest first.
TEST_F(CollectTest, EachRunLeavesItsRecordInTheHistory) {
  serveSite("/ok.html", {"记录一", "记录二"});
  const std::string ok = std::to_string(addItem("/ok.html"));
  remote.page("/empty.html", "text/html", "");
  const std::string bad = std::to_string(addItem("/empty.html"));
  serveSite("/stop.html", {"停止一", "停止二", "停止三"});
  const std::string stop = std::to_string(addItem("/stop.html"));
  serveSite("/gone.html", {"还在的", "不见的"});
  test::FixtureRoute missing;
  missing.status = 404;
  remote.route("/gone.html_art1.html", missing);
  const std::string gone = std::to_string(addItem("/gone.html"));

  EXPECT_EQ(run({"--item", ok}), 0) << err.str();
  EXPECT_EQ(run({"--item", ok}), 0) << err.str();  // both articles are there already
  EXPECT_EQ(run({"--item", bad}), 1);
  EXPECT_EQ(run({"--item", gone}), 1) << "a run with a failed line fails";
  const int64_t before = articleCount();
  stopRequested = [&] { return articleCount() > before; };  // stop after the first article
  EXPECT_EQ(run({"--item", stop}), 0) << err.str();
  stopRequested = nullptr;

  ASSERT_EQ(run({"--history", "--json"}), 0) << err.str();
  auto runs = nlohmann::json::parse(out.str())["runs"];
  ASSERT_GE(runs.size(), 5u);
  struct Expect {
    const char* name;
    std::string item;
    const char* outcome;
    int lines, pages, stored, skipped, known, failed;
    const char* message;  // the first message kept ("" for none)
  } expected[] = {
      {"stopped", stop, "stopped", 3, 1, 1, 0, 0, 0, ""},
      {"a capture failed", gone, "failed", 2, 2, 1, 0, 0, 1, "获取远程信息出错！请确定你的远程连接代码输入无误。"},
      {"list stage failed", bad, "failed", 0, 0, 0, 0, 0, 0, "获取远程信息出错！请确定你的远程列表URL输入无误。"},
      {"again: nothing new", ok, "finished", 0, 0, 0, 0, 0, 0, "nothing new"},
      {"finished", ok, "finished", 2, 2, 2, 0, 0, 0, ""},
  };
  for (size_t i = 0; i < std::size(expected); ++i) {
    const Expect& e = expected[i];
    const auto& r = runs[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(std::to_string(r["item"].get<int>()), e.item);
    EXPECT_EQ(r["kind"], "news");
    EXPECT_EQ(r["outcome"], e.outcome);
    EXPECT_EQ(r["lines"], e.lines);
    EXPECT_EQ(r["pages"], e.pages);
    EXPECT_EQ(r["stored"], e.stored);
    EXPECT_EQ(r["skipped"], e.skipped);
    EXPECT_EQ(r["known"], e.known);
    EXPECT_EQ(r["requestsSaved"], e.known);
    EXPECT_EQ(r["failed"], e.failed);
    EXPECT_EQ(r["startedBy"], "admin");
    EXPECT_EQ(r["via"], "tolvamer collect");
    EXPECT_NE(r["start"], "");
    EXPECT_NE(r["end"], "");
    if (*e.message) {
      ASSERT_FALSE(r["messages"].empty());
      EXPECT_THAT(r["messages"][0].get<std::string>(), HasSubstr(e.message));
    }
    if (e.failed > 0) {
      EXPECT_FALSE(r["messages"].empty());
    }
  }

  // One item's runs, as a table with the messages under their run.
  ASSERT_EQ(run({"--history", "--item", bad}), 0) << err.str();
  EXPECT_THAT(out.str(), HasSubstr("outcome"));
  EXPECT_THAT(out.str(), HasSubstr("\n    获取远程信息出错！请确定你的远程列表URL输入无误。\n"));
  EXPECT_THAT(out.str(), Not(HasSubstr(" finished")));
}

// A scheduled re-run asks the remote site for its list only; --forget-history makes the next
// run read every article again (the repeat rule still keeps their rows single).
TEST_F(CollectTest, ReRunSkipsKnownLinksUntilTheHistoryIsForgotten) {
  serveSite("/known.html", {"已知一", "已知二", "已知三"});
  const std::string id = std::to_string(addItem("/known.html"));
  EXPECT_EQ(run({"--item", id}), 0) << err.str();

  size_t before = remoteRequests();
  EXPECT_EQ(run({"--item", id, "--json"}), 0) << err.str();
  EXPECT_EQ(remoteRequests() - before, 1u) << "the list page only";
  auto item = nlohmann::json::parse(out.str())["items"][0];
  EXPECT_EQ(item["nothingNew"], true);
  EXPECT_EQ(item["lines"], 0);

  serveSite("/known.html", {"已知一", "已知二", "已知三", "新的四"});
  before = remoteRequests();
  EXPECT_EQ(run({"--item", id, "--json"}), 0) << err.str();
  EXPECT_EQ(remoteRequests() - before, 2u) << "the list page and the new article";
  item = nlohmann::json::parse(out.str())["items"][0];
  EXPECT_EQ(item["stored"], 1);
  EXPECT_EQ(item["skipped"], 3);
  EXPECT_EQ(item["known"], 3);
  EXPECT_EQ(item["requestsSaved"], 3);
  // A known link asked nothing of the remote site, so no pause follows it.
  EXPECT_EQ(sleeps, (std::vector<int>{1000, 250}));
  const int64_t rows = articleCount();

  EXPECT_EQ(run({"--item", id, "--forget-history"}), 0) << err.str();
  EXPECT_EQ(out.str(), "forgot 4 links of news item " + id + "; its next run fetches every link again\n");
  before = remoteRequests();
  EXPECT_EQ(run({"--item", id, "--json"}), 0) << err.str();
  EXPECT_EQ(remoteRequests() - before, 5u);
  EXPECT_EQ(nlohmann::json::parse(out.str())["items"][0]["known"], 0);
  EXPECT_EQ(articleCount(), rows) << "the repeat rule still keeps each title once";

  EXPECT_EQ(run({"--forget-history"}), 2) << "names no item";
  EXPECT_EQ(run({"--all", "--forget-history"}), 2);
}

// A stopped run is gone on with by the next one, with the list it had; --restart reads the
// list again instead.
TEST_F(CollectTest, StoppedRunIsGoneOnWithUnlessRestarted) {
  serveSite("/resume.html", {"续采一", "续采二", "续采三"});
  const std::string id = std::to_string(addItem("/resume.html"));
  const int64_t before = articleCount();
  stopRequested = [&] { return articleCount() > before; };  // stop after the first article
  EXPECT_EQ(run({"--item", id}), 0) << err.str();
  stopRequested = nullptr;

  size_t requests = remoteRequests();
  EXPECT_EQ(run({"--item", id, "--json"}), 0) << err.str();
  EXPECT_EQ(remoteRequests() - requests, 2u) << "the two articles left, and no list";
  auto item = nlohmann::json::parse(out.str())["items"][0];
  EXPECT_EQ(item["outcome"], "finished");
  EXPECT_EQ(item["resumedFrom"], 2);
  EXPECT_EQ(item["stored"], 2);
  EXPECT_EQ(articleCount(), before + 3);
  ASSERT_EQ(run({"--history", "--item", id, "--json"}), 0) << err.str();
  EXPECT_EQ(nlohmann::json::parse(out.str())["runs"][0]["resumedFrom"], 2);

  serveSite("/resume.html", {"续采一", "续采二", "续采三", "续采四"});
  stopRequested = [] { return true; };  // stopped after its first line
  EXPECT_EQ(run({"--item", id}), 0) << err.str();
  stopRequested = nullptr;
  requests = remoteRequests();
  EXPECT_EQ(run({"--item", id, "--restart", "--json"}), 0) << err.str();
  EXPECT_EQ(remoteRequests() - requests, 2u) << "the list again, and the one new article";
  item = nlohmann::json::parse(out.str())["items"][0];
  EXPECT_EQ(item["resumedFrom"], 0);
  EXPECT_EQ(item["known"], 3);
  EXPECT_EQ(articleCount(), before + 4);
}

TEST_F(CollectTest, ASiteMadeBeforeTheRunRecordsGetsTheirTable) {
  collection->Execute("DROP TABLE QX_CollectRun");
  serveSite("/old.html", {"旧站点的文章"});
  const int32_t id = addItem("/old.html");
  EXPECT_EQ(run({"--item", std::to_string(id)}), 0) << err.str();
  EXPECT_EQ(toLong(collection->Execute("SELECT COUNT(*) FROM QX_CollectRun WHERE Outcome='finished'")->Field(0)), 1);
}

TEST_F(CollectTest, BadRequestsAreRefusedWithoutRunning) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* message;
  } cases[] = {
      {"no item", {}, 2, "name the item to run"},
      {"item and all", {"--item", "1", "--all"}, 2, "not both"},
      {"item not a number", {"--item", "x1"}, 2, "--item needs a positive whole number"},
      {"unknown kind", {"--item", "1", "--kind", "video"}, 2, "--kind must be news, soft or flash"},
      {"unknown option", {"--item", "1", "--fast"}, 2, "unknown option '--fast'"},
      {"no jobs", {"--all", "--jobs", "0"}, 2, "--jobs needs a positive whole number"},
      {"too many jobs", {"--all", "--jobs", "500"}, 2, "--jobs allows at most 32"},
      {"history of all", {"--history", "--all"}, 2, "--all does not apply"},
      {"no such item", {"--item", "99999"}, 1, "there is no news item 99999"},
  };
  size_t before = remoteRequests();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.args), c.status);
    EXPECT_THAT(err.str(), HasSubstr(c.message));
  }
  EXPECT_EQ(remoteRequests(), before);
}

TEST_F(CollectTest, AKindWhoseClassIsNotBuiltIsNotAvailable) {
  auto known = registeredProgIDs();
  for (std::string kind : {"soft", "flash"}) {
    std::string progid = kind == "soft" ? "Tolvamer.SoftCollection" : "Tolvamer.FlashCollection";
    if (std::find(known.begin(), known.end(), progid) != known.end()) continue;
    EXPECT_EQ(run({"--item", "1", "--kind", kind}), 2);
    EXPECT_THAT(err.str(), HasSubstr("the " + kind + " kind is not available"));
    return;
  }
  GTEST_SKIP() << "every kind is built";
}

TEST_F(CollectTest, TheFetchLimitsOfTheConfigurationApplyToTheRun) {
  http::Settings saved = http::settings();
  std::string file = dir + "/" + std::string(web::kConfigFileName);
  std::string text = *fs::readFile(file);
  ASSERT_TRUE(fs::writeFileAtomic(
      file, text + "\n[fetch]\nconnect_timeout_ms = 2500\nlow_speed_timeout_ms = 7000\nmax_file_bytes = 65536\n"
                   "retries = 4\nbackoff_base_ms = 20\nmax_per_host = 2\nproxy = \"http://127.0.0.1:3128\"\n"));
  EXPECT_EQ(run({"--item", "99999"}), 1);  // the limits hold before the item is looked up
  http::Settings now = http::settings();
  http::setSettings(saved);
  EXPECT_EQ(now.connectTimeoutMs, 2500);
  EXPECT_EQ(now.lowSpeedTimeoutMs, 7000);
  EXPECT_EQ(now.maxStreamBytes, 65536u);
  EXPECT_EQ(now.retries, 4);
  EXPECT_EQ(now.backoffBaseMs, 20);
  EXPECT_EQ(now.maxPerHost, 2);
  EXPECT_EQ(now.proxy, "http://127.0.0.1:3128");
  // A bad limit stops the command with a message naming it.
  ASSERT_TRUE(fs::writeFileAtomic(file, text + "\n[fetch]\nmax_file_bytes = 0\n"));
  EXPECT_EQ(run({"--item", "1"}), 2);
  EXPECT_THAT(err.str(), HasSubstr("'fetch.max_file_bytes'"));
  EXPECT_EQ(http::settings().maxStreamBytes, saved.maxStreamBytes);
}

// A new site follows robots.txt: a link it disallows is a skipped line that says why and is
// never fetched, its Crawl-delay lengthens the pause, and it is read once per run. A site set
// to "ignore" fetches every link without asking.
TEST_F(CollectTest, ALinkTheHostsRobotsTxtDisallowsIsSkippedWithTheReason) {
  serveSite("/list.html", {"第一篇", "第二篇", "第三篇"});
  remote.page("/robots.txt", "text/plain",
              "User-agent: othercrawler\nDisallow: /\n\nUser-agent: *\nDisallow: /list.html_art1\nCrawl-delay: 2\n");
  const std::string id = std::to_string(addItem("/list.html"));
  auto fetched = [&](const std::string& path) {
    size_t n = 0;
    for (const auto& r : remote.requests()) n += r.path == path;
    return n;
  };

  EXPECT_EQ(run({"--item", id}), 0) << err.str();
  auto t = titles();
  EXPECT_EQ(std::vector<std::string>(t.end() - 2, t.end()), (std::vector<std::string>{"第一篇", "第三篇"}));
  EXPECT_EQ(fetched("/list.html_art1.html"), 0u);
  EXPECT_EQ(fetched("/robots.txt"), 1u) << "once for the run, not once a line";
  EXPECT_THAT(out.str(), HasSubstr("[2/3] ok 1 | skipped-by-rule: " + remote.url("/list.html_art1.html") +
                                   " is disallowed by " + remote.url("/robots.txt") + " (Disallow: /list.html_art1)"));
  EXPECT_THAT(out.str(), HasSubstr("3 of 3 pages handled, 2 collected"));
  // The item's 250 ms between lines is raised to the 2 seconds the host asks for.
  EXPECT_EQ(sleeps, (std::vector<int>{1000, 2000, 2000, 2000}));
  ASSERT_EQ(run({"--history", "--json"}), 0) << err.str();
  const auto last = nlohmann::json::parse(out.str())["runs"][0];
  EXPECT_EQ(last["outcome"], "finished");
  EXPECT_EQ(last["stored"], 2);
  EXPECT_EQ(last["skipped"], 1);
  EXPECT_EQ(last["failed"], 0);

  // The item's link history would end the later runs at the unchanged list.
  EXPECT_EQ(run({"--item", id, "--forget-history"}), 0) << err.str();
  EXPECT_EQ(run({"--item", id}), 0) << err.str();
  EXPECT_EQ(fetched("/robots.txt"), 2u) << "a new run reads it again";

  const std::string file = dir + "/" + std::string(web::kConfigFileName);
  ASSERT_TRUE(fs::writeFileAtomic(file, *fs::readFile(file) + "\n[fetch]\nrobots = \"ignore\"\n"));
  EXPECT_EQ(run({"--item", id, "--forget-history"}), 0) << err.str();
  EXPECT_EQ(run({"--item", id}), 0) << err.str();
  EXPECT_EQ(fetched("/robots.txt"), 2u);
  EXPECT_EQ(fetched("/list.html_art1.html"), 1u);
  EXPECT_EQ(titles().back(), "第二篇");
}

// A robots.txt that cannot be read for a passing reason keeps the run off the host: its
// lines fail, saying so, and nothing of it is fetched.
TEST_F(CollectTest, AnUnreadableRobotsTxtFailsTheLinesOfItsHost) {
  serveSite("/busy.html", {"忙一", "忙二"});
  test::FixtureRoute busy;
  busy.status = 503;
  remote.route("/robots.txt", busy);
  const std::string file = dir + "/" + std::string(web::kConfigFileName);
  ASSERT_TRUE(fs::writeFileAtomic(file, *fs::readFile(file) + "\n[fetch]\nretries = 0\n"));
  const std::string id = std::to_string(addItem("/busy.html"));

  EXPECT_EQ(run({"--item", id}), 1);
  for (const auto& r : remote.requests()) EXPECT_EQ(r.path.find("_art"), std::string::npos) << r.path;
  EXPECT_THAT(out.str(), HasSubstr("failed: " + remote.url("/busy.html_art0.html") + " was not fetched: " +
                                   remote.url("/robots.txt") + " could not be read (status 503)"));
  EXPECT_THAT(out.str(), HasSubstr("2 failed"));
}

TEST_F(CollectTest, ANonSiteFolderIsAClearError) {
  CollectIo io;
  io.out = &out;
  io.err = &err;
  EXPECT_EQ(runCollectWith({tmp / "nowhere", "--item", "1"}, io), 2);
  EXPECT_THAT(err.str(), HasSubstr("tolvamer init"));
}

}  // namespace
}  // namespace tv::app
