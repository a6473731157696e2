// The software setup wizard through ShowCollection on each engine: the step-1 form (download
// server select, archive fields behind ZipSwitch), the saves with their rule string lengths,
// step 3's fields and the closing page.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "collect/news/admin_site.h"
#include "collect/soft/soft_site.h"
#include "platform/text/strings.h"

namespace tv::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A step-1 form that passes with the switch on. ItemID 0 adds a new item, and another id saves
// that item. Padded values, CRLF RemoveFile and ClassList show what the save trims, joins and
// stores under another column.
SoftFields validStep1(int32_t itemId = 0) {
  return {{"action", "step2"},      {"ChannelID", "2"},       {"ItemID", std::to_string(itemId)},
          {"change", "yes"},        {"ItemName", " 软件项目 "}, {"SiteUrl", " http://127.0.0.1/ "},
          {"ClassID", "7"},        {"SpecialID", "0"},       {"StopItem", "0"},
          {"Encoding", "GB2312"},   {"IsDown", "1"},          {"downid", "3"},
          {"MaxAddress", "2"},      {"AutoClass", "0"},       {"PathForm", "9"},
          {"SaveFilePath", " /soft/files/ "}, {"AutoRename", "1"}, {"IsNowTime", "0"},
          {"AllHits", "999"},       {"star", "0"},            {"RemoveCode0", "1"},
          {"RemoteListUrl", " http://127.0.0.1/list.html "}, {"IsPagination", "0"},
          {"PaginalList", ""},      {"startid", "1"},         {"lastid", "2"},
          {"ClassList", "网络软件|网络工具"}, {"ReplaceList", ""},
          {"RemoveFile", "DEMO.NFO\r\nsite.url\r\nad.htm"}, {"strLeachName", " _tag "}};
}

// Replaces the value of the first pair with this key, or appends the pair when no pair has it.
void setField(SoftFields& f, const std::string& key, const std::string& value) {
  for (auto& [k, v] : f)
    if (k == key) {
      v = value;
      return;
    }
  f.emplace_back(key, value);
}

// Counts the pieces of a rule string split on "$$$".
int64_t fieldCount(const std::string& rule) { return static_cast<int64_t>(text::Split(rule, "$$$").size()); }

class SoftWizardTest : public SoftSiteTest {
 protected:
  // Highest ItemID, which is the single item when a test has inserted only one.
  int32_t onlyItem() { return toLong(site.collection->Execute("SELECT MAX(ItemID) FROM QX_SoftItem")->Field(0)); }
};

TEST_P(SoftWizardTest, NewItemFormHasTheSoftwareFields) {
  // Checks the new-item form: hidden ItemID 0, default MaxAddress 1, star 3 selected, and the
  // server select opening on the selected value-0 option.
  const std::string out = site.show("action=add&ChannelID=2");
  EXPECT_THAT(out, HasSubstr("添加新的采集项目"));
  EXPECT_THAT(out, HasSubstr("<script language=\"javascript\" src=\"include/Tolvamer.js\"></script>"));
  EXPECT_THAT(out, HasSubstr("onSubmit=\"return CheckForm();\""));
  EXPECT_THAT(out, HasSubstr("<input type=\"hidden\" name=\"ItemID\" value=\"0\"><input type=\"hidden\" name=\"change\" value=\"yes\">"));
  EXPECT_THAT(out, HasSubstr("是否下载软件到本地："));
  EXPECT_THAT(out, HasSubstr("<select name=\"downid\" id=\"downid\"><option value=\"0\" selected>↓请选择下载服务器↓</option>"));
  EXPECT_THAT(out, HasSubstr("<option value=\"0\">不使用下载服务器</option></select>"));
  EXPECT_THAT(out, HasSubstr("<a href=\"admin_Servered.asp?action=add&ChannelID=2\">添加下载服务器</a>"));
  EXPECT_THAT(out, HasSubstr("name=\"MaxAddress\" id=\"MaxAddress\" size=\"5\" value=\"1\""));
  EXPECT_THAT(out, HasSubstr("<option value=\"1\" selected>2005-8</option>"));
  EXPECT_THAT(out, HasSubstr("<option value=\"8\">分类目录名称+200508</option><option value=\"9\">分类目录名称</option>"));
  EXPECT_THAT(out, HasSubstr("value=\"/soft/UploadFile/\""));
  EXPECT_THAT(out, HasSubstr("<option value=\"3\" selected>★★★</option>"));
  EXPECT_THAT(out, HasSubstr("简介过滤设置："));
  EXPECT_THAT(out, HasSubstr("过滤文件名中的字符："));
  EXPECT_THAT(out, HasSubstr("* 移除压缩内的垃圾文件，多个文件请用回车（Enter ←）分开"));
  EXPECT_THAT(out, HasSubstr("简介字符替换操作："));
}

