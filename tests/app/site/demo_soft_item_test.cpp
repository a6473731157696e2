// The ready demo software item: tolvamer init stores it and the Linux software settings on
// either engine, with rule strings as long as the wizard writes them, and its markers cut
// every field and every download link out of the pages of the demo software site.
#include "app/site/demo_soft_item.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/commands.h"
#include "app/site/site_folder.h"
#include "platform/automation/convert.h"
#include "platform/db/db.h"
#include "platform/text/charset.h"
#include "platform/text/strings.h"
#include "platform/web/config.h"
#include "support/pg_server.h"
#include "support/temp_folder.h"
#include "toolkit/vbprocess.h"

namespace tv::app {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::string readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string text(db::Connection& c, const std::string& sql) { return toTextOrEmpty(c.Execute(sql)->Field(0)); }
int64_t number(db::Connection& c, const std::string& sql) { return toLong(c.Execute(sql)->Field(0)); }

// Runs `tolvamer init` into tmp/site with the given extra arguments; returns its config.
web::SiteConfig initSite(const test::TempFolder& tmp, CommandArgs args, std::string& printed) {
  args.insert(args.begin(), tmp / "site");
  std::ostringstream out, err;
  std::streambuf* savedOut = std::cout.rdbuf(out.rdbuf());
  std::streambuf* savedErr = std::cerr.rdbuf(err.rdbuf());
  const int status = runInit(args);
  std::cout.rdbuf(savedOut);
  std::cerr.rdbuf(savedErr);
  EXPECT_EQ(status, 0) << err.str();
  EXPECT_EQ(err.str(), "");
  printed = out.str();
  return web::loadConfig(tmp / "site");
}

// What init stored, on whichever engine the site uses.
void expectStoredItemAndSettings(const web::SiteConfig& config, const std::string& printed) {
  EXPECT_THAT(printed, HasSubstr("Demo software: 1 演示：本地软件站, collecting http://127.0.0.1:8080/demo/soft/"));
  auto c = db::connect(config.collectionDb);
  EXPECT_EQ(number(*c, "SELECT COUNT(*) FROM QX_SoftItem"), 1);
  EXPECT_EQ(text(*c, "SELECT ItemName FROM QX_SoftItem"), "演示：本地软件站");
  EXPECT_EQ(text(*c, "SELECT RemoteListUrl FROM QX_SoftItem"), "http://127.0.0.1:8080/demo/soft/list.shtml");
  EXPECT_EQ(number(*c, "SELECT ChannelID FROM QX_SoftItem"), 2);
  EXPECT_EQ(number(*c, "SELECT downpage FROM QX_SoftItem"), 1);
  EXPECT_EQ(number(*c, "SELECT IsDown FROM QX_SoftItem"), 1);
  EXPECT_EQ(number(*c, "SELECT AutoClass FROM QX_SoftItem"), 1);
  EXPECT_FALSE(c->Execute("SELECT lastime FROM QX_SoftItem")->Field(0).isNull());
  // The lengths the wizard writes: 6 + 9 list fields, 40 + 13 page fields, 24 filter flags.
  EXPECT_EQ(text::Split(text(*c, "SELECT FindListCode FROM QX_SoftItem"), "$$$").size(), 15u);
  EXPECT_EQ(text::Split(text(*c, "SELECT FindInfoCode FROM QX_SoftItem"), "$$$").size(), 53u);
  EXPECT_EQ(text::Split(text(*c, "SELECT RemoveCode FROM QX_SoftItem"), "|").size(), 24u);
  EXPECT_EQ(text(*c, "SELECT RemoveFile FROM QX_SoftItem"), "DEMO.NFO|qingshi-soft.url");

  // Downloads on (not the test mode), zip re-packing, folders inside the site.
  auto rs = c->Execute("SELECT * FROM [QX_SoftConfig] ");
  ASSERT_FALSE(rs->Eof());
  EXPECT_EQ(toLong(rs->Field(0)), 1);
  EXPECT_EQ(toLong(rs->Field(1)), 1);   // UseDownload
  EXPECT_EQ(toLong(rs->Field(10)), 1);  // isZipFile
  EXPECT_EQ(toLong(rs->Field(11)), 1);  // ZipMode: zip
  for (int column : {16, 17, 19}) EXPECT_THAT(toTextOrEmpty(rs->Field(column)), ::testing::StartsWith("/soft/"));
  // The readme and the archiver's note it names are shipped with the site.
  const fs::path site = config.siteRoot;
  EXPECT_TRUE(fs::is_regular_file(site / (toTextOrEmpty(rs->Field(17)).substr(1) + toTextOrEmpty(rs->Field(18)))));
  EXPECT_TRUE(fs::is_regular_file(site / toTextOrEmpty(rs->Field(19)).substr(1)));
  rs->MoveNext();
  EXPECT_TRUE(rs->Eof());
}

TEST(DemoSoftItem, InitStoresItAndTheSettingsOnSQLite) {
  test::TempFolder tmp;
  std::string printed;
  web::SiteConfig config = initSite(tmp, {}, printed);
  expectStoredItemAndSettings(config, printed);
  EXPECT_TRUE(fs::exists(config.siteRoot + "/demo/soft/list.shtml"));
}

TEST(DemoSoftItem, InitStoresItAndTheSettingsOnPostgreSQL) {
  if (!test::PgServer::available()) GTEST_SKIP() << "the PostgreSQL server programs are not installed (scripts/deps installs them)";
  auto& pg = test::PgServer::shared();
  test::TempFolder tmp;
  std::string printed;
  web::SiteConfig config = initSite(
      tmp, {"--collection-db=" + pg.createDatabase("softdemo"), "--site-db=" + pg.createDatabase("softsite")}, printed);
  expectStoredItemAndSettings(config, printed);
}

TEST(DemoSoftItem, WithoutTheSoftwareSiteNoItemIsInserted) {
  test::TempFolder tmp;
  const std::string dir = tmp / "site";
  createSiteFolder(dir, "admin", "demo-test-password");
  web::SiteConfig config = web::loadConfig(dir);
  fs::remove_all(config.siteRoot + "/demo/soft");
  EXPECT_THROW(addDemoSoftItem(config), std::runtime_error);
  std::ostringstream out, err;
  EXPECT_EQ(addDemoSoftItemToSite(dir, out, err), 0);
  EXPECT_THAT(err.str(), HasSubstr("without its demo software item"));
  EXPECT_EQ(number(*db::connect(config.collectionDb), "SELECT COUNT(*) FROM QX_SoftItem"), 0);
}

// The markers of the stored item against the shipped pages, cut with the toolkit the
// capture uses: no server needed, the addresses are resolved against the page addresses.
class DemoSoftPages : public ::testing::Test {
 protected:
  void SetUp() override {
    createSiteFolder(dir, "admin", "demo-test-password");
    config = web::loadConfig(dir);
    addDemoSoftItem(config);
    auto c = db::connect(config.collectionDb);
    list = text::Split(text(*c, "SELECT FindListCode FROM QX_SoftItem"), "$$$");
    P = text::Split(text(*c, "SELECT FindInfoCode FROM QX_SoftItem"), "$$$");
    base = text(*c, "SELECT RemoteListUrl FROM QX_SoftItem");
    base.resize(base.rfind('/') + 1);
  }

