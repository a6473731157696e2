// The media admin pages through ShowCollection on each engine: the dispatcher's channel, the
// item list, the settings page and its save, the three wizard steps with their stored rule
// strings, the clone and the demo against a loopback site.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "collect/flash/flash_site.h"
#include "platform/text/strings.h"

namespace tv::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Counts the fields of a stored rule string split on $$$. The wizard checks compare these counts,
// not the field contents.
size_t fieldsOf(const Variant& rule) { return text::Split(toTextOrEmpty(rule), "$$$").size(); }

// A step-1 form of a new media item that passes every check.
Fields newItemForm(const std::string& listUrl) {
  // SaveFilePath carries blanks and backslashes so the wizard test can see them trimmed and turned
  // into forward slashes. RemoteListUrl is given by the caller.
  return {{"action", "step2"},      {"ChannelID", "5"},       {"ItemID", "0"},
          {"change", "yes"},        {"ItemName", "动画项目"}, {"SiteUrl", "http://127.0.0.1/"},
          {"ClassID", "14"},        {"SpecialID", "4"},       {"StopItem", "0"},
          {"Encoding", "GB2312"},   {"IsDown", "1"},          {"showmode", "3"},
          {"AutoClass", "0"},       {"PathForm", "9"},        {"SaveFilePath", " UploadFile\\swf\\ "},
          {"AutoRename", "1"},      {"IsNowTime", "0"},       {"AllHits", "999"},
          {"star", "0"},            {"RemoveCode0", "1"},     {"RemoveCode10", "1"},
          {"RemoveCode14", "1"},    {"RemoteListUrl", listUrl},
          {"IsPagination", "0"},    {"PaginalList", ""},      {"startid", "1"},
          {"lastid", "2"},          {"ClassList", ""},        {"ReplaceList", ""}};
}

// Adds nothing to FlashSiteTest; it gives the admin tests their own suite name when instantiated
// over the engines.
class FlashAdminTest : public FlashSiteTest {};

// A request with no ChannelID is served as channel 5. The item added there shows on the bare
// request but not under ChannelID=1, and with no items the list shows the empty row spanning 9
// columns.
TEST_P(FlashAdminTest, ARequestWithoutChannelWorksOnChannelFive) {
  const std::string empty = site.show("");
  EXPECT_THAT(empty, HasSubstr("<tr><td align=center colspan=9 class=TableRow2>还没有找到任何采集项目！</td></tr>"));
  FlashSpec s;
  s.name = "第五频道的动画";
  site.addFlashItem(s);
  EXPECT_THAT(site.show(""), HasSubstr("第五频道的动画"));
  EXPECT_THAT(site.show("ChannelID=1"), Not(HasSubstr("第五频道的动画")));
}

TEST_P(FlashAdminTest, SettingsPagePreselectsTheStoredValues) {
  // The stored 9, 1, 2 come back as UseDownload 9, RepeatDeal 1 and isProgress 2. The isProgress
  // radios 0, 1 and 3 must stay unchecked, so exactly one of the four is preselected.
  site.setFlashConfig(9, 1, 2);
  const std::string page = site.show("action=config");
  EXPECT_THAT(page, HasSubstr("动画采集基本设置"));
  EXPECT_THAT(page, HasSubstr("name=\"isProgress\" value=\"2\" checked"));
  for (const char* other : {"0", "1", "3"})
    EXPECT_THAT(page, Not(HasSubstr(std::string("name=\"isProgress\" value=\"") + other + "\" checked")));
  EXPECT_THAT(page, HasSubstr("name=\"UseDownload\" value=\"9\" checked"));
  EXPECT_THAT(page, HasSubstr("(供测试程序用，不写数据库)"));
  EXPECT_THAT(page, HasSubstr("* 不加前缀请输入“0” "));
}

