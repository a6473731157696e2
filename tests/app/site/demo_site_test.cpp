// The offline demo: tolvamer init adds the demo item, the web host serves the GB2312 news
// site, and collecting the item files every article with joined pages, filtered bodies,
// copied pictures and resolved classes.
#include "app/site/demo_item.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/classes.h"
#include "app/collect/collect_command.h"
#include "app/site/site_folder.h"
#include "platform/automation/convert.h"
#include "platform/db/db.h"
#include "platform/http/http.h"
#include "platform/text/charset.h"
#include "platform/text/strings.h"
#include "platform/web/config.h"
#include "platform/web/server.h"
#include "support/temp_folder.h"

namespace tv::app {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Whole file as raw bytes; a file that cannot be opened reads as an empty string.
std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string text(db::Connection& c, const std::string& sql) { return toTextOrEmpty(c.Execute(sql)->Field(0)); }
int64_t number(db::Connection& c, const std::string& sql) { return toLong(c.Execute(sql)->Field(0)); }

// The picture sources of a body, in order.
std::vector<std::string> imageSources(const std::string& body) {
  std::vector<std::string> out;
  // 10 is the length of the <img src=" prefix, so from points at the first character of the
  // address; the source runs to the next double quote.
  for (size_t at = body.find("<img src=\""); at != std::string::npos; at = body.find("<img src=\"", at + 1)) {
    size_t from = at + 10;
    out.push_back(body.substr(from, body.find('"', from) - from));
  }
  return out;
}

TEST(DemoItem, InitAddsItPointingAtTheConfiguredAddress) {
  registerAllClasses();
  test::TempFolder tmp;
  const std::string dir = tmp / "site";
  std::ostringstream printed;
  std::streambuf* saved = std::cout.rdbuf(printed.rdbuf());
  // init prints its report to cout, which is captured so the demo line can be checked below.
  int status = runInit({dir});
  std::cout.rdbuf(saved);
  ASSERT_EQ(status, 0);

  auto c = db::connect(web::loadConfig(dir).collectionDb);
  EXPECT_EQ(number(*c, "SELECT COUNT(*) FROM QX_NewsItem"), 1);
  EXPECT_EQ(text(*c, "SELECT ItemName FROM QX_NewsItem"), "演示：本地新闻站");
  EXPECT_EQ(text(*c, "SELECT RemoteListUrl FROM QX_NewsItem"), "http://127.0.0.1:8080/demo/news/list_1.shtml");
  // {$pageid} stands for the page number in the list pages after the first.
  EXPECT_EQ(text(*c, "SELECT PaginalList FROM QX_NewsItem"), "http://127.0.0.1:8080/demo/news/list_{$pageid}.shtml");
  // Rule strings as long as the wizard stores them, so its pages show every field.
  EXPECT_EQ(text::Split(text(*c, "SELECT FindListCode FROM QX_NewsItem"), "$$$").size(), 12u);
  EXPECT_EQ(text::Split(text(*c, "SELECT FindInfoCode FROM QX_NewsItem"), "$$$").size(), 36u);
  EXPECT_EQ(text::Split(text(*c, "SELECT RemoveCode FROM QX_NewsItem"), "|").size(), 24u);
  EXPECT_THAT(printed.str(), HasSubstr("Demo item:     1 演示：本地新闻站"));
  // init also copied the demo news pages into the served site.
  EXPECT_TRUE(fs::exists(dir + "/site/demo/news/list_1.shtml"));
}

TEST(DemoItem, AddressesReachableThroughLoopback) {
  struct Case {
    const char* name;
    const char* host;
    const char* url;
  } cases[] = {
      {"loopback", "127.0.0.1", "http://127.0.0.1:8123/demo/news/"},
      {"every IPv4 address", "0.0.0.0", "http://127.0.0.1:8123/demo/news/"},
      {"every IPv6 address", "::", "http://[::1]:8123/demo/news/"},
      {"IPv6 loopback", "::1", "http://[::1]:8123/demo/news/"},
      {"a name", "news.internal", "http://news.internal:8123/demo/news/"},
  };
  // Wildcard listen addresses map to the loopback of the same family, IPv6 hosts are bracketed and
  // names are kept as given.
  for (const auto& k : cases) {
    web::SiteConfig config;
    config.listenHost = k.host;
    config.listenPort = 8123;
    EXPECT_EQ(demoNewsUrl(config), k.url) << k.name;
  }
  web::SiteConfig anyPort;
  anyPort.listenPort = 0;
  // Port 0 leaves the address unknown until the host starts, so no URL can be built.
  EXPECT_THROW(demoNewsUrl(anyPort), std::runtime_error);
}

TEST(DemoItem, WithoutTheNewsSiteNothingIsInserted) {
  registerAllClasses();
  test::TempFolder tmp;
  const std::string dir = tmp / "site";
  createSiteFolder(dir, "admin", "demo-test-password");
  web::SiteConfig config = web::loadConfig(dir);
  fs::remove_all(config.siteRoot + "/demo");
  // addDemoItem throws; addDemoItemToSite catches that, reports it, returns 0 and inserts no item.
  EXPECT_THROW(addDemoItem(config), std::runtime_error);
  std::ostringstream out, err;
  EXPECT_EQ(addDemoItemToSite(dir, out, err), 0);
  EXPECT_THAT(err.str(), HasSubstr("without its demo item"));
  EXPECT_EQ(number(*db::connect(config.collectionDb), "SELECT COUNT(*) FROM QX_NewsItem"), 0);
}

// A new site served on a free loopback port, with the demo item pointing at it.
class DemoSiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerAllClasses();
    createSiteFolder(dir, "admin", "demo-test-password");
    config = web::loadConfig(dir);
    web::SiteConfig served = config;
    // The served copy asks for any free port. config then takes the chosen port before
    // addDemoItem, so the stored item points at the live host; doing this in the other order would
    // store port 0.
    served.listenPort = 0;
    host = std::make_unique<web::WebHost>(served, std::make_shared<page::ApplicationStore>());
    host->start();
    config.listenPort = host->port();
    itemId = addDemoItem(config);
    collection = db::connect(config.collectionDb);
    site = db::connect(config.siteDb);
  }
  void TearDown() override {
    collection->Close();
    site->Close();
    host->stop();
  }

  int collect() {
    // Both streams are cleared, so each call's output holds only that run.
    out.str("");
    err.str("");
    CollectIo io;
    io.out = &out;
    io.err = &err;
    // Sleeping is a no-op, so the run does not wait between requests.
    io.sleepMs = [](int) {};
    return runCollectWith({dir, "--item", std::to_string(itemId)}, io);
  }

  test::TempFolder tmp;
  std::string dir = tmp / "site";
  web::SiteConfig config;
  std::unique_ptr<web::WebHost> host;
  int32_t itemId = 0;
  std::shared_ptr<db::Connection> collection, site;
  std::ostringstream out, err;
};