TEST_P(SoftWizardTest, SwitchOffHidesTheArchiveFields) {
  // With ZipSwitch off, neither the RemoveFile nor the strLeachName field is written.
  const std::string out = site.show("action=add&ChannelID=2", {}, false);
  EXPECT_THAT(out, Not(HasSubstr("RemoveFile")));
  EXPECT_THAT(out, Not(HasSubstr("strLeachName")));
}

TEST_P(SoftWizardTest, NewItemThroughTheThreeSteps) {
  // The action comes from the form field, so the query is empty. step2 saves the new item first.
  const std::string step2 = site.show("", validStep1());
  ASSERT_THAT(step2, HasSubstr("采集项目第二步"));
  const int32_t id = onlyItem();
  // After step 2, FindListCode has 20 pieces and FindInfoCode 52.
  EXPECT_EQ(fieldCount(toText(site.itemColumn(id, "FindListCode"))), 20);
  EXPECT_EQ(fieldCount(toText(site.itemColumn(id, "FindInfoCode"))), 52);
  // ItemName, SaveFilePath and strLeachName lose their padding. RemoveFile's CRLF lines are joined
  // with "|", and ClassList is stored as RetuneClass.
  EXPECT_EQ(toText(site.itemColumn(id, "ItemName")), "软件项目");
  EXPECT_EQ(toLong(site.itemColumn(id, "downid")), 3);
  EXPECT_EQ(toLong(site.itemColumn(id, "MaxAddress")), 2);
  EXPECT_EQ(toLong(site.itemColumn(id, "PathForm")), 9);
  EXPECT_EQ(toText(site.itemColumn(id, "SaveFilePath")), "/soft/files/");
  EXPECT_EQ(toLong(site.itemColumn(id, "AutoRename")), 1);
  // downpage starts at 0 for a new item.
  EXPECT_EQ(toLong(site.itemColumn(id, "downpage")), 0);
  EXPECT_EQ(toText(site.itemColumn(id, "RemoveFile")), "DEMO.NFO|site.url|ad.htm");
  EXPECT_EQ(toText(site.itemColumn(id, "strLeachName")), "_tag");
  EXPECT_EQ(toText(site.itemColumn(id, "RetuneClass")), "网络软件|网络工具");

  const std::string sid = std::to_string(id);
  SoftFields f2 = {{"action", "step3"}, {"ChannelID", "2"}, {"ItemID", sid}, {"change", "yes"}};
  // Six list markers: 0 to 3 set to <m0> to <m3>, while 4 and 5 stay "0". Saving them leaves
  // FindListCode at 15 pieces.
  for (int i = 0; i < 6; ++i) f2.emplace_back("FindListCode" + std::to_string(i), i < 4 ? "<m" + std::to_string(i) + ">" : "0");
  const std::string step3 = site.show("", f2);
  EXPECT_EQ(fieldCount(toText(site.itemColumn(id, "FindListCode"))), 15);
  EXPECT_THAT(step3, HasSubstr("<th colspan=\"2\">采集项目第三步</th>"));
  EXPECT_THAT(step3, HasSubstr("项 目 编 辑 -- 软件信息设置"));
  EXPECT_THAT(step3, HasSubstr("获取软件名称开始代码："));
  EXPECT_THAT(step3, HasSubstr("获取软件简介结束代码："));
  // Step 3 offers FindInfoCode fields up to 39 and none at 40, and keeps download-page row 30
  // hidden while downpage is 0.
  EXPECT_THAT(step3, HasSubstr("name=\"FindInfoCode39\""));
  EXPECT_THAT(step3, Not(HasSubstr("name=\"FindInfoCode40\"")));
  EXPECT_THAT(step3, HasSubstr("<tr id=\"InfoCode30\" style=\"display:none\">"));
  EXPECT_THAT(step3, HasSubstr("name=\"downpage\" value=\"0\" checked"));
  EXPECT_THAT(step3, HasSubstr("{@SoftType}"));
  EXPECT_THAT(step3, HasSubstr("<input type=\"hidden\" name=\"action\" value=\"step4\">"));

  SoftFields f3 = {{"action", "step4"}, {"ChannelID", "2"}, {"ItemID", sid}, {"change", "yes"},
                   {"downpage", "1"}, {"NamedDemourl", " http://127.0.0.1/it's.html "}};
  // Forty info fields with only the name start set. Storing them brings FindInfoCode to 53 pieces.
  for (int i = 0; i < 40; ++i) f3.emplace_back("FindInfoCode" + std::to_string(i), i == 0 ? "<h1>" : "0");
  const std::string done = site.show("", f3);
  EXPECT_EQ(fieldCount(toText(site.itemColumn(id, "FindInfoCode"))), 53);
  EXPECT_EQ(toLong(site.itemColumn(id, "downpage")), 1);
  // NamedDemourl is trimmed and its apostrophe removed, so it's becomes its.
  EXPECT_EQ(toText(site.itemColumn(id, "NamedDemourl")), "http://127.0.0.1/its.html");
  EXPECT_THAT(done, HasSubstr("<li>恭喜您！采集项目设置全部完成。</li>"));
  // The closing page links to the demo of this item.
  EXPECT_THAT(done, HasSubstr("?action=demo&ChannelID=2&ItemID=" + sid));
  EXPECT_THAT(done, HasSubstr("value=\"全部设置完成\""));

  // Step 3 again: the stored separate download page opens its rows.
  const std::string again = site.show("action=step3&ChannelID=2&ItemID=" + sid);
  // With downpage 1, row 30 is shown, and the stored name marker comes back HTML-escaped.
  EXPECT_THAT(again, HasSubstr("name=\"downpage\" value=\"1\" checked"));
  EXPECT_THAT(again, HasSubstr("<tr id=\"InfoCode30\">"));
  EXPECT_THAT(again, HasSubstr(">&lt;h1&gt;</textarea>"));
  // Only the name was stored: every optional group stays closed.
  EXPECT_THAT(again, HasSubstr("name=\"selfont38\" value=\"0\" checked"));
  EXPECT_THAT(again, HasSubstr("<tr id=\"InfoCode38\" style=\"display:none\">"));

  // A version pair and a fixed size: their groups open, the others stay closed.
  site.collection->Execute("UPDATE QX_SoftItem SET FindInfoCode='" +
                           text::Join({"<h1>", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "10 MB", "0", "0", "0", "0",
                                       "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0",
                                       "0", "0", "0", "0", "0", "0", "<b>", "</b>"},
                                      "$$$") +
                           "' WHERE ItemID=" + sid);
  // The rule now has 40 pieces: <h1> at 0, "0" at 10 with a fixed "10 MB" at 11, and <b> and </b>
  // at 38 and 39.
  const std::string groups = site.show("action=step3&ChannelID=2&ItemID=" + sid);
  // A start marker at 38 opens the version group and shows row 39.
  EXPECT_THAT(groups, HasSubstr("name=\"selfont38\" value=\"1\" checked"));
  EXPECT_THAT(groups, HasSubstr("<tr id=\"InfoCode39\">"));
  // Position 10 is "0" but 11 holds a value, so the size group is read as a fixed size and row 10
  // opens.
  EXPECT_THAT(groups, HasSubstr("name=\"selsize\" value=\"1\" checked"));
  EXPECT_THAT(groups, HasSubstr("<tr id=\"InfoCode10\">"));
  // Positions 12 and 13 are both "0", so that group stays closed.
  EXPECT_THAT(groups, HasSubstr("name=\"selfont12\" value=\"0\" checked"));
  EXPECT_THAT(groups, HasSubstr("<tr id=\"InfoCode12\" style=\"display:none\">"));
}

