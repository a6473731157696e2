// FlashCollection::ShowDemo: cuts one media page of an item and shows it, so the
// administrator can check the markers; downloads, stores and counts nothing.
#include "collect/common/cached_row.h"
#include "collect/common/demo_item.h"
#include "collect/common/rule_string.h"
#include "collect/common/run_protocol.h"
#include "collect/common/wizard_form.h"
#include "collect/common/wizard_steps.h"
#include "collect/flash/come_from.h"
#include "collect/flash/flash_capture.h"
#include "collect/flash/flash_collection.h"
#include "host/messages.h"
#include "platform/automation/convert.h"
#include "platform/db/db.h"
#include "platform/text/strings.h"
#include "toolkit/sanitize.h"
#include "toolkit/vbprocess.h"

namespace tv::flash {

using text::Len;
using text::Trim;
using toolkit::EscapeMarkup;

namespace {

// The type a download of link has for the transfer: the text after its last dot, lower case.
std::string downloadType(const std::string& link) {
  const size_t dot = link.rfind('.');
  return text::Trim(text::LCase(dot == std::string::npos ? link : link.substr(dot + 1)));
}

bool typeAllowed(const std::string& type, const std::string& allowed) {
  if (Trim(allowed).empty()) return true;
  for (const auto& t : text::Split(allowed, "|"))
    if (text::Trim(text::LCase(t)) == type) return true;
  return false;
}

}  // namespace

void FlashCollection::ShowDemo() {
  auto& tk = toolkit();
  collect::DemoItem item;
  if (!collect::readDemoItem(*this, "DownPage", item)) return;
  downpage = static_cast<int16_t>(item.paging);

  write(collect::wizard::tableOpen() + collect::wizard::titleRow("采集项目第三步"));
  if (ItemID > 0) ShowStepMenu(ItemID);

  FlashPage p;
  if (std::string failure = collect::demoPageUrl(*this, item, p.url); !failure.empty()) {
    collect::wizard::alertToStep(*this, failure, "step3");
    return;
  }
  if (Len(item.namedDemoUrl) <= 9) {
    const collect::RuleList list(tk.ReplaceTrim(item.findListCode, false));
    if (tk.ChkNumeric(Variant(list[4])) >= 1 && list.isSet(5)) {
      // The first link's own thumbnail, as a run pairs them; it stands on the list page, so
      // it is resolved against that page's address.
      const std::string region =
          tk.ReplaceTrim(tk.CutFixed(tk.ReplaceTrim(tk.GetRemoteData(item.remoteListUrl, Trim(Encoding)), false),
                                     list[0], list[1], false),
                         true);
      const auto entries = collect::listEntries(region, list, true);
      if (!entries.empty() && !Trim(entries.front().thumbnail).empty())
        p.listThumbnail = tk.FormatRemoteUrl(item.remoteListUrl, entries.front().thumbnail);
    }
  }

  FlashCapture capture(*this, CaptureMode::Demo);
  if (!capture.fetch(p)) {
    collect::wizard::alertToStep(*this, "获取远程信息出错！请确定你的远程连接代码输入无误。", "step3");
    return;
  }
  if (std::string failure = capture.cutFields(p); !failure.empty()) {
    collect::wizard::alertToStep(*this, failure, "step3");
    return;
  }
  capture.clean(p);
  // Whatever the item's filters kept, no script from the remote page runs in the admin page.
  const std::string intro = toolkit::SanitizeHtml(p.intro);

  // The fields come from the remote page: shown as text, never as markup.
  const std::string url = EscapeMarkup(p.url);
  std::string h = "<tr><td class=\"TableRow1\" colspan=\"2\">";
  h += "<b>标题名称：</b><span class='style1'>" + EscapeMarkup(p.title) + "</span><br><b>更新时间：</b>" +
       EscapeMarkup(toTextOrEmpty(p.date)) + "<br><b>文件大小：</b>" + std::to_string(p.sizeKB) +
       " <b>KB</b><br><b>作品来源：</b>" + toolkit::SanitizeHtml(readComeFrom(EscapeMarkup(p.source))) +
       "<br><b>原 作 者：</b>" + EscapeMarkup(p.author);
  if (AutoClass > 0) h += "<br><b>作品类别：</b>" + EscapeMarkup(p.parent) + " / " + EscapeMarkup(p.child);
  if (Len(p.describe) > 1) h += "<br><b>其它描述：</b>" + EscapeMarkup(p.describe);
  h += "<br><b>目标地址：</b><a href='" + url + "' target='_blank'>" + url + "</a>";
  h += "<hr style='height: 1;width: 65%;color: red;text-align:left;'><b><font color='blue'>下载连接：</font></b><br>";
  const std::string link = EscapeMarkup(p.link);
  h += "<li><a href='" + link + "' target='_blank'>" + link + "</a></li><br>";
  // A type the settings do not allow would fail every line of a run that downloads: said here,
  // where the item is being set up, with the page that allows it.
  if (const std::string type = downloadType(p.link); Len(p.link) > 0 && !typeAllowed(type, AllowDownExt)) {
    h += "<font color=red>注意：下载连接的文件类型“" + EscapeMarkup(type) + "”不在允许下载的文件类型（" +
         EscapeMarkup(text::LCase(Trim(AllowDownExt))) + "）之中，下载到本地时本条将下载失败。请在<a href='?action=config&ChannelID=" +
         std::to_string(ChannelID) + "'>“" + EscapeMarkup(ModuleName) + "采集基本设置”</a>中加入此类型。</font><br>";
  }
  h += "<br><b  class='style3'>作品简介：</b><hr style='height: 1;width: 65%;color: red;text-align:left;'><div class='style2'>";
  if (Len(p.thumbnail) > 5)
    h += "<img src=\"" + EscapeMarkup(p.thumbnail) +
         "\" width=\"90\" height=\"80\" align=\"left\" vspace=\"5\" hspace=\"5\" border=\"0\">";
  h += intro + "</div></td> ";
  h += "</tr>";
  h += collect::wizard::closingButtons(ChannelID, ItemID);
  h += "</table>";
  write(h);
  flush();
}

}  // namespace tv::flash