TEST_F(DemoSiteTest, PagesAreServedAsGb2312BytesWithoutACharset) {
  const std::string base = demoNewsUrl(config);
  http::Response list = http::send({"GET", base + "list_1.shtml", {}});
  ASSERT_TRUE(list.completed) << list.error;
  EXPECT_EQ(list.status, 200);
  // A charset in the header would override the item's Encoding; utf-8 would garble the page.
  EXPECT_EQ(list.header("Content-Type"), "text/html");
  // The body carries the GB2312 encoding of the heading and not its UTF-8 form, so the bytes are
  // served unconverted.
  EXPECT_THAT(list.body, HasSubstr(*text::encode("新闻中心", "GB2312")));
  EXPECT_THAT(list.body, Not(HasSubstr("新闻中心")));

  http::Response picture = http::send({"GET", base + "images/1008_metro.png", {}});
  EXPECT_EQ(picture.status, 200);
  EXPECT_EQ(picture.header("Content-Type"), "image/png");
  // Pictures come back byte for byte, with an image content type.
  EXPECT_EQ(picture.body, readBytes(config.siteRoot + "/demo/news/images/1008_metro.png"));
}

TEST_F(DemoSiteTest, CollectingTheItemFilesEveryArticle) {
  ASSERT_EQ(collect(), 0) << err.str();
  // All eight article pages of the list were fetched and each one stored.
  EXPECT_THAT(out.str(), HasSubstr("8 of 8 pages handled, 8 collected"));

  struct Expected {
    const char* title;
    int classId;  // 2 时政要闻, 3 社会万象 (both below 国内新闻), 4 国际新闻 (the remote 环球视野)
    const char* author;
    const char* source;
    const char* date;
    int pages;
    std::vector<std::string> pictures;  // the demo site's pictures, in body order
  } articles[] = {
      {"青石市地铁三号线开通试运营", 2, "李明", "青石日报", "2026-11-20 09:30:00", 3, {"1008_metro.png", "1008_map.gif"}},
      {"北欧多国联合举办极光观测节", 4, "陈静", "环球时讯", "2026-11-18 21:15:00", 1, {"1007_aurora.png"}},
      {"社区图书角迎来第一千位小读者", 3, "张晓红", "不详", "2026-11-17 15:40:00", 1, {}},
      {"全市推行政务服务一网通办", 2, "王磊", "青石日报", "2026-11-15 10:05:00", 2, {}},
      {"南美高原发现珍稀鸟类新种群", 4, "陈静", "环球时讯", "2026-11-12 08:20:00", 1, {}},
      {"老街改造完工百年骑楼焕新颜", 3, "刘芳", "青石晚报", "2026-11-10 17:00:00", 2, {"1003_street.png"}},
      {"青石市发布新一轮绿化规划", 2, "王磊", "青石日报", "2026-11-08 11:45:00", 1, {}},
      {"国际马拉松赛吸引五十国选手参赛", 4, "赵一鸣", "环球时讯", "2026-11-05 07:30:00", 1, {"1001_marathon.gif"}},
  };

  // ArticleID order is the order of storing, which follows the list from newest to oldest.
  auto rs = site->Execute(
      "SELECT title,ClassID,Author,ComeFrom,strftime('%Y-%m-%d %H:%M:%S',WriteTime),content,BriefTopic,ImageUrl,"
      "UploadImage,ChannelID FROM QX_Article ORDER BY ArticleID");
  for (const auto& a : articles) {
    SCOPED_TRACE(a.title);
    ASSERT_FALSE(rs->Eof());
    EXPECT_EQ(toTextOrEmpty(rs->Field(0)), a.title);
    EXPECT_EQ(toLong(rs->Field(1)), a.classId);
    EXPECT_EQ(toTextOrEmpty(rs->Field(2)), a.author);
    EXPECT_EQ(toTextOrEmpty(rs->Field(3)), a.source);
    EXPECT_EQ(toTextOrEmpty(rs->Field(4)), a.date);
    // Every article lands in channel 1.
    EXPECT_EQ(toLong(rs->Field(9)), 1);

    const std::string body = toTextOrEmpty(rs->Field(5));
    // Splitting on the page break marker gives one piece per remote page, so an article joined
    // from 3 pages has 2 markers.
    EXPECT_EQ(static_cast<int>(text::Split(body, "[page_break]").size()), a.pages);
    EXPECT_THAT(body, HasSubstr("本站讯"));  // the item's content replacement
    // Advertising, scripts, frames, links, comments, footers and the remote pager were all
    // filtered out of the body.
    for (const char* gone : {"本网讯", "广告", "<script", "document.write", "<iframe", "ads.example.com",
                             "转载请注明出处", "责任编辑", "本文共", "class=\"pages\"", "<a ", "<!--"})
      EXPECT_THAT(body, Not(HasSubstr(gone))) << gone;

    // Each picture was copied into the channel's upload folder, byte for byte, and the body
    // points at the copy; the advertisement's banner was never copied.
    std::vector<std::string> sources = imageSources(body);
    ASSERT_EQ(sources.size(), a.pictures.size());
    for (size_t i = 0; i < sources.size(); ++i) {
      EXPECT_THAT(sources[i], ::testing::StartsWith("/article/UploadPic/"));
      EXPECT_EQ(readBytes(config.siteRoot + sources[i]),
                readBytes(config.siteRoot + "/demo/news/images/" + a.pictures[i]))
          << sources[i];
    }
    // BriefTopic is 1 exactly when the body has pictures, ImageUrl is empty exactly when it has
    // none, and UploadImage lists one entry per copied picture.
    EXPECT_EQ(toLong(rs->Field(6)), a.pictures.empty() ? 0 : 1);
    EXPECT_EQ(toTextOrEmpty(rs->Field(7)).empty(), a.pictures.empty());
    size_t listed = 0;
    // Only non-empty pieces are counted, so an empty entry from a trailing or doubled separator
    // does not count as a picture.
    for (const auto& f : text::Split(toTextOrEmpty(rs->Field(8)), "|")) listed += f.empty() ? 0 : 1;
    EXPECT_EQ(listed, a.pictures.size());
    rs->MoveNext();
  }
  EXPECT_TRUE(rs->Eof());
  rs->Close();

  // The counters of each class and its parent.
  for (auto [classId, count] : std::initializer_list<std::pair<int, int>>{{1, 5}, {2, 3}, {3, 2}, {4, 3}})
    EXPECT_EQ(number(*site, "SELECT ShowCount FROM QX_Classify WHERE ClassID=" + std::to_string(classId)), count)
        << "class " << classId;
}

// The list is as the first run read it, so the second asks for no article at all.
TEST_F(DemoSiteTest, ASecondRunSkipsTheArticlesItAlreadyHas) {
  ASSERT_EQ(collect(), 0) << err.str();
  ASSERT_EQ(collect(), 0) << err.str();
  // The second run adds nothing, leaving the first run's eight articles.
  EXPECT_EQ(number(*site, "SELECT COUNT(*) FROM QX_Article"), 8);
  // collect() cleared the output first, so this line comes from the second run alone: no page was
  // asked for.
  EXPECT_THAT(out.str(), HasSubstr("0 of 0 pages handled, 0 collected"));
}

}  // namespace
}  // namespace tv::app
