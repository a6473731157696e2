// SoftCollection::ShowDemo: cuts one software page of an item, with its address list, and
// shows it, so the administrator can check the markers; stores, downloads and counts nothing.
#include "collect/common/cached_row.h"
#include "collect/common/demo_item.h"
#include "collect/common/rule_string.h"
#include "collect/common/wizard_form.h"
#include "collect/common/wizard_steps.h"
#include "collect/soft/soft_collection.h"
#include "collect/soft/soft_page.h"
#include "host/messages.h"
#include "platform/automation/convert.h"
#include "platform/db/db.h"
#include "platform/text/strings.h"
#include "toolkit/sanitize.h"
#include "toolkit/vbprocess.h"

namespace tv::soft {

using toolkit::EscapeMarkup;

namespace {

// A link to a remote address; an address that is not a web or FTP one is shown as text only,
// so nothing from the remote page becomes a script link in the admin page.
std::string remoteLink(const std::string& url) {
  const std::string enc = EscapeMarkup(url);
  const std::string lower = text::LCase(url);
  const bool web = lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0 || lower.rfind("ftp://", 0) == 0;
  return web ? "<a href=\"" + enc + "\" target=\"_blank\">" + enc + "</a>" : enc;
}

}  // namespace

void SoftCollection::ShowDemo() {
  auto& tk = toolkit();
  collect::DemoItem item;
  if (!collect::readDemoItem(*this, "DownPage", item)) return;
  downpage = static_cast<int16_t>(item.paging);

  write(collect::wizard::tableOpen() + collect::wizard::titleRow("采集项目第三步"));
  if (ItemID > 0) ShowStepMenu(ItemID);

  Software s;
  if (std::string failure = collect::demoPageUrl(*this, item, s.url); !failure.empty()) {
    collect::wizard::alertToStep(*this, failure, "step3");
    return;
  }

  SoftPage page(*this, PageMode::Demo);
  std::string failure;
  if (!page.fetch(s)) failure = "获取远程信息出错！请确定你的远程连接代码输入无误。";
  if (failure.empty()) failure = page.cutFields(s);
  if (failure.empty()) failure = page.cutAddresses(s);
  if (!failure.empty()) {
    collect::wizard::alertToStep(*this, failure, "step3");
    return;
  }
  page.finish(s);
  // Whatever the item's filters kept, no script from the remote page runs in the admin page.
  const std::string intro = toolkit::SanitizeHtml(tk.FormatContentUrl(s.intro, s.url));

  std::string h = "<tr><td class=\"TableRow1\" colspan=\"2\">";
  // The name is stored entity-escaped (FormatStr); the other fields are shown as text.
  h += "<b>软件名称：</b><span class=\"style1\">" + s.name + " " + EscapeMarkup(s.version) + "</span><br />";
  h += "<b>更新时间：</b>" + EscapeMarkup(toTextOrEmpty(s.updateTime)) + "<br />";
  h += "<b>软件大小：</b>" + std::to_string(SoftSize) + " KB<br />";
  h += "<b>软件语言：</b>" + EscapeMarkup(s.language) + "<br />";
  h += "<b>软件类别：</b>" + EscapeMarkup(s.type);
  if (AutoClass > 0) h += " / " + EscapeMarkup(s.parent) + " / " + EscapeMarkup(s.child);
  h += "<br />";
  h += "<b>授权方式：</b>" + EscapeMarkup(s.licence) + "<br />";
  h += "<b>运行环境：</b>" + EscapeMarkup(s.runSystem) + "<br />";
  h += "<b>联系方式：</b>" + EscapeMarkup(s.contact) + "<br />";
  h += "<b>程序主页：</b>" + remoteLink(s.homepage) + "<br />";
  h += "<b>目标地址：</b>" + remoteLink(s.url) + "<br />";
  h += "<hr color=\"red\" width=\"65%\" size=\"1\" /><b>下载连接：</b><br />";
  int n = 0;
  for (const auto& link : s.links) {
    if (link.empty()) continue;
    h += std::to_string(++n) + "、" + remoteLink(tk.FormatRemoteUrl(s.url, link)) + "<br />";
  }
  h += "<hr color=\"red\" width=\"65%\" size=\"1\" />";
  h += "<b class=\"style3\">软件简介：</b>";
  h += "<hr color=\"red\" width=\"65%\" size=\"1\" />";
  h += "<div class=\"style2\">" + intro + "</div>";
  h += "</td></tr>";
  write(h + collect::wizard::closingButtons(ChannelID, ItemID) + collect::wizard::tableClose());
  flush();
}

}  // namespace tv::soft
