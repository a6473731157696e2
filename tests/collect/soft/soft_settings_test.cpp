// The software settings page: the archive table only while ZipSwitch is on, the choices
// pre-selected, the save's checks in order, the readme names one a line, and the notice when
// RAR packing is chosen without a RAR program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "collect/news/admin_site.h"
#include "collect/soft/soft_site.h"

namespace tv::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Passes every save check with the switch on. The padded AllowDownExt and FilePrefix and the
// CRLF-separated ReadmeFile exercise the save's trimming and joining.
const SoftFields kValidForm = {{"ChannelID", "2"},       {"UseDownload", "1"},      {"RepeatDeal", "1"},
                               {"isProgress", "2"},      {"TrueAddress", "1"},      {"setInterval", "800"},
                               {"MaxDownSize", "99"},    {"AllowDownExt", " zip|rar "}, {"FilePrefix", " pre "},
                               {"FileSuffix", "0"},      {"isZipFile", "1"},        {"ZipMode", "1"},
                               {"ZipTimeout", "50"},     {"MaxZipsize", "300"},     {"AllowFileExt", "zip"},
                               {"WinRarPath", "/usr/bin/"}, {"DownFilePath", "/soft/DownFile/"},
                               {"ReadmePath", "/soft/readme/"}, {"ReadmeFile", "说明.txt\r\n网站.url\r\n更多.htm"},
                               {"RarNoteFile", "/soft/readme/note.txt"}};

// Copies the valid form without one key, keeping the order of the rest, so exactly one check
// fails.
SoftFields without(const std::string& key) {
  SoftFields out;
  for (const auto& f : kValidForm)
    if (f.first != key) out.push_back(f);
  return out;
}

// Runs on each engine; SoftSiteTest skips a test when the site reports a skip reason.
class SoftSettingsTest : public SoftSiteTest {};

TEST_P(SoftSettingsTest, SwitchOffShowsNoArchiveTable) {
  // ZipMode 0 selects RAR packing, yet with the switch off no missing-RAR notice appears, because
  // the archive table is not written at all.
  site.setSoftConfig({{"isProgress", Variant(int32_t{3})}, {"ZipMode", Variant(int32_t{0})}});
  // The third argument turns ZipSwitch off for this request.
  const std::string out = site.show("action=config&ChannelID=2", {}, false);
  EXPECT_THAT(out, HasSubstr("<th colspan=\"2\">软件采集基本设置　　（版本：1.1.1282）</th>"));
  EXPECT_THAT(out, HasSubstr("action=\"?action=save\"><input type=\"hidden\" name=\"ChannelID\" value=\"2\">"));
  EXPECT_THAT(out, HasSubstr("name=\"isProgress\" value=\"3\" checked> 显示速度+进度条"));
  EXPECT_EQ(occurrences(out, " checked"), 4u);  // one per radio group
  EXPECT_THAT(out, HasSubstr("<font color=\"red\">(供测试程序用，不写数据库)</font>"));
  EXPECT_THAT(out, HasSubstr("重复软件处理："));
  EXPECT_THAT(out, Not(HasSubstr("压缩包处理设置")));
  EXPECT_THAT(out, Not(HasSubstr("WinRarPath")));
  EXPECT_THAT(out, Not(HasSubstr("rarMissing")));
}

TEST_P(SoftSettingsTest, SwitchOnShowsTheArchiveTableWithReadmeLines) {
  // ReadmeFile is stored "|"-separated. The form shows one name per CRLF line, HTML-escaped, so
  // <b>.txt appears as &lt;b&gt;.txt.
  site.setSoftConfig({{"isZipFile", Variant(int32_t{1})}, {"ZipMode", Variant(int32_t{1})},
                      {"ReadmeFile", Variant("a.txt|<b>.txt|c.htm")}});
  const std::string out = site.show("action=config&ChannelID=2");
  EXPECT_THAT(out, HasSubstr("<th colspan=\"2\">压缩包处理设置</th>"));
  EXPECT_THAT(out, HasSubstr("name=\"isZipFile\" value=\"1\" checked> 是"));
  EXPECT_THAT(out, HasSubstr("name=\"ZipMode\" value=\"1\" checked> WinZip"));
  EXPECT_THAT(out, HasSubstr(">a.txt\r\n&lt;b&gt;.txt\r\nc.htm</textarea>"));
  EXPECT_THAT(out, HasSubstr("* 文件将被添加到压缩包内，多个文件请用回车（Enter ←）分开"));
  EXPECT_THAT(out, HasSubstr("RAR压缩包注释文件："));
  EXPECT_THAT(out, Not(HasSubstr("rarMissing")));  // zip packing needs no outside program
}