TEST_P(FlashAdminTest, SaveConfigStoresTheSettingsOrAsksForTheFileTypes) {
  // An empty AllowDownExt is answered with the request for the allowed file types.
  EXPECT_THAT(site.show("action=save", {{"AllowDownExt", ""}}), HasSubstr("请输入允许下载的文件类型!"));
  // The form checks the conversions on save: isProgress "x" is stored as 0, and AllowDownExt and
  // FilePrefix lose their surrounding blanks.
  const std::string saved =
      site.show("action=save", {{"UseDownload", "1"}, {"RepeatDeal", "1"}, {"isProgress", "x"}, {"setInterval", "800"},
                                {"MaxDownSize", "2048"}, {"AllowDownExt", " swf|flv "}, {"FilePrefix", " fx "},
                                {"FileSuffix", "0"}});
  EXPECT_THAT(saved, HasSubstr("保存采集基本设置成功!"));
  // The stored values are read back through a separate FlashCollection request, not from the form.
  site.flashRequest("", [](flash::FlashCollection& fc) {
    EXPECT_EQ(fc.UseDownload, 1);
    EXPECT_EQ(fc.RepeatDeal, 1);
    EXPECT_EQ(fc.isProgress, 0);
    EXPECT_EQ(fc.setInterval, 800);
    EXPECT_EQ(fc.MaxDownSize, 2048);
    EXPECT_EQ(fc.AllowDownExt, "swf|flv");
    EXPECT_EQ(fc.FilePrefix, "fx");
  });
}

// Step 1's form, posted with action step2, creates the item. Its list URL names a missing page, so
// this test does not depend on the remote site. The new item is taken as the one with the highest
// ItemID.
TEST_P(FlashAdminTest, TheWizardStoresEveryStepAndItsRuleStrings) {
  const std::string step2 = site.show("", newItemForm(remote.url("/missing.html")));
  EXPECT_THAT(step2, HasSubstr("采集项目第二步"));
  EXPECT_THAT(step2, HasSubstr("分类列表处截取缩略图："));
  EXPECT_THAT(step2, HasSubstr("<tr id=\"ListCode5\" style=\"display:none\">"));
  const int32_t id = toLong(site.collection->Execute("SELECT MAX(ItemID) FROM QX_FlashItem")->Field(0));
  EXPECT_EQ(toTextOrEmpty(site.itemValue(id, "SaveFilePath")), "UploadFile/swf/");
  EXPECT_EQ(toLong(site.itemValue(id, "showmode")), 3);
  EXPECT_EQ(toLong(site.itemValue(id, "AutoRename")), 1);
  EXPECT_EQ(toLong(site.itemValue(id, "downpage")), 0);
  EXPECT_EQ(toTextOrEmpty(site.itemValue(id, "RemoveCode")), "1|0|0|0|0|0|0|0|0|0|1|0|0|0|0|0|0|0|0|0");
  // Right after step 1 the list rule has 18 fields and the info rule 44; steps 2 and 3 change both
  // counts.
  EXPECT_EQ(fieldsOf(site.itemValue(id, "FindListCode")), 18u);
  EXPECT_EQ(fieldsOf(site.itemValue(id, "FindInfoCode")), 44u);

  // Step 2 posts list fields m0 to m9 with field 4 set to "1". The stored list rule then has 21
  // fields and keeps the posted order, as the m3, 1, m5, m6 run shows.
  Fields list = {{"action", "step3"}, {"ChannelID", "5"}, {"ItemID", std::to_string(id)}, {"change", "yes"}};
  for (int i = 0; i < 10; ++i) list.emplace_back("FindListCode" + std::to_string(i), i == 4 ? "1" : "m" + std::to_string(i));
  const std::string step3 = site.show("", list);
  EXPECT_THAT(step3, HasSubstr("采集项目第三步"));
  EXPECT_EQ(fieldsOf(site.itemValue(id, "FindListCode")), 21u);
  EXPECT_THAT(toTextOrEmpty(site.itemValue(id, "FindListCode")), HasSubstr("m3$$$1$$$m5$$$m6"));

  // The last step posts downpage 1, a demo address wrapped in blanks and quotes, and 33 info
  // fields f0 to f32.
  Fields info = {{"action", "step4"}, {"ChannelID", "5"}, {"ItemID", std::to_string(id)}, {"change", "yes"},
                 {"downpage", "1"}, {"NamedDemourl", " http://x/'demo' "}};
  for (int i = 0; i < 33; ++i) info.emplace_back("FindInfoCode" + std::to_string(i), "f" + std::to_string(i));
  const std::string done = site.show("", info);
  EXPECT_THAT(done, HasSubstr("<li>恭喜您！采集项目设置全部完成。</li>"));
  // The finished info rule has 43 fields, one fewer than the 44 written at step 1.
  EXPECT_EQ(fieldsOf(site.itemValue(id, "FindInfoCode")), 43u);
  EXPECT_EQ(toLong(site.itemValue(id, "downpage")), 1);
  // The demo address is stored trimmed and with its single quotes removed.
  EXPECT_EQ(toTextOrEmpty(site.itemValue(id, "NamedDemourl")), "http://x/demo");
}

