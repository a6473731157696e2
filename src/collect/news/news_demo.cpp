// NewsCollection::ShowDemo: cuts and cleans one article of an item and shows it, so the
// administrator can check the markers; writes nothing and copies no image.
#include "collect/common/cached_row.h"
#include "collect/common/demo_item.h"
#include "collect/common/rule_string.h"
#include "collect/common/wizard_steps.h"
#include "collect/news/news_capture.h"
#include "collect/news/news_collection.h"
#include "host/messages.h"
#include "platform/automation/convert.h"
#include "platform/db/db.h"
#include "platform/text/strings.h"
#include "toolkit/sanitize.h"
#include "toolkit/vbprocess.h"

namespace tv::news {


void NewsCollection::ShowDemo() {
  collect::DemoItem item;
  if (!collect::readDemoItem(*this, "IsNextPage", item)) return;
  IsNextPage = static_cast<int16_t>(item.paging);

  write("<table width=\"100%\" border=\"0\" align=\"center\" cellpadding=\"3\" cellspacing=\"1\" class=\"TableBorder\">"
        "<tr><th colspan=\"2\">采集项目第三步</th></tr>");
  if (ItemID > 0) ShowStepMenu(ItemID);

  Article a;
  if (std::string failure = collect::demoPageUrl(*this, item, a.url); !failure.empty()) {
    collect::wizard::alertToStep(*this, failure, "step3");
    return;
  }

  ArticleCapture capture(*this, CaptureMode::Demo);
  if (!capture.fetch(a)) {
    collect::wizard::alertToStep(*this, "获取远程信息出错！请确定你的远程连接代码输入无误。", "step3");
    return;
  }
  if (std::string failure = capture.cutFields(a); !failure.empty()) {
    collect::wizard::alertToStep(*this, failure, "step3");
    return;
  }
  capture.joinPages(a);
  capture.clean(a);
  // Whatever the item's filters kept, no script from the remote page runs in the admin page.
  a.content = toolkit::SanitizeHtml(a.content);
  // Shown after the filters, so the joints stay visible whatever markup they strip.
  a.content = text::Replace(a.content, "[page_break]", demoPageBreak());

  const std::string m = ModuleName;
  const std::string url = htmlEncode(a.url);
  std::string h = "<tr><td class=\"TableRow1\" colspan=\"2\">";
  // The fields come from the remote page: shown as text, never as markup.
  using toolkit::EscapeMarkup;
  h += "<b>" + m + "标题：</b><span class=\"style1\">" + EscapeMarkup(a.title) + "</span><br />";
  h += "<b>更新时间：</b>" + EscapeMarkup(toTextOrEmpty(a.date)) + "<br />";
  h += "<b>" + m + "作者：</b>" + EscapeMarkup(a.author) + "<br />";
  h += "<b>" + m + "来源：</b>" + EscapeMarkup(a.source) + "<br />";
  if (AutoClass > 0) h += "<b>" + m + "类别：</b>" + EscapeMarkup(a.parent) + " / " + EscapeMarkup(a.child) + "<br />";
  h += "<b>目标地址：</b><a href=\"" + url + "\" target=\"_blank\">" + url + "</a><br />";
  h += "<hr color=\"red\" width=\"65%\" size=\"1\" />";
  h += "<b class=\"style3\">" + m + "内容：</b>";
  h += "<hr color=\"red\" width=\"65%\" size=\"1\" />";
  h += "<div class=\"style2\">" + a.content + "</div>";
  h += "</td></tr>";
  const std::string ch = std::to_string(ChannelID);
  h += "<tr><td class=\"TableRow2\" colspan=\"2\" align=\"center\">"
       "<input type=\"button\" name=\"B12\" value=\"返回上一页\" onclick=\"javascript:history.go(-1)\" class=\"Button\"> "
       "<input type=\"button\" name=\"B22\" value=\"全部设置完成\" onclick=\"javascript:window.location.href='?ChannelID=" +
       ch + "'\" class=\"Button\"> "
       "<input type=\"button\" name=\"B32\" value=\"开始采集\" onclick=\"javascript:window.location.href='?action=begin&ChannelID=" +
       ch + "&ItemID=" + std::to_string(ItemID) + "'\" class=\"Button\">"
       "</td></tr></table>";
  write(h);
  flush();
}

}  // namespace tv::news