TEST_P(SoftSettingsTest, RarWithoutTheProgramSaysSo) {
  // An existing but empty folder, so WinRarPath points at a place with no RAR program.
  std::filesystem::create_directories(site.folder / "norar");
  site.setSoftConfig({{"ZipMode", Variant(int32_t{0})}, {"WinRarPath", Variant((site.folder / "norar") + "/")}});
  const std::string out = site.show("action=config&ChannelID=2");
  EXPECT_THAT(out, HasSubstr("id=\"rarMissing\""));
  EXPECT_THAT(out, HasSubstr("没有找到RAR压缩程序"));
}

TEST_P(SoftSettingsTest, SaveWritesEveryFieldAndReadmeRoundTrips) {
  // kValidForm saved with the switch on. Padding is trimmed, ReadmeFile's CRLF lines are joined
  // with "|", and numeric fields read back as numbers.
  const std::string out = site.show("action=save", kValidForm);
  EXPECT_THAT(out, HasSubstr("alert(\"保存采集基本设置成功!\")"));
  EXPECT_EQ(toText(site.configColumn("ReadmeFile")), "说明.txt|网站.url|更多.htm");
  EXPECT_EQ(toText(site.configColumn("AllowDownExt")), "zip|rar");
  EXPECT_EQ(toText(site.configColumn("FilePrefix")), "pre");
  EXPECT_EQ(toLong(site.configColumn("isProgress")), 2);
  EXPECT_EQ(toLong(site.configColumn("ZipTimeout")), 50);
  EXPECT_EQ(toText(site.configColumn("WinRarPath")), "/usr/bin/");
  // Showing the page again turns the stored "|" list back into CRLF lines.
  const std::string shown = site.show("action=config&ChannelID=2");
  EXPECT_THAT(shown, HasSubstr(">说明.txt\r\n网站.url\r\n更多.htm</textarea>"));
}

TEST_P(SoftSettingsTest, SwitchOffNeitherChecksNorWritesTheArchiveFields) {
  // A stored WinRarPath and isZipFile 0 are set first, so any write from the form would show.
  site.setSoftConfig({{"WinRarPath", Variant("/keep/")}, {"isZipFile", Variant(int32_t{0})}});
  // Only AllowDownExt is given of the checked fields and WinRarPath is empty. The missing
  // DownFilePath, ReadmePath and RarNoteFile and the empty WinRarPath still do not stop the save
  // with the switch off.
  const std::string out =
      site.show("action=save", {{"AllowDownExt", "zip"}, {"UseDownload", "9"}, {"isZipFile", "1"}, {"WinRarPath", ""}}, false);
  EXPECT_THAT(out, HasSubstr("alert(\"保存采集基本设置成功!\")"));
  EXPECT_EQ(toLong(site.configColumn("UseDownload")), 9);
  // The form's isZipFile=1 is not written, and neither is the empty WinRarPath.
  EXPECT_EQ(toLong(site.configColumn("isZipFile")), 0);
  EXPECT_EQ(toText(site.configColumn("WinRarPath")), "/keep/");
}

INSTANTIATE_TEST_SUITE_P(Engines, SoftSettingsTest, bothEngines(), engineName);

struct CheckCase {
  const char* name;
  const char* missing;
  const char* message;
};
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

// Uses SoftSite's default SQLite engine only.
class SoftSaveCheckTest : public ::testing::TestWithParam<CheckCase> {
 protected:
  SoftSite site;
};

TEST_P(SoftSaveCheckTest, FirstFailingCheckAlertsAndNothingIsStored) {
  // A setInterval unlike kValidForm's 800, so a stored form would change it.
  site.setSoftConfig({{"setInterval", Variant(int32_t{1234})}});
  const std::string out = site.show("action=save", without(GetParam().missing));
  // Each failing check answers with an alert followed by history.back().
  EXPECT_THAT(out, HasSubstr("alert(\"" + std::string(GetParam().message) + "\");history.back();"));
  EXPECT_EQ(toLong(site.configColumn("setInterval")), 1234);
}

// Each case drops one field from an otherwise valid form and expects that field's alert.
INSTANTIATE_TEST_SUITE_P(Cases, SoftSaveCheckTest,
                         ::testing::Values(CheckCase{"download_types", "AllowDownExt", "请输入允许下载的文件类型!"},
                                           CheckCase{"archive_types", "AllowFileExt", "允许处理的文件类型没有输入!"},
                                           CheckCase{"rar_path", "WinRarPath", "WinRar的安装路径没有填写!"},
                                           CheckCase{"download_folder", "DownFilePath", "下载文件的临时目录没有输入!"},
                                           CheckCase{"readme_folder", "ReadmePath", "说明文件路径没有输入!"},
                                           CheckCase{"rar_note", "RarNoteFile", "请输入rar注释文件!"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tv::test