// Info field 20 holds a base path with blanks and both kinds of quote. The page shows it trimmed
// and without quotes, so it fits inside the value attribute.
TEST_P(FlashAdminTest, StepThreeShowsTheBasePathAsOneLineWithoutQuotes) {
  FlashSpec s;
  s.findInfoCode = flashInfo({{0, "<h1>"}, {1, "</h1>"}, {20, " http://dl.example.com/\"files'/ "}});
  s.downpage = 1;
  const int32_t id = site.addFlashItem(s);
  const std::string page = site.show("action=step3&ChannelID=5&ItemID=" + std::to_string(id));
  EXPECT_THAT(page, HasSubstr("指定下载相对路径："));
  EXPECT_THAT(page, HasSubstr("name=\"FindInfoCode20\" id=\"FindInfoCode20\" size=\"45\" value=\"http://dl.example.com/files/\""));
  EXPECT_THAT(page, HasSubstr("<tr id=\"InfoCode25\">"));  // the download-page rows open with downpage 1
  EXPECT_THAT(page, HasSubstr("{@FlashTitle}"));
  // Only the title pair is stored besides the path: the optional groups stay closed.
  EXPECT_THAT(page, HasSubstr("name=\"seldown\" value=\"0\" checked"));
  EXPECT_THAT(page, HasSubstr("<tr id=\"InfoCode21\" style=\"display:none\">"));
}

// A group opens when one of its fields holds a value. Field 14 opens selfont14 and row 14, and
// field 21 opens seldown and row 24. selfont12 and selsize, given nothing, stay at 0 with their
// rows hidden.
TEST_P(FlashAdminTest, StepThreeOpensTheGroupsThatHoldValues) {
  FlashSpec s;
  s.findInfoCode = flashInfo({{0, "<h1>"}, {1, "</h1>"}, {14, "0"}, {15, "佚名"}, {21, "<ul class=\"down\">"}});
  const int32_t id = site.addFlashItem(s);
  const std::string page = site.show("action=step3&ChannelID=5&ItemID=" + std::to_string(id));
  const struct {
    const char* radio;
    int row;
    bool open;
  } groups[] = {{"selfont14", 14, true}, {"seldown", 24, true}, {"selfont12", 12, false}, {"selsize", 11, false}};
  for (const auto& g : groups) {
    SCOPED_TRACE(g.radio);
    EXPECT_THAT(page, HasSubstr(std::string("name=\"") + g.radio + "\" value=\"" + (g.open ? "1" : "0") + "\" checked"));
    EXPECT_THAT(page, HasSubstr("<tr id=\"InfoCode" + std::to_string(g.row) + "\"" + (g.open ? ">" : " style=\"display:none\">")));
  }
}

