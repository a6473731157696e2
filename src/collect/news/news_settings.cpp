// NewsCollection's settings page and its save, on the shared settings skeleton.
#include "collect/common/admin_settings.h"
#include "collect/common/wizard_form.h"
#include "collect/news/news_collection.h"
#include "host/messages.h"
#include "platform/text/strings.h"

namespace tv::news {

using namespace collect::wizard;

void NewsCollection::ShowConfigForm() {
  const std::string n = std::to_string(stopGather);
  std::vector<std::string> rows;
  // The note marks "9" as a test run that writes nothing to the database; "1" turns gathering off
  // and "0" turns it on.
  rows.push_back(row("采集功能开关：", radios("stopGather", {{"1", "关闭", ""}, {"0", "打开", ""}, {"9", "采集测试", ""}}, n) +
                                          note("(供测试程序用，不写数据库)", "red")));
  // Any stored RepeatDeal above 1 selects the third button, so 2, 3 or 7 all show as "2" and a
  // value outside the three choices is saved back as 2.
  rows.push_back(row("重复" + ModuleName + "处理：",
                     radios("RepeatDeal", {{"0", "跳过", ""}, {"1", "更新", ""}, {"2", "添加", ""}},
                            RepeatDeal > 1 ? "2" : std::to_string(RepeatDeal))));
  rows.push_back(row("允许下载的图片大小：", textBox("MaxPicSize", std::to_string(MaxPicSize), 12, "maxlength=\"10\"") +
                                              " KB" + note("* 不限制请输入“0”")));
  rows.push_back(row("允许下载的文件类型：", textBox("AllowPicExt", htmlEncode(AllowPicExt), 50, "maxlength=\"255\"") +
                                              note("* 每个文件类型请用“|”分开")));
  rows.push_back(row("采集过程间隔时间：",
                     textBox("setInterval", std::to_string(setInterval), 12, "maxlength=\"10\"") + " 毫秒"));
  collect::writeSettingsForm(*this, ModuleName + "采集基本设置", rows);
}

void NewsCollection::SaveConfig() {
  // Only AllowPicExt is checked. When it is blank after trimming, the alert goes back and none of
  // the five fields is saved.
  if (text::Trim(requestValue("AllowPicExt")).empty()) {
    host::AlertBack("请输入允许下载的文件类型!");
    return;
  }
  // stopGather, RepeatDeal, setInterval and MaxPicSize go in the first list, and AllowPicExt goes
  // alone in the second.
  collect::saveSettings(*this, kind(), {"stopGather", "RepeatDeal", "setInterval", "MaxPicSize"},
                        {"AllowPicExt"});
}

}  // namespace tv::news
