// The article settings page: the loaded values pre-selected, and the save with its numeric
// check, trimming and the dropped cache entry that makes the next load see it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "collect/news/admin_site.h"

namespace tv::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Checks that the article settings page pre-checks the stopGather and RepeatDeal radios that match
// the stored values, and shows the other stored values HTML-encoded in the form. The save tests
// load the settings once so they are cached, post a form, then load again. A negative or
// non-numeric number comes back as 0 and text comes back trimmed. A blank file-type list stores
// nothing and shows an alert. SettingsFormTest runs once per ShownCase row, and SettingsSaveTest
// runs on each engine.
struct ShownCase {
  const char* name;
  int stopGather, repeatDeal;
  const char* checked;
};
// Lets gtest print a failing parameter by its name instead of as raw bytes.
void PrintTo(const ShownCase& c, std::ostream* os) { *os << c.name; }

class SettingsFormTest : public ::testing::TestWithParam<ShownCase> {
 protected:
  NewsSite site;
};

TEST_P(SettingsFormTest, ChecksTheLoadedChoices) {
  // The last three values feed MaxPicSize, AllowPicExt and setInterval; the angle brackets in the
  // file types check that the value is encoded in the attribute.
  site.setConfig(GetParam().stopGather, GetParam().repeatDeal, 250, "gif|<jpg>", 1500);
  const std::string out = showCollection(site, "action=config&ChannelID=1");
  EXPECT_THAT(out, HasSubstr(GetParam().checked));
  // One checked radio per group: stopGather and RepeatDeal.
  EXPECT_EQ(occurrences(out, " checked"), 2u);
  EXPECT_THAT(out, HasSubstr("<form name=\"myform\" id=\"myform\" method=\"post\" action=\"?action=save\">"
                             "<input type=\"hidden\" name=\"ChannelID\" value=\"1\">"));
  EXPECT_THAT(out, HasSubstr("<th colspan=\"2\">文章采集基本设置</th>"));
  EXPECT_THAT(out, HasSubstr("name=\"MaxPicSize\" id=\"MaxPicSize\" size=\"12\" value=\"250\" maxlength=\"10\""));
  EXPECT_THAT(out, HasSubstr("name=\"AllowPicExt\" id=\"AllowPicExt\" size=\"50\" value=\"gif|&lt;jpg&gt;\" maxlength=\"255\""));
  EXPECT_THAT(out, HasSubstr("name=\"setInterval\" id=\"setInterval\" size=\"12\" value=\"1500\" maxlength=\"10\"> 毫秒"));
  EXPECT_THAT(out, HasSubstr("<font color=\"red\">(供测试程序用，不写数据库)</font>"));
  EXPECT_THAT(out, HasSubstr("* 每个文件类型请用“|”分开"));
  EXPECT_THAT(out, HasSubstr("重复文章处理："));
}

// A stored RepeatDeal of 5 shows the value-2 radio checked, as the third row shows.
INSTANTIATE_TEST_SUITE_P(
    Values, SettingsFormTest,
    ::testing::Values(ShownCase{"test_mode", 9, 0, "name=\"stopGather\" value=\"9\" checked> 采集测试"},
                      ShownCase{"switched_off", 1, 0, "name=\"stopGather\" value=\"1\" checked> 关闭"},
                      ShownCase{"repeat_5_is_add", 0, 5, "name=\"RepeatDeal\" value=\"2\" checked> 添加"},
                      ShownCase{"repeat_update", 0, 1, "name=\"RepeatDeal\" value=\"1\" checked> 更新"}),
    [](const auto& info) { return std::string(info.param.name); });

class SettingsSaveTest : public NewsSiteTest {
 protected:
  // The settings as the next page loads them.
  std::string loaded() {
    std::string got;
    site.request("ChannelID=1", [&](news::NewsCollection& nc) {
      got = std::to_string(nc.stopGather) + "," + std::to_string(nc.RepeatDeal) + "," + std::to_string(nc.MaxPicSize) +
            "," + nc.AllowPicExt + "," + std::to_string(nc.setInterval);
    });
    return got;
  }
};

TEST_P(SettingsSaveTest, SavedSettingsAreLoadedNext) {
  // This first load fills the cache, so the later load sees the save only if the save dropped that
  // entry.
  ASSERT_EQ(loaded(), "0,0,0,gif|jpg|png|bmp,500");  // now cached
  const std::string out = showCollection(site, "action=save", {{"ChannelID", "1"}, {"stopGather", "9"}, {"RepeatDeal", "2"},
                                                               {"MaxPicSize", "-5"}, {"AllowPicExt", " gif|png "},
                                                               {"setInterval", "abc"}});
  EXPECT_THAT(out, HasSubstr("alert(\"保存采集基本设置成功!\");location.replace(\"" + std::string(kItemListUrl) + "\");"));
  // Both -5 and abc load as 0, and the file types lose their surrounding spaces.
  EXPECT_EQ(loaded(), "9,2,0,gif|png,0");
}

TEST_P(SettingsSaveTest, WithoutFileTypesNothingIsStored) {
  ASSERT_EQ(loaded(), "0,0,0,gif|jpg|png|bmp,500");
  // The file types are only spaces, so the form is rejected.
  const std::string out =
      showCollection(site, "action=save", {{"stopGather", "1"}, {"AllowPicExt", "  "}, {"setInterval", "9"}});
  EXPECT_THAT(out, HasSubstr("alert(\"请输入允许下载的文件类型!\");"));
  // Dropping the cache makes the next load read storage, so a write the save should not have made
  // would show up here.
  site.clearCache();
  EXPECT_EQ(loaded(), "0,0,0,gif|jpg|png|bmp,500");
}

INSTANTIATE_TEST_SUITE_P(Engines, SettingsSaveTest, bothEngines(), engineName);

}  // namespace
}  // namespace tv::test
