// SoftCollection's settings page and its save, on the shared settings skeleton. The archive
// table is there only while the host's ZipSwitch is on.
#include "archive/rar_archiver.h"
#include "collect/common/admin_settings.h"
#include "collect/common/wizard_form.h"
#include "collect/soft/soft_collection.h"
#include "host/messages.h"
#include "platform/db/db.h"
#include "platform/text/strings.h"
#include "toolkit/sitepath.h"

namespace tv::soft {

using namespace collect::wizard;

namespace {

std::string number(int64_t n) { return std::to_string(n); }

// A two-choice radio group: any stored value above 0 selects the second choice.
std::string twoChoices(std::string_view name, const char* first, const char* second, int32_t stored) {
  // A stored 5 checks "1"; a stored 0 or -1 checks "0".
  return radios(name, {{"0", first, ""}, {"1", second, ""}}, stored > 0 ? "1" : "0");
}

constexpr const char* kPathNote = "* 可以使用相对路径或者绝对路径";
constexpr const char* kExtNote = "* 每个文件类型请用“|”分开";

// True when the RAR archiver the settings name can be run here, found as the re-packer
// will look for it.
bool rarArchiverFound(const std::string& winRarPath) {
  // Separators are normalised, and a path not starting with "/" is resolved against the site
  // before rarProgram builds the program's path from it. An empty path is passed on unresolved.
  std::string path = toolkit::normaliseSeparators(text::Trim(winRarPath));
  if (!path.empty() && path[0] != '/') path = toolkit::resolveSitePath(path);
  return archive::rarProgramAvailable(archive::rarProgram(path));
}

}  // namespace

// Rows are collected in display order and handed to writeSettingsForm with the title. Each value
// comes from this object's loaded settings, and every free text goes through htmlEncode before it
// is placed in a box.
void SoftCollection::ShowConfigForm() {
  const std::string& M = ModuleName;
  std::vector<std::string> rows;
  rows.push_back(row("下载功能开关：", radios("UseDownload", {{"0", "关闭", ""}, {"1", "打开", ""}, {"9", "下载测试", ""}},
                                                number(UseDownload)) +
                                         note("(供测试程序用，不写数据库)", "red")));
  // Any stored value above 1 checks "2": a stored 3 shows as 添加, and submitting the form unchanged
  // then stores 2.
  rows.push_back(row("重复" + M + "处理：", radios("RepeatDeal", {{"0", "跳过", ""}, {"1", "更新", ""}, {"2", "添加", ""}},
                                                 RepeatDeal > 1 ? "2" : number(RepeatDeal))));
  rows.push_back(row("是否显示下载进度：",
                     radios("isProgress",
                            {{"0", "不显示", ""}, {"1", "显示速度", ""}, {"2", "显示进度条", ""}, {"3", "显示速度+进度条", ""}},
                            number(isProgress))));
  rows.push_back(row("是否显示真实地址：", twoChoices("TrueAddress", "不显示", "显示", TrueAddress)));
  rows.push_back(row("采集过程间隔时间：", textBox("setInterval", number(setInterval), 12, "maxlength=\"10\"") + " 毫秒"));
  rows.push_back(row("允许下载的文件大小：", textBox("MaxDownSize", number(MaxDownSize), 12, "maxlength=\"10\"") + " KB" +
                                              note("* 不限制请输入“0”")));
  rows.push_back(row("允许下载的文件类型：",
                     textBox("AllowDownExt", htmlEncode(AllowDownExt), 50, "maxlength=\"255\"") + note(kExtNote)));
  rows.push_back(row("文件名前缀：", textBox("FilePrefix", htmlEncode(FilePrefix), 30) + note("* 不加前缀请输入“0” ")));
  rows.push_back(row("文件名后缀：", textBox("FileSuffix", htmlEncode(FileSuffix), 30) + note("* 不加后缀请输入“0” ")));

  // The archive rows exist only while ZipSwitch is on. SaveConfig checks and saves the same fields
  // under the same switch, so a row added here needs its key added there too.
  if (ZipSwitch) {
    rows.push_back(titleRow("压缩包处理设置"));
    rows.push_back(row("是否处理压缩文档：", twoChoices("isZipFile", "否", "是", isZipFile)));
    std::string modes = twoChoices("ZipMode", "WinRar", "WinZip", ZipMode);
    // RAR packing needs an outside program that no Debian package provides: say so where
    // the choice is made, rather than letting every run fail its re-packing.
    if (ZipMode == 0 && !rarArchiverFound(WinRarPath))
      modes += "<div class=\"tv-notice\" id=\"rarMissing\" style=\"color:#C00;font-weight:bold;margin-top:4px\">"
               "没有找到RAR压缩程序（" + htmlEncode(archive::rarProgram(text::Trim(WinRarPath))) +
               "），RAR格式的压缩包无法生成；请安装rar程序并填写其所在目录，或选择WinZip格式。</div>";
    // The warning is added only in WinRar mode (ZipMode 0). It names the program built from the
    // trimmed path as typed, not the resolved one, and SaveConfig does not check it, so saving
    // still goes through.
    rows.push_back(row("压缩文档格式：", modes));
    rows.push_back(row("处理压缩文件的间隔时间：",
                       textBox("ZipTimeout", number(ZipTimeout), 12, "maxlength=\"10\"") + " 毫秒"));
    rows.push_back(row("处理压缩文件的大小限制：", textBox("MaxZipsize", number(MaxZipsize), 12, "maxlength=\"10\"") +
                                                    " KB" + note("* 不限制请输入“0”")));
    rows.push_back(row("允许处理的文件类型：",
                       textBox("AllowFileExt", htmlEncode(AllowFileExt), 50, "maxlength=\"255\"") + note(kExtNote)));
    rows.push_back(row("WinRar安装路径：", textBox("WinRarPath", htmlEncode(WinRarPath), 50) + note(kPathNote)));
    rows.push_back(row("下载文件的临时目录：", textBox("DownFilePath", htmlEncode(DownFilePath), 50) + note(kPathNote)));
    rows.push_back(row("说明文件路径：", textBox("ReadmePath", htmlEncode(ReadmePath), 50) + note(kPathNote)));
    std::string names;
    // ReadmeFile is stored bar-separated and shown one name a line: "a.txt|b.txt" becomes "a.txt",
    // CR LF, "b.txt". SaveConfig turns the lines back into bars.
    for (const auto& name : text::Split(ReadmeFile, "|")) names += (names.empty() ? "" : "\r\n") + htmlEncode(name);
    rows.push_back(row("说明文件名称：", textArea("ReadmeFile", names, 5, 50) +
                                           note("* 文件将被添加到压缩包内，多个文件请用回车（Enter ←）分开")));
    rows.push_back(row("RAR压缩包注释文件：", textBox("RarNoteFile", htmlEncode(RarNoteFile), 50) + note(kPathNote)));
  }
  collect::writeSettingsForm(*this, M + "采集基本设置　　（版本：" + "1.1.1282" + "）", rows);
}

void SoftCollection::SaveConfig() {
  // A field counts as empty after trimming, so one holding only spaces fails too.
  auto empty = [&](std::string_view key) { return text::Trim(formValue(key)).empty(); };
  std::string failure;
  // Checks run in this order and only the first failure is reported. The method returns before
  // anything is saved.
  if (empty("AllowDownExt")) {
    failure = "请输入允许下载的文件类型!";
  } else if (ZipSwitch) {
    if (empty("AllowFileExt")) failure = "允许处理的文件类型没有输入!";
    else if (empty("WinRarPath")) failure = "WinRar的安装路径没有填写!";
    else if (empty("DownFilePath")) failure = "下载文件的临时目录没有输入!";
    else if (empty("ReadmePath")) failure = "说明文件路径没有输入!";
    else if (empty("RarNoteFile")) failure = "请输入rar注释文件!";
  }
  if (!failure.empty()) {
    host::AlertBack(failure);
    return;
  }
  // These are the keys saveSettings writes, as numbers or as texts. The archive keys join only
  // with ZipSwitch on, matching the rows the form shows.
  std::vector<std::string> numeric{"UseDownload", "RepeatDeal", "isProgress", "TrueAddress", "setInterval", "MaxDownSize"};
  std::vector<std::string> texts{"AllowDownExt", "FilePrefix", "FileSuffix"};
  if (ZipSwitch) {
    numeric.insert(numeric.end(), {"isZipFile", "ZipMode", "ZipTimeout", "MaxZipsize"});
    texts.insert(texts.end(), {"AllowFileExt", "WinRarPath", "DownFilePath", "ReadmePath", "RarNoteFile"});
  }
  // The readme names come one a line; each line break (CR LF, or a lone LF or CR) becomes "|".
  const std::string readme = text::Trim(
      text::Replace(text::Replace(text::Replace(formValue("ReadmeFile"), "\r\n", "|"), "\n", "|"), "\r", "|"));
  const bool zip = ZipSwitch;
  // ReadmeFile is not in the text list because it needs the line-break conversion, so the callback
  // writes the converted value. It does so only with the switch on, so a stored list survives a
  // save made while the switch is off.
  collect::saveSettings(*this, kind(), numeric, texts, [&](db::Recordset& rs) {
    if (zip) rs.SetField("ReadmeFile", Variant(readme));
  });
}

}  // namespace tv::soft
