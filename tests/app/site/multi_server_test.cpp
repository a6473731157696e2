// Two `tolvamer serve` processes on one site folder, sharing their cache and sign-ins through
// Redis: a sign-in on one is good on the other, a sign-out on either ends it on both, and on
// PostgreSQL databases a collection run may go back and forth between them.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/classes.h"
#include "app/collect/collect_command.h"
#include "app/site/site_folder.h"
#include "platform/automation/convert.h"
#include "platform/db/db.h"
#include "platform/pagehost/redis_store.h"
#include "platform/text/charset.h"
#include "platform/web/config.h"
#include "support/fixture_server.h"
#include "support/pg_server.h"
#include "support/redis_server.h"
#include "support/serve_process.h"
#include "support/temp_folder.h"

namespace tv::app {
namespace {

namespace fs = std::filesystem;

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One `tolvamer serve DIR` child of the executable under test.
struct ServeProcess : test::ServeProcess {
  ServeProcess(const std::string& dir, const std::string& log) : test::ServeProcess(TOLVAMER_EXE, dir, log) {}
};

size_t collectBody(char* p, size_t, size_t n, void* out) {
  static_cast<std::string*>(out)->append(p, n);
  return n;
}

size_t collectHeader(char* p, size_t, size_t n, void* out) {
  static_cast<std::string*>(out)->append(p, n);
  return n;
}

struct Got {
  long status = 0;
  std::string body, headers;
  // The session id a Set-Cookie header handed out, "" when none.
  std::string sessionCookie() const {
    size_t at = headers.find("tolvamer_sid=");
    if (at == std::string::npos) return "";
    size_t end = headers.find_first_of(";\r\n", at);
    return headers.substr(at, end - at);
  }
};

// One request with the given cookie ("name=value", or "" for none); redirects not followed.
Got fetch(const std::string& url, const std::string& cookie, const char* post = nullptr) {
  Got g;
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collectBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &g.body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &collectHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &g.headers);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 60L);
  if (!cookie.empty()) curl_easy_setopt(c, CURLOPT_COOKIE, cookie.c_str());
  if (post) curl_easy_setopt(c, CURLOPT_POSTFIELDS, post);
  EXPECT_EQ(curl_easy_perform(c), CURLE_OK) << url;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &g.status);
  curl_easy_cleanup(c);
  return g;
}

// A new site folder listening on any free loopback port, with storeSection appended.
std::string siteWith(const test::TempFolder& tmp, const std::string& storeSection, const SiteDatabases& databases = {}) {
  std::string dir = tmp / "site";
  createSiteFolder(dir, "admin", "multi-password", databases);
  std::string config = readFile(dir + "/" + std::string(web::kConfigFileName));
  size_t at = config.find("127.0.0.1:8080");
  if (at == std::string::npos) throw std::runtime_error("the new configuration has no listen address");
  config.replace(at, 14, "127.0.0.1:0");
  std::ofstream(dir + "/" + std::string(web::kConfigFileName), std::ios::trunc) << config << "\n" << storeSection;
  return dir;
}

TEST(MultiServer, ASignInOnOneServerIsGoodOnTheOtherAndSignOutEndsItOnBoth) {
  test::RedisServer redis;
  test::TempFolder tmp;
  std::string dir = siteWith(tmp, "[store]\nkind = \"redis\"\nurl = \"" + redis.url(1) + "\"\nprefix = \"multi:\"\n");
  ServeProcess a(dir, tmp / "a.log"), b(dir, tmp / "b.log");
  std::string baseA = a.base(), baseB = b.base();
  ASSERT_FALSE(baseA.empty()) << a.log();
  ASSERT_FALSE(baseB.empty()) << b.log();
  ASSERT_NE(baseA, baseB);
  const std::string page = "/admin/Admin_ArticleGather.asp";

  Got signIn = fetch(baseA + "/admin/login", "", "name=admin&password=multi-password");
  ASSERT_EQ(signIn.status, 303) << signIn.body;
  std::string cookie = signIn.sessionCookie();
  ASSERT_FALSE(cookie.empty()) << signIn.headers;

  EXPECT_EQ(fetch(baseB + page, "").status, 302);  // B still asks strangers to sign in
  Got onB = fetch(baseB + page, cookie);
  EXPECT_EQ(onB.status, 200) << onB.body;
  EXPECT_NE(onB.body.find("<span class=\"tv-user\">admin |"), std::string::npos) << onB.body;
  EXPECT_EQ(fetch(baseA + page, cookie).status, 200);

  // The pages' cache lives in Redis, where both processes read it.
  page::RedisClient client(page::parseRedisUrl(redis.url(1)), "multi:");
  EXPECT_GT(client.command({"HLEN", "multi:app:values"}).integer, 0);

  EXPECT_EQ(fetch(baseB + "/admin/logout", cookie).status, 303);
  EXPECT_EQ(fetch(baseA + page, cookie).status, 302);
}