// The copy must get a new ItemID with the same showmode, SaveFilePath, downpage and NamedDemourl.
// ItemID 9999 names no item and is answered with the wrong-parameters message.
TEST_P(FlashAdminTest, CloneCopiesTheMediaColumns) {
  FlashSpec s;
  s.name = "原项目";
  s.showmode = 4;
  s.saveFilePath = "UploadFile/a/";
  s.downpage = 1;
  s.namedDemoUrl = "http://x/demo.html";
  const int32_t id = site.addFlashItem(s);
  EXPECT_THAT(site.show("action=copy&ChannelID=5&ItemID=" + std::to_string(id)), HasSubstr("恭喜您！采集项目克隆成功。"));
  const int32_t copy = toLong(site.collection->Execute("SELECT MAX(ItemID) FROM QX_FlashItem")->Field(0));
  ASSERT_NE(copy, id);
  EXPECT_EQ(toLong(site.itemValue(copy, "showmode")), 4);
  EXPECT_EQ(toTextOrEmpty(site.itemValue(copy, "SaveFilePath")), "UploadFile/a/");
  EXPECT_EQ(toLong(site.itemValue(copy, "downpage")), 1);
  EXPECT_EQ(toTextOrEmpty(site.itemValue(copy, "NamedDemourl")), "http://x/demo.html");
  EXPECT_THAT(site.show("action=copy&ChannelID=5&ItemID=9999"), HasSubstr("请选择正确的系统参数！"));
}

// The list rule's field 4 is "1", so the list's <img> sources are taken as thumbnails. The detail
// page is UTF-8 and carries a script in its intro.
TEST_P(FlashAdminTest, TheDemoShowsOneMediaPageWithItsLinksAndThumbnail) {
  remote.page("/list.html", "text/html",
              mediaListPage({{"/m/1.html", "/img/1.jpg"}, {"/m/2.html", "/img/2.jpg"}}));
  remote.page("/m/1.html", "text/html; charset=utf-8",
              mediaPage("小猫钓鱼", "<p>一只小猫<script>alert(1)</script></p>", "/files/cat.swf",
                        "<span class=\"from\">见 http://flash.example.com/cat</span>"));
  FlashSpec s;
  s.encoding = "UTF-8";
  s.remoteListUrl = remote.url("/list.html");
  s.findListCode = "<ul id=\"list\">$$$</ul>$$$<a href=\"$$$\">$$$1$$$<img src=\"$$$\" />$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0";
  s.findInfoCode = flashInfo({{0, "<h1>"}, {1, "</h1>"}, {2, "<div id=\"intro\">"}, {3, "</div>"},
                              {12, "<span class=\"from\">"}, {13, "</span>"}, {21, "<ul class=\"down\">"},
                              {22, "</ul>"}, {23, "<a href=\""}, {24, "\""}});
  const int32_t id = site.addFlashItem(s);
  const std::string page = site.show("action=demo&ChannelID=5&ItemID=" + std::to_string(id));
  EXPECT_THAT(page, HasSubstr("<b>标题名称：</b><span class='style1'>小猫钓鱼</span>"));
  // The source text is linked, with the address in a quoted href.
  EXPECT_THAT(page, HasSubstr("<b>作品来源：</b>见 <a target=\"_blank\" href=\"http://flash.example.com/cat\">"));
  EXPECT_THAT(page, HasSubstr("<li><a href='" + remote.url("/files/cat.swf") + "' target='_blank'>"));
  EXPECT_THAT(page, HasSubstr("<img src=\"" + remote.url("/img/1.jpg") + "\" width=\"90\" height=\"80\""));
  // The intro's script never reaches the demo page.
  EXPECT_THAT(page, Not(HasSubstr("alert(1)")));
  // The demo only shows a page: no row reaches QX_FlashList.
  EXPECT_EQ(site.count("SELECT COUNT(*) FROM QX_FlashList"), 0);
}

