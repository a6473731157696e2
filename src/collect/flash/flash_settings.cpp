// FlashCollection's settings page and its save, on the shared settings skeleton.
#include "collect/common/admin_settings.h"
#include "collect/common/wizard_form.h"
#include "collect/flash/flash_collection.h"
#include "host/messages.h"
#include "platform/text/strings.h"

namespace tv::flash {

using namespace collect::wizard;

// Each row pairs a label with its control, and every radio group comes preselected with the
// current value. RepeatDeal shows any positive value as "更新". The page title ModuleName + "采集基本设置"
// is the same text downloadFlashFile passes as its settingsPage.
void FlashCollection::ShowConfigForm() {
  const std::string n = std::to_string(UseDownload);
  std::vector<std::string> rows;
  rows.push_back(row("下载功能开关：", radios("UseDownload", {{"0", "关闭", ""}, {"1", "打开", ""}, {"9", "下载测试", ""}},
                                            std::to_string(UseDownload)) +
                                         note("(供测试程序用，不写数据库)", "red")));
  rows.push_back(row("重复" + ModuleName + "处理：",
                     radios("RepeatDeal", {{"0", "跳过", ""}, {"1", "更新", ""}}, RepeatDeal > 0 ? "1" : "0")));
  rows.push_back(row("是否显示下载进度：",
                     radios("isProgress",
                            {{"0", "不显示", ""}, {"1", "显示速度", ""}, {"2", "显示进度条", ""}, {"3", "显示速度+进度条", ""}},
                            std::to_string(isProgress))));
  rows.push_back(row("采集过程间隔时间：",
                     textBox("setInterval", std::to_string(setInterval), 12, "maxlength=\"10\"") + " 毫秒"));
  rows.push_back(row("允许下载的文件大小：", textBox("MaxDownSize", std::to_string(MaxDownSize), 12, "maxlength=\"10\"") +
                                              " KB" + note("* 不限制请输入“0”")));
  rows.push_back(row("允许下载的文件类型：", textBox("AllowDownExt", htmlEncode(AllowDownExt), 50, "maxlength=\"255\"") +
                                              note("* 每个文件类型请用“|”分开")));
  rows.push_back(row("文件名前缀：", textBox("FilePrefix", htmlEncode(FilePrefix), 15) + note("* 不加前缀请输入“0” ")));
  rows.push_back(row("文件名后缀：", textBox("FileSuffix", htmlEncode(FileSuffix), 15) + note("* 不加后缀请输入“0” ")));
  collect::writeSettingsForm(*this, ModuleName + "采集基本设置", rows);
}

void FlashCollection::SaveConfig() {
  // An empty AllowDownExt stops the save with an alert, and nothing is written. The other fields
  // are not checked here.
  if (requestValue("AllowDownExt").empty()) {
    host::AlertBack("请输入允许下载的文件类型!");
    return;
  }
  // The first list holds the fields ReadFlashConfig reads as numbers, the second the fields it
  // reads as text.
  collect::saveSettings(*this, kind(), {"UseDownload", "RepeatDeal", "isProgress", "setInterval", "MaxDownSize"},
                        {"AllowDownExt", "FilePrefix", "FileSuffix"});
}

}  // namespace tv::flash