// Title and body markers, and "0" for the other 32 positions of an article rule.
std::string articleRules() {
  std::string rules = "<h1>$$$</h1>$$$<div id=\"body\">$$$</div>";
  for (int i = 0; i < 32; ++i) rules += "$$$0";
  return rules;
}

// The request a run page leads the browser to next (the first capture, the next capture or
// the closing summary), as a path with its query; "" when the page leads nowhere.
std::string nextRequest(const std::string& page) {
  const std::string script = "Admin_ArticleGather.asp?";
  for (const std::string& marker : {"function reFresh(){window.location.href='" + script,
                                   "function buildRefresh(){window.location.href='" + script,
                                   "<meta http-equiv=\"refresh\" content=\"1;url='" + script}) {
    size_t at = page.find(marker);
    if (at == std::string::npos) continue;
    at += marker.size();
    return "/admin/" + script + page.substr(at, page.find('\'', at) - at);
  }
  return "";
}

// Serves a list of three UTF-8 articles titled title + 1 to 3 (the second with a picture, which
// the item copies, when picture is set) and adds an article item for it; the item's number.
std::string addArticleItem(test::FixtureServer& remote, db::Connection& collection, const std::string& itemName,
                           const std::string& title, bool picture) {
  std::string list = "<ul id=\"list\">";
  for (int i = 1; i <= 3; ++i) {
    std::string path = "/a/" + std::to_string(i) + ".html";
    list += "<li><a href=\"" + path + "\">文章</a></li>";
    std::string img = picture && i == 2 ? "<img src=\"/img/p.jpg\">" : "";
    remote.page(path, "text/html; charset=utf-8",
                "<html><head><meta charset=\"utf-8\"></head><body><h1>" + title + std::to_string(i) +
                    "</h1><div id=\"body\"><p>正文" + img + "</p></div></body></html>");
  }
  remote.page("/list.html", "text/html", *text::encode("<html><body>" + list + "</ul></body></html>", "GB2312"));
  remote.page("/img/p.jpg", "image/jpeg", std::string(300, 'J'));
  collection.ExecuteParams(
      "INSERT INTO QX_NewsItem (ItemName,SiteUrl,ChannelID,ClassID,SpecialID,StopItem,Encoding,IsDown,AutoClass,"
      "PathForm,RemoteListUrl,FindListCode,FindInfoCode) VALUES (?,?,1,4,0,0,'GB2312',?,0,1,?,?,?)",
      {Variant(itemName), Variant(remote.url("/")), Variant(int32_t(picture ? 1 : 0)), Variant(remote.url("/list.html")),
       Variant(std::string("<ul id=\"list\">$$$</ul>$$$<a href=\"$$$\">$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0")),
       Variant(articleRules())});
  return toText(collection.Execute("SELECT MAX(ItemID) FROM QX_NewsItem")->Field(0));
}

