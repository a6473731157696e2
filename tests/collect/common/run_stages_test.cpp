// The shared run stages on the fake clip kind, driven by name as a host page drives them:
// the list stage writes the kind's list file, each capture request hands one line to the
// kind's capture, and the run ends the kind's way.
#include "collect/common/content_collection.h"

#include <gtest/gtest.h>

#include "collect/common/fake_kind.h"

namespace tv::test {
namespace {

TEST(RunStages, AWholeRunOfAFakeKindFilesEveryClip) {
  ClipSite site;
  site.serve("/list.html", {"一", "二", "三"});
  const int32_t id = site.addItem("/list.html");

  const std::string begun = site.request("action=begin&ChannelID=1&ItemID=" + std::to_string(id));
  EXPECT_NE(begun.find("...正在收集数据...请稍候..."), std::string::npos);
  EXPECT_NE(begun.find("clips.asp?action=savenew&ChannelID=1&ItemID=" + std::to_string(id)), std::string::npos);
  EXPECT_EQ(site.listFile(id), site.remote.url("/clip0.html") + "\r\n" + site.remote.url("/clip1.html") + "\r\n" +
                                   site.remote.url("/clip2.html"));
  EXPECT_FALSE(site.collection->Execute("SELECT lastime FROM QX_ClipItem")->Field(0).isNull());

  const auto pages = site.run(id);
  ASSERT_EQ(pages.size(), 5u);  // the list stage, three captures, the closing request
  EXPECT_NE(pages[1].find("0.00 %"), std::string::npos);
  EXPECT_NE(pages[2].find("33.33 %"), std::string::npos);
  EXPECT_NE(pages[2].find("<p>二</p>"), std::string::npos);
  EXPECT_NE(pages[2].find("txt1.innerHTML='片段已存';txt2.innerHTML='片段存好了';"), std::string::npos);
  EXPECT_NE(pages[2].find("setTimeout('buildRefresh()',250);"), std::string::npos);  // the kind's setInterval
  EXPECT_NE(pages[4].find("action=yes&ChannelID=1&page=4"), std::string::npos);
  EXPECT_EQ(site.siteCount("SELECT COUNT(*) FROM QX_ClipList WHERE ClassID=4 AND flavour='salty'"), 3);
  EXPECT_EQ(toLong(site.host.session().Get("SucceedCount")), 3);
  // This kind deletes its list file at the end of a run.
  EXPECT_FALSE(std::filesystem::exists(site.folder / ("admin/tmpCliplist" + std::to_string(id) + ".dat")));
}

TEST(RunStages, ListLinesOfAThumbnailKindPairEachLinkWithItsThumbnail) {
  ClipSite site;
  site.serve("/list.html", {"一", "二"});
  const int32_t id = site.addItem("/list.html", "<ul>$$$</ul>$$$<a href=\"$$$\">$$$1$$$<img src=\"$$$\">");
  site.request("action=begin&ChannelID=1&ItemID=" + std::to_string(id), {}, clipsWithThumbnails());
  EXPECT_EQ(site.listFile(id), site.remote.url("/clip0.html") + "|" + site.remote.url("/thumb0.png") + "\r\n" +
                                   site.remote.url("/clip1.html") + "|" + site.remote.url("/thumb1.png"));
}

struct RefusalCase {
  const char* name;
  int stopItem;
  int mode;
  bool links;
  bool itemId;
  const char* alert;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RunRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RunRefusals, TheListStageAlertsAndWritesNoListFile) {
  const RefusalCase& c = GetParam();
  ClipSite site;
  site.serve("/list.html", c.links ? std::vector<std::string>{"一"} : std::vector<std::string>{});
  const int32_t id = site.addItem("/list.html", ClipSite::kListRules, c.stopItem);
  site.setConfig(0, c.mode);
  const std::string out = site.request("action=begin&ChannelID=1&ItemID=" + (c.itemId ? std::to_string(id) : "x"));
  EXPECT_NE(out.find(c.alert), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(site.folder / ("admin/tmpCliplist" + std::to_string(id) + ".dat")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunRefusals,
    ::testing::Values(RefusalCase{"no_item", 0, 0, true, false, "错误的系统参数，请输入项目ID！"},
                      RefusalCase{"item_closed", 1, 0, true, true, "此项目已经关闭，不能采集！"},
                      RefusalCase{"switched_off_by_the_kind", 0, 1, true, true, "采集功能已经关闭"},
                      RefusalCase{"no_links_with_the_kinds_alert", 0, 0, false, true, "没有片段链接！"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RunStages, ShowCollectionHandsTheKindsOwnPagesToIt) {
  ClipSite site;
  EXPECT_NE(site.request("action=config").find("[settings]"), std::string::npos);
  EXPECT_NE(site.request("action=step3&ItemID=1").find("[step 2]"), std::string::npos);
  EXPECT_NE(site.request("action=demo&ItemID=1").find("[step 3]"), std::string::npos);
  // The shared item list reads the kind's table.
  site.addItem("/list.html");
  EXPECT_NE(site.request("").find(">clips</a>"), std::string::npos);
}

}  // namespace
}  // namespace tv::test