// With AutoClass on, ClassID 0 passes and step 2 is reached.
TEST_P(SoftWizardTest, AutoClassWithoutClassIsAccepted) {
  SoftFields f = validStep1();
  setField(f, "AutoClass", "1");
  setField(f, "ClassID", "0");
  EXPECT_THAT(site.show("", f), HasSubstr("采集项目第二步"));
  EXPECT_EQ(toLong(site.itemColumn(onlyItem(), "AutoClass")), 1);
}

TEST_P(SoftWizardTest, FixedClassZeroIsRefused) {
  SoftFields f = validStep1();
  setField(f, "ClassID", "0");
  // With AutoClass off, ClassID 0 gets the alert and no item row is written.
  EXPECT_THAT(site.show("", f), HasSubstr("alert(\"该一级分类已经有下属分类，不能采集；请重新选择分类！\");history.back();"));
  EXPECT_EQ(toLong(site.collection->Execute("SELECT COUNT(*) FROM QX_SoftItem")->Field(0)), 0);
}

TEST_P(SoftWizardTest, EditShowsTheStoredValues) {
  // RemoveCode holds 24 "|"-separated flags, with positions 1 and 14 set.
  const int32_t id = site.addItem({{"ItemName", Variant("旧项目")}, {"downid", Variant(int32_t{1})},
                                   {"RemoveFile", Variant("a.nfo|<b>.url")}, {"strLeachName", Variant("_x")},
                                   {"RemoveCode", Variant("0|1|0|0|0|0|0|0|0|0|0|0|0|0|1|0|0|0|0|0|0|0|0|0")}});
  const std::string out = site.show("action=edit&ChannelID=2&ItemID=" + std::to_string(id));
  EXPECT_THAT(out, HasSubstr("编辑采集项目 第一步"));
  EXPECT_THAT(out, HasSubstr("设置第二步"));
  // The stored downid selects its root in the server select.
  EXPECT_THAT(out, HasSubstr("<option value=\"1\" selected>本地下载</option>"));
  // The address a link through each server gets; the shipped one serves the default save folder.
  EXPECT_THAT(out, HasSubstr("<br>本地下载：/soft/UploadFile/<i>日期目录/文件名</i>"));
  EXPECT_THAT(out, HasSubstr("<br>网通镜像：http://dl2.example.com/soft/<i>日期目录/文件名</i>"));
  // RemoveFile's "|" list is shown as CRLF lines, HTML-escaped.
  EXPECT_THAT(out, HasSubstr(">a.nfo\r\n&lt;b&gt;.url</textarea>"));
  // Each RemoveCode flag drives the checkbox of the same index, so 1 and 14 are checked and 0 is
  // not.
  EXPECT_THAT(out, HasSubstr("name=\"RemoveCode1\" value=\"1\" checked> IFARME"));
  EXPECT_THAT(out, HasSubstr("name=\"RemoveCode14\" value=\"1\" checked> TH"));
  EXPECT_THAT(out, Not(HasSubstr("name=\"RemoveCode0\" value=\"1\" checked")));
  // Saving with the archive switch off keeps the archive fields as they are.
  SoftFields f = validStep1(id);
  site.show("", f, false);
  // With ZipSwitch off, the stored archive fields survive, while ItemName takes the form's trimmed
  // value.
  EXPECT_EQ(toText(site.itemColumn(id, "RemoveFile")), "a.nfo|<b>.url");
  EXPECT_EQ(toText(site.itemColumn(id, "strLeachName")), "_x");
  EXPECT_EQ(toText(site.itemColumn(id, "ItemName")), "软件项目");
}

TEST_P(SoftWizardTest, EditOfAMissingItem) {
  // An ItemID with no row and a missing ItemID give different alerts.
  EXPECT_THAT(site.show("action=edit&ChannelID=2&ItemID=999"), HasSubstr("alert(\"错误的系统参数!\");history.back();"));
  EXPECT_THAT(site.show("action=edit&ChannelID=2"), HasSubstr("alert(\"请选择正确的项目ID!\");history.back();"));
}

// Every wizard test runs once per database engine; bothEngines and engineName supply the engines
// and test names.
INSTANTIATE_TEST_SUITE_P(Engines, SoftWizardTest, bothEngines(), engineName);

}  // namespace
}  // namespace tv::test