TEST(MultiServer, OnPostgreSQLARunAlternatesBetweenTheServersAndCountsEveryArticle) {
  if (!test::PgServer::available()) GTEST_SKIP() << "the PostgreSQL server programs are not installed (scripts/deps installs them)";
  test::RedisServer redis;
  test::FixtureServer remote;
  test::TempFolder tmp;
  auto& pg = test::PgServer::shared();
  SiteDatabases databases{pg.createDatabase("collection"), pg.createDatabase("site")};
  std::string dir =
      siteWith(tmp, "[store]\nkind = \"redis\"\nurl = \"" + redis.url(2) + "\"\nprefix = \"pg:\"\n", databases);

  // Three articles, the second with a picture the run copies into the shared site folder.
  auto collection = db::connect(databases.collection);
  const std::string itemId = addArticleItem(remote, *collection, "两台服务器", "标题", true);

  ServeProcess a(dir, tmp / "a.log"), b(dir, tmp / "b.log");
  std::string bases[] = {a.base(), b.base()};
  ASSERT_FALSE(bases[0].empty()) << a.log();
  ASSERT_FALSE(bases[1].empty()) << b.log();
  Got signIn = fetch(bases[0] + "/admin/login", "", "name=admin&password=multi-password");
  ASSERT_EQ(signIn.status, 303) << signIn.body;
  std::string cookie = signIn.sessionCookie();
  Got onB = fetch(bases[1] + "/admin/Admin_ArticleGather.asp", cookie);
  ASSERT_EQ(onB.status, 200) << onB.body;

  // The list stage on A, then every request the pages lead to on the other server.
  std::string request = "/admin/Admin_ArticleGather.asp?action=begin&ChannelID=1&ItemID=" + itemId;
  std::vector<std::string> pages;
  for (size_t n = 0; !request.empty() && n < 10; ++n) {
    Got got = fetch(bases[n % 2] + request, cookie);
    ASSERT_EQ(got.status, 200) << request << "\n" << got.body;
    pages.push_back(got.body);
    request = nextRequest(got.body);
  }
  // begin, three captures, the closing capture, the summary
  ASSERT_EQ(pages.size(), 6u) << pages.back();
  for (size_t i = 1; i <= 3; ++i) EXPECT_NE(pages[i].find("txt1.innerHTML='采集成功'"), std::string::npos) << pages[i];
  EXPECT_NE(pages[5].find("成功采集文章 <font color=\"red\">3</font> 个"), std::string::npos) << pages[5];

  auto site = db::connect(databases.site);
  auto titles = site->Execute("SELECT title FROM QX_Article WHERE ClassID=4 ORDER BY title")->GetRows(-1);
  ASSERT_EQ(titles->ubound(2), 2);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(toText(titles->at(0, i)), "标题" + std::to_string(i + 1));
  EXPECT_EQ(toLong(site->Execute("SELECT ShowCount FROM QX_Classify WHERE ClassID=4")->Field(0)), 3);
  std::string picture = toText(site->Execute("SELECT ImageUrl FROM QX_Article WHERE title='标题2'")->Field(0));
  ASSERT_NE(picture.find("UploadPic/"), std::string::npos) << picture;
  EXPECT_TRUE(fs::exists(dir + "/site/article/" + picture)) << picture;
}