  // A page of the demo site by its address, decoded as the item's encoding says and with
  // its line breaks removed, as the capture reads it.
  std::string page(const std::string& url) {
    EXPECT_TRUE(url.starts_with(base)) << url;
    const std::string bytes = readBytes(fs::path(config.siteRoot) / "demo/soft" / url.substr(base.size()));
    EXPECT_FALSE(bytes.empty()) << url;
    return vb.ReplaceTrim(text::decode(bytes, "GB2312").value_or(""));
  }
  std::string cut(const std::string& html, size_t pair) { return text::Trim(vb.CheckHTML(vb.CutFixed(html, P[pair], P[pair + 1]))); }
  // The links between the marker pairs of a list region, resolved against from.
  std::vector<std::string> links(const std::string& html, size_t region, size_t link, const std::vector<std::string>& rule,
                                 const std::string& from) {
    const std::string area = vb.ReplaceTrim(vb.CutFixed(html, rule[region], rule[region + 1]), true);
    std::vector<std::string> out;
    for (const auto& l : text::Split(vb.FindMatch(area, rule[link], rule[link + 1]), "|||"))
      out.push_back(vb.FormatRemoteUrl(from, l));
    return out;
  }

  test::TempFolder tmp;
  std::string dir = tmp / "site";
  web::SiteConfig config;
  std::vector<std::string> list, P;
  std::string base;
  toolkit::VBProcess vb;
};

TEST_F(DemoSoftPages, TheListGivesEveryDetailPage) {
  const std::string listUrl = base + "list.shtml";
  EXPECT_EQ(links(page(listUrl), 0, 2, list, listUrl),
            (std::vector<std::string>{base + "soft/2004.shtml", base + "soft/2003.shtml", base + "soft/2002.shtml",
                                      base + "soft/2001.shtml"}));
}

TEST_F(DemoSoftPages, TheMarkersCutEveryFieldAndLink) {
  struct Expected {
    int id;
    const char* name;
    const char* version;
    const char* parent;
    const char* child;
    const char* language;
    const char* type;
    const char* licence;
    const char* systems;
    const char* contact;  // "" when the page names none
    const char* date;
    bool separate;  // the links are on a download page
    const char* file;
  } softs[] = {
      {2004, "青石压缩", "3.2", "系统工具", "压缩工具", "简体中文", "国产软件", "免费软件", "WinXP/Win7/Win10/Linux",
       "zip@qingshi.example", "2026-11-20", false, "qszip-3.2_qsdown.zip"},
      {2003, "青石杀毒", "2026", "系统工具", "杀毒软件", "简体中文", "国产软件", "共享软件", "Win7/Win10/Win11", "",
       "2026-11-18", true, "qsav-2026_qsdown.zip"},
      {2002, "青石网络助手", "1.5.2", "网络软件", "", "英文", "国外软件", "免费软件", "Linux/Win10", "net@qingshi.example",
       "2026-11-15", true, "qsnet-1.5.2_qsdown.zip"},
      {2001, "青石截图", "1.0", "系统工具", "压缩工具", "简体中文", "国产软件", "免费软件", "WinXP/Win7/Win10", "",
       "2026-11-10", false, "qsshot-1.0_qsdown.zip"},
  };
  for (const auto& s : softs) {
    SCOPED_TRACE(s.name);
    const std::string url = base + "soft/" + std::to_string(s.id) + ".shtml";
    const std::string html = page(url);
    EXPECT_EQ(cut(html, 0), s.name);
    EXPECT_EQ(text::Trim(vb.CheckHTML(vb.CutFixed(html, text::Replace(P[38], "{@SoftName}", s.name), P[39]))), s.version);
    EXPECT_EQ(cut(html, 4), s.parent);
    EXPECT_EQ(cut(html, 6), s.child);
    EXPECT_EQ(cut(html, 8), s.date);
    EXPECT_EQ(cut(html, 12), s.language);
    EXPECT_EQ(cut(html, 14), s.type);
    EXPECT_EQ(cut(html, 16), s.licence);
    EXPECT_EQ(cut(html, 18), s.systems);
    EXPECT_EQ(cut(html, 20), s.contact);
    EXPECT_THAT(cut(html, 22), ::testing::MatchesRegex("http://[a-z]+\\.qingshi\\.example/"));

    // The size states the real file's size, which the size rule reads.
    const std::string file = readBytes(fs::path(config.siteRoot) / "demo/soft/files" / s.file);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(static_cast<int64_t>(vb.FormatSize(cut(html, 10)).scaled / 10000), static_cast<int64_t>(file.size() / 1024));

    const std::string intro = vb.CutFixed(html, P[2], P[3]);
    EXPECT_THAT(intro, HasSubstr("<p>"));
    EXPECT_THAT(intro, HasSubstr(P[34]));  // the text the capture removes is there to remove
    EXPECT_EQ(vb.FormatRemoteUrl(url, cut(html, 24)), base + "images/" + std::to_string(s.id) + "_shot.png");
    EXPECT_TRUE(fs::is_regular_file(fs::path(config.siteRoot) / "demo/soft/images" / (std::to_string(s.id) + "_shot.png")));

    // The address list: the files themselves, or one link to the download page whose
    // mirrors all name the file.
    std::vector<std::string> found = links(html, 26, 28, P, url);
    const std::string fileUrl = base + "files/" + s.file;
    if (s.separate) {
      ASSERT_EQ(found.size(), 1u);
      EXPECT_EQ(found[0], base + "down/" + std::to_string(s.id) + ".shtml");
      EXPECT_EQ(links(page(found[0]), 30, 32, P, found[0]), (std::vector<std::string>{fileUrl, fileUrl, fileUrl}));
    } else {
      EXPECT_EQ(found, (std::vector<std::string>{fileUrl, fileUrl}));
      // A direct file followed as a download page yields no list, so the page's own stays.
      EXPECT_EQ(vb.CutFixed(file, P[30], P[31]), "");
    }
  }
}

}  // namespace
}  // namespace tv::app
