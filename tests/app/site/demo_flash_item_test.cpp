// The ready demo media item: tolvamer init stores it and the media settings, with rule
// strings as long as the wizard writes them, and its markers cut the links, thumbnails and
// every field out of the pages of the demo media site.
#include "app/site/demo_flash_item.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/site/site_folder.h"
#include "collect/common/run_protocol.h"
#include "collect/common/rule_string.h"
#include "platform/automation/convert.h"
#include "platform/db/db.h"
#include "platform/text/charset.h"
#include "platform/text/strings.h"
#include "platform/web/config.h"
#include "support/temp_folder.h"
#include "toolkit/vbprocess.h"

namespace tv::app {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// First field of the query's first row as text, or empty when toTextOrEmpty finds no text.
std::string text(db::Connection& c, const std::string& sql) { return toTextOrEmpty(c.Execute(sql)->Field(0)); }

class DemoFlashItem : public ::testing::Test {
 protected:
  void SetUp() override {
    createSiteFolder(dir, "admin", "demo-test-password");
    config = web::loadConfig(dir);
  }
  // A page of the demo media site, decoded and without line breaks, as the capture reads it.
  std::string page(const std::string& path) {
    // Opened in binary so the GB2312 bytes reach the decoder unchanged.
    std::ifstream in(fs::path(config.siteRoot) / "demo/flash" / path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_FALSE(ss.str().empty()) << path;
    // A failed decode yields an empty string, so the markers find nothing and the field checks
    // fail instead of throwing.
    return vb.ReplaceTrim(text::decode(ss.str(), "GB2312").value_or(""));
  }

  test::TempFolder tmp;
  std::string dir = tmp / "site";
  web::SiteConfig config;
  toolkit::VBProcess vb;
};

TEST_F(DemoFlashItem, InitStoresTheItemAndTheSettings) {
  std::ostringstream out, err;
  const int32_t id = addDemoFlashItemToSite(dir, out, err);
  // The item is the first in a new collection database, so it gets id 1.
  EXPECT_EQ(id, 1);
  EXPECT_EQ(err.str(), "");
  EXPECT_THAT(out.str(), HasSubstr("Demo media: 1 演示：本地动画站, collecting http://127.0.0.1:8080/demo/flash/"));
  auto c = db::connect(config.collectionDb);
  EXPECT_EQ(text(*c, "SELECT RemoteListUrl FROM QX_FlashItem"), "http://127.0.0.1:8080/demo/flash/list.shtml");
  EXPECT_EQ(toLong(c->Execute("SELECT ChannelID FROM QX_FlashItem")->Field(0)), 5);
  // The lengths the wizard writes: 10 + 11 list fields, 33 + 10 page fields, 20 filter flags.
  EXPECT_EQ(text::Split(text(*c, "SELECT FindListCode FROM QX_FlashItem"), "$$$").size(), 21u);
  EXPECT_EQ(text::Split(text(*c, "SELECT FindInfoCode FROM QX_FlashItem"), "$$$").size(), 43u);
  EXPECT_EQ(text::Split(text(*c, "SELECT RemoveCode FROM QX_FlashItem"), "|").size(), 20u);
  // Row 1 of the media settings: UseDownload 1, isProgress 3, and swf among the extensions allowed
  // for download.
  auto rs = c->Execute("SELECT UseDownload,isProgress,AllowDownExt FROM QX_FlashConfig WHERE id=1");
  EXPECT_EQ(toLong(rs->Field(0)), 1);
  EXPECT_EQ(toLong(rs->Field(1)), 3);
  EXPECT_THAT(toTextOrEmpty(rs->Field(2)), HasSubstr("swf"));
}

TEST_F(DemoFlashItem, WithoutTheMediaSiteNoItemIsInserted) {
  // With the demo media pages gone, adding the item returns 0 and explains on the error stream
  // instead of storing a broken item.
  fs::remove_all(config.siteRoot + "/demo/flash");
  std::ostringstream out, err;
  EXPECT_EQ(addDemoFlashItemToSite(dir, out, err), 0);
  EXPECT_THAT(err.str(), HasSubstr("without its demo media item"));
}

TEST_F(DemoFlashItem, TheListGivesEachDetailPageWithItsThumbnail) {
  const std::string listUrl = "http://127.0.0.1:8080/demo/flash/list.shtml";
  collect::ListSource src;
  src.remoteListUrl = listUrl;
  // List rules are used by index: 0 and 1 cut the list region, 2 and 3 match the links, 5 and 6
  // match the thumbnails.
  src.listRules = collect::RuleList(demoFlashListRules());
  src.thumbnails = true;
  const std::string html = page("list.shtml");
  // The list stage's own cutting, on the shipped page instead of a fetched one.
  collect::GatheredLinks g{vb.FindMatch(vb.ReplaceTrim(vb.CutFixed(html, src.listRules[0], src.listRules[1]), true),
                                        src.listRules[2], src.listRules[3]),
                           listUrl, ""};
  // The region is cut again the same way so the thumbnails come from exactly the text the links
  // came from.
  const std::string region = vb.ReplaceTrim(vb.CutFixed(html, src.listRules[0], src.listRules[1]), true);
  g.thumbnails = vb.FindMatch(region, src.listRules[5], src.listRules[6]);
  const std::string base = "http://127.0.0.1:8080/demo/flash/";
  // Each link is joined to its thumbnail by "|" and entries are separated by CRLF, in page order
  // 3003, 3002, 3001.
  EXPECT_EQ(collect::listFileText(vb, g, nullptr),
            base + "show/3003.shtml|" + base + "thumb/3003.png\r\n" + base + "show/3002.shtml|" + base +
                "thumb/3002.png\r\n" + base + "show/3001.shtml|" + base + "thumb/3001.png");
}

TEST_F(DemoFlashItem, TheMarkersCutEveryFieldAndTheDownloadLink) {
  // Page rules come in pairs of start and end markers, so field n is cut between P[n] and P[n+1].
  const collect::RuleList P(demoFlashPageRules());
  // Cuts between a pair of markers, passes the result through CheckHTML, then trims, as a stored
  // field would be.
  auto cut = [&](const std::string& html, size_t pair) { return text::Trim(vb.CheckHTML(vb.CutFixed(html, P[pair], P[pair + 1]))); };
  struct Expected {
    int id;
    const char *title, *child, *author, *source, *date;
  } media[] = {{3003, "小猫钓鱼", "搞笑动画", "青石工作室", "青石动画站", "2026-11-22"},
               {3002, "龟兔赛跑", "搞笑动画", "老周", "青石动画站", "2026-11-19"},
               {3001, "青石山歌", "MTV", "阿青", "闪客论坛", "2026-11-12"}};
  for (const auto& m : media) {
    SCOPED_TRACE(m.title);
    const std::string html = page("show/" + std::to_string(m.id) + ".shtml");
    EXPECT_EQ(cut(html, 0), m.title);
    // Pair 2 and 3 keeps its markup, so the cut still holds a paragraph tag.
    EXPECT_THAT(vb.CutFixed(html, P[2], P[3]), HasSubstr("<p>"));
    EXPECT_EQ(cut(html, 4), "动画片");
    EXPECT_EQ(cut(html, 6), m.child);
    EXPECT_EQ(cut(html, 8), m.date);
    EXPECT_THAT(cut(html, 10), HasSubstr("KB"));
    EXPECT_EQ(cut(html, 12), m.source);
    EXPECT_EQ(cut(html, 14), m.author);
    // The download link is found in two steps: a region between P[21] and P[22], then the link
    // between P[23] and P[24] inside it, resolved against the detail page address.
    const std::string region = vb.ReplaceTrim(vb.CutFixed(html, P[21], P[22]), true);
    const std::string link = vb.CutFixed(region, P[23], P[24]);
    EXPECT_EQ(vb.FormatRemoteUrl("http://h/demo/flash/show/" + std::to_string(m.id) + ".shtml", link),
              "http://h/demo/flash/swf/" + std::to_string(m.id) + ".swf");
    // The resolved swf path must exist in the shipped site, or the download would fetch nothing.
    EXPECT_TRUE(fs::is_regular_file(fs::path(config.siteRoot) / ("demo/flash/swf/" + std::to_string(m.id) + ".swf")));
  }
}

}  // namespace
}  // namespace tv::app