// Two site folders on "two machines": they share the databases and Redis, but no data or
// admin folder. The run's list and its lock live in Redis, so a browser's run goes back and
// forth between the servers, and `tolvamer collect` of the item is refused while it runs.
TEST(MultiServer, WithoutASharedFolderTheRunListAndLockLiveInRedis) {
  if (!test::PgServer::available()) GTEST_SKIP() << "the PostgreSQL server programs are not installed (scripts/deps installs them)";
  registerAllClasses();
  test::RedisServer redis;
  test::FixtureServer remote;
  test::TempFolder tmp;
  auto& pg = test::PgServer::shared();
  SiteDatabases databases{pg.createDatabase("collection"), pg.createDatabase("site")};
  const std::string store = "[store]\nkind = \"redis\"\nurl = \"" + redis.url(3) + "\"\nprefix = \"apart:\"\n";
  const std::string dirA = siteWith(tmp, store, databases);
  const std::string dirB = tmp / "siteB";
  fs::copy(dirA, dirB, fs::copy_options::recursive);  // a second machine set up like the first

  auto collection = db::connect(databases.collection);
  const std::string itemId = addArticleItem(remote, *collection, "两台机器", "分开", false);

  ServeProcess a(dirA, tmp / "a.log"), b(dirB, tmp / "b.log");
  std::string bases[] = {a.base(), b.base()};
  ASSERT_FALSE(bases[0].empty()) << a.log();
  ASSERT_FALSE(bases[1].empty()) << b.log();
  Got signIn = fetch(bases[0] + "/admin/login", "", "name=admin&password=multi-password");
  ASSERT_EQ(signIn.status, 303) << signIn.body;
  const std::string cookie = signIn.sessionCookie();

  auto collect = [&](std::string& err) {
    std::ostringstream out, errors;
    CollectIo io;
    io.out = &out;
    io.err = &errors;
    io.sleepMs = [](int) {};
    int status = runCollectWith({dirB, "--item", itemId}, io);
    err = errors.str();
    return status;
  };
  page::RedisClient client(page::parseRedisUrl(redis.url(3)), "apart:");
  std::string request = "/admin/Admin_ArticleGather.asp?action=begin&ChannelID=1&ItemID=" + itemId;
  std::vector<std::string> pages;
  for (size_t n = 0; !request.empty() && n < 10; ++n) {
    Got got = fetch(bases[n % 2] + request, cookie);
    ASSERT_EQ(got.status, 200) << request << "\n" << got.body;
    pages.push_back(got.body);
    request = nextRequest(got.body);
    if (n == 1) {  // the run is under way: its list is in Redis, and the item is taken
      EXPECT_FALSE(client.command({"GET", "apart:run:list:news:" + itemId}).nil);
      std::string err;
      EXPECT_EQ(collect(err), 3);
      EXPECT_NE(err.find("is being collected by another run (browser)"), std::string::npos) << err;
    }
  }
  ASSERT_EQ(pages.size(), 6u) << pages.back();
  for (size_t i = 1; i <= 3; ++i) EXPECT_NE(pages[i].find("txt1.innerHTML='采集成功'"), std::string::npos) << pages[i];
  EXPECT_NE(pages[5].find("成功采集文章 <font color=\"red\">3</font> 个"), std::string::npos) << pages[5];
  for (const std::string& dir : {dirA, dirB})
    EXPECT_FALSE(fs::exists(dir + "/site/admin/tmpNewslist" + itemId + ".dat")) << dir;

  // The summary let the lock go: collect now runs the item; the list is as the browser's run
  // read it, so nothing is left to ask for.
  std::string err;
  EXPECT_EQ(collect(err), 0) << err;
  auto site = db::connect(databases.site);
  EXPECT_EQ(toLong(site->Execute("SELECT COUNT(*) FROM QX_Article WHERE title LIKE '分开%'")->Field(0)), 3);
  auto runs = collection->Execute("SELECT Via,Outcome,Stored,Skipped FROM QX_CollectRun ORDER BY RunID")->GetRows(-1);
  ASSERT_EQ(runs->ubound(2), 1);
  EXPECT_EQ(toText(runs->at(0, 0)), "browser");
  EXPECT_EQ(toText(runs->at(1, 0)), "finished");
  EXPECT_EQ(toLong(runs->at(2, 0)), 3);
  EXPECT_EQ(toText(runs->at(0, 1)), "tolvamer collect");
  EXPECT_EQ(toLong(runs->at(3, 1)), 0);
}

TEST(MultiServer, ABadOrUnreachableStoreStopsTheStartNamingTheProblem) {
  int deadPort;
  {
    test::RedisServer gone;  // a loopback port nothing listens on any more
    deadPort = gone.port();
  }
  struct Case {
    const char* name;
    std::string section;
    std::string message;
  } cases[] = {
      {"UnknownKind", "[store]\nkind = \"disk\"\n", "store.kind"},
      {"NotARedisUrl", "[store]\nkind = \"redis\"\nurl = \"127.0.0.1:6379\"\n", "store.url"},
      {"UnknownKey", "[store]\nhost = \"127.0.0.1\"\n", "store.host"},
      {"EmptyPrefix", "[store]\nprefix = \"\"\n", "store.prefix"},
      {"Unreachable", "[store]\nkind = \"redis\"\nurl = \"redis://127.0.0.1:" + std::to_string(deadPort) + "/0\"\n",
       "127.0.0.1:" + std::to_string(deadPort)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder tmp;
    std::string dir = siteWith(tmp, c.section);
    ServeProcess serve(dir, tmp / "serve.log");
    EXPECT_EQ(serve.base(), "");
    EXPECT_EQ(serve.exitCode(), 1);
    EXPECT_NE(serve.log().find(c.message), std::string::npos) << serve.log();
  }
}

}  // namespace
}  // namespace tv::app
