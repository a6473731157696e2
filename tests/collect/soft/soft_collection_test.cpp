// SoftCollection through its host page on each engine: the dispatcher's software channel,
// the item list over QX_SoftItem, delete with a validated ItemID list, and the clone's columns.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "collect/news/admin_site.h"
#include "collect/soft/soft_site.h"
#include "platform/automation/registry.h"

namespace tv::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The fixture runs once per engine, and `site` holds the host page and its database for each test.
class SoftCollectionTest : public SoftSiteTest {
 protected:
  // Counts every row in QX_SoftItem across all channels, so the delete test can show that a
  // rejected request removed nothing.
  int64_t items() { return toLong(site.collection->Execute("SELECT COUNT(*) FROM QX_SoftItem")->Field(0)); }
};

// The list starts empty and shows the "no items" row. An item added without a ChannelID appears on
// the page, and the channel 5 item does not. An empty, zero or non-numeric ChannelID therefore
// falls back to the same default channel.
TEST_P(SoftCollectionTest, ChannelDefaultsToTwo) {
  EXPECT_THAT(site.show(""), HasSubstr("<tr><td align=center colspan=9 class=TableRow2>还没有找到任何采集项目！</td></tr>"));
  site.addItem({{"ItemName", Variant("二号频道项目")}, {"ClassID", Variant(int32_t{7})}});
  site.addItem({{"ItemName", Variant("别的频道")}, {"ChannelID", Variant(int32_t{5})}});
  for (const char* query : {"", "ChannelID=0", "ChannelID=abc"}) {
    SCOPED_TRACE(query);
    const std::string out = site.show(query);
    EXPECT_THAT(out, HasSubstr("二号频道项目"));
    // The listing for the class 7 item is also expected to carry this text.
    EXPECT_THAT(out, HasSubstr("杀毒软件"));
    EXPECT_THAT(out, Not(HasSubstr("别的频道")));
  }
}

// Each bad ItemID must produce the parameter alert and leave both rows in place. Only a plain
// number deletes, and it removes exactly one row.
TEST_P(SoftCollectionTest, DeleteTakesOnlyANumberList) {
  const int32_t a = site.addItem({{"ItemName", Variant("甲")}});
  site.addItem({{"ItemName", Variant("乙")}});
  // After URL decoding, the list holds a lone "+", "1)+OR+(1=1", a subquery, a trailing comment
  // "1--", and "1,,2" with an empty entry between its commas.
  for (const char* bad : {"+", "1)+OR+(1%3D1", "(SELECT+ItemID+FROM+QX_SoftItem)", "1--", "1%2C%2C2"}) {
    SCOPED_TRACE(bad);
    EXPECT_THAT(site.show(std::string("action=del&ChannelID=2&ItemID=") + bad), HasSubstr("alert(\"请选择正确的系统参数！\");"));
    EXPECT_EQ(items(), 2);
  }
  site.show("action=del&ChannelID=2&ItemID=" + std::to_string(a));
  EXPECT_EQ(items(), 1);
}

TEST_P(SoftCollectionTest, CloneCopiesTheSoftwareColumns) {
  const int32_t src = site.addItem({{"ItemName", Variant("原项目")}, {"downid", Variant(int32_t{3})},
                                    {"MaxAddress", Variant(int32_t{2})}, {"SaveFilePath", Variant("/soft/x/")},
                                    {"AutoRename", Variant(int32_t{1})}, {"downpage", Variant(int32_t{1})},
                                    {"RemoveFile", Variant("a.nfo")}, {"strLeachName", Variant("_t")},
                                    {"NamedDemourl", Variant("http://a.example/1.html")}, {"strReplace", Variant("x|y")},
                                    {"FindInfoCode", Variant("<h1>$$$</h1>")}});
  EXPECT_THAT(site.show("action=copy&ChannelID=2&ItemID=" + std::to_string(src)), HasSubstr("恭喜您！采集项目克隆成功。"));
  // The clone is taken to be the row with the highest ItemID. ASSERT_GT stops the test if no newer
  // row appeared.
  const int32_t copy = toLong(site.collection->Execute("SELECT MAX(ItemID) FROM QX_SoftItem")->Field(0));
  ASSERT_GT(copy, src);
  // Both sides pass through toTextOrEmpty, so a NULL column in both rows still compares equal.
  for (const char* col : {"downid", "MaxAddress", "SaveFilePath", "AutoRename", "downpage", "RemoveFile", "strLeachName",
                          "NamedDemourl", "strReplace", "FindInfoCode"})
    EXPECT_EQ(toTextOrEmpty(site.itemColumn(copy, col)), toTextOrEmpty(site.itemColumn(src, col))) << col;
}

INSTANTIATE_TEST_SUITE_P(Engines, SoftCollectionTest, bothEngines(), engineName);

// Not engine-bound. The class must be registered before CreateObject can resolve the ProgID.
// ReplaceSoftType, called through dispatch, trims the blanks and maps 汉化 to 中文.
TEST(SoftCollectionClass, CreatedByItsProgID) {
  soft::registerSoftCollection();
  page::MemoryHost host;
  host.run([] {
    auto obj = CreateObject("Tolvamer.SoftCollection");
    ASSERT_TRUE(obj);
    EXPECT_EQ(obj->className(), "SoftCollection");
    EXPECT_EQ(toTextOrEmpty(obj->call("ReplaceSoftType", {Variant(" 汉化补丁 "), Variant("汉化|中文")})), "中文补丁");
  });
}

}  // namespace
}  // namespace tv::test