// Step 3's test page says when the download link's type is one the settings do not allow, and
// where to allow it; an allowed type gets no such note.
TEST_P(FlashAdminTest, TheDemoWarnsOfADownloadTypeTheSettingsDoNotAllow) {
  // Only mp4 falls outside the allowed types swf|flv|mp3 that the expected warning names. The
  // warning also links to channel 5's settings page.
  struct Case {
    const char* name;
    std::string file;
    bool warned;
  } cases[] = {{"allowed", "/files/cat.swf", false}, {"not allowed", "/files/cat.mp4", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own detail page named after its file, so the two items do not share one
    // address.
    const std::string detail = "/typed" + c.file + ".html";
    remote.page(detail, "text/html; charset=utf-8", mediaPage("小猫钓鱼", "简介", c.file));
    FlashSpec s;
    s.namedDemoUrl = remote.url(detail);
    s.encoding = "UTF-8";
    s.findInfoCode = flashInfo({{0, "<h1>"}, {1, "</h1>"}, {21, "<ul class=\"down\">"}, {22, "</ul>"}, {23, "<a href=\""}, {24, "\""}});
    const std::string page = site.show("action=demo&ChannelID=5&ItemID=" + std::to_string(site.addFlashItem(s)));
    const std::string warning =
        "下载连接的文件类型“mp4”不在允许下载的文件类型（swf|flv|mp3）之中，下载到本地时本条将下载失败。"
        "请在<a href='?action=config&ChannelID=5'>“动画采集基本设置”</a>中加入此类型。";
    if (c.warned)
      EXPECT_THAT(page, HasSubstr(warning));
    else
      EXPECT_THAT(page, Not(HasSubstr("不在允许下载的文件类型")));
    // The warning does not stop the demo: the title is shown in both cases.
    EXPECT_THAT(page, HasSubstr("<b>标题名称：</b><span class='style1'>小猫钓鱼</span>"));
  }
}

// The demo shows the first entry's own list picture, resolved against the list page.
TEST_P(FlashAdminTest, TheDemoThumbnailIsTheFirstEntrysOwnFromTheListPage) {
  // The list lives under /lists/, so the relative pics/1.jpg must resolve to /lists/pics/1.jpg.
  // When the first entry has no picture the demo shows none, even though the second entry has one.
  remote.page("/m/1.html", "text/html; charset=utf-8", mediaPage("小猫钓鱼", "简介", "/files/cat.swf"));
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> entries;
    std::string picture;  // the expected src, "" for no picture
  } cases[] = {
      {"relative to the list page", {{"/m/1.html", "pics/1.jpg"}, {"/m/2.html", "pics/2.jpg"}}, remote.url("/lists/pics/1.jpg")},
      {"the first entry has none", {{"/m/1.html", ""}, {"/m/2.html", "pics/2.jpg"}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    remote.page("/lists/list.html", "text/html", mediaListPage(c.entries));
    FlashSpec s;
    s.encoding = "UTF-8";
    s.remoteListUrl = remote.url("/lists/list.html");
    s.findListCode = "<ul id=\"list\">$$$</ul>$$$<a href=\"$$$\">$$$1$$$<img src=\"$$$\" />$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0";
    s.findInfoCode = flashInfo({{0, "<h1>"}, {1, "</h1>"}, {21, "<ul class=\"down\">"}, {22, "</ul>"}, {23, "<a href=\""}, {24, "\""}});
    const int32_t id = site.addFlashItem(s);
    const std::string page = site.show("action=demo&ChannelID=5&ItemID=" + std::to_string(id));
    EXPECT_THAT(page, HasSubstr("<b>标题名称：</b><span class='style1'>小猫钓鱼</span>"));
    if (c.picture.empty())
      EXPECT_THAT(page, Not(HasSubstr("width=\"90\" height=\"80\"")));
    else
      EXPECT_THAT(page, HasSubstr("<img src=\"" + c.picture + "\" width=\"90\" height=\"80\""));
  }
}

// With only the title pair in the info rule, the demo stops with the request for the download-list
// code.
TEST_P(FlashAdminTest, TheDemoNamesAMissingDownloadListPair) {
  remote.page("/m/1.html", "text/html; charset=utf-8", mediaPage("小猫钓鱼", "简介", "/files/cat.swf"));
  FlashSpec s;
  s.namedDemoUrl = remote.url("/m/1.html");
  s.encoding = "UTF-8";
  s.findInfoCode = flashInfo({{0, "<h1>"}, {1, "</h1>"}});
  const int32_t id = site.addFlashItem(s);
  EXPECT_THAT(site.show("action=demo&ChannelID=5&ItemID=" + std::to_string(id)), HasSubstr("请输入获取下载地址列表代码！"));
}

// Each test runs once for each value of bothEngines(), with engineName naming the instance.
INSTANTIATE_TEST_SUITE_P(Engines, FlashAdminTest, bothEngines(), engineName);

}  // namespace
}  // namespace tv::test
