// NewsCollection::ShowDemo: cuts and cleans one article of an item and shows it, so the
// administrator can check the markers; writes nothing and copies no image.
#include "collect/common/cached_row.h"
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

using collect::toIntegerOr0;
using collect::toTextOrNothing;
using text::Trim;

void NewsCollection::ShowDemo() {
  auto& tk = toolkit();
  if (ItemID == 0) ItemID = requestNumber("ItemID");
  const auto item = collect::wizard::readDemoItem(*this, "IsNextPage");
  if (!item) return;
  IsNextPage = static_cast<int16_t>(item->paging);

  const std::string encoding = Trim(Encoding);
  Article a;
  if (text::Len(item->namedDemoUrl) > 9) {
    a.url = Trim(text::Replace(item->namedDemoUrl, "\"", ""));
  } else {
    // Paged items are demonstrated with their list page, not their page pattern.
    const collect::RuleList list(tk.ReplaceTrim(item->findListCode, false));
    if (std::string failure = collect::wizard::firstArticleUrl(tk, item->remoteListUrl, encoding, list, a.url);
        !failure.empty()) {
      collect::wizard::alertToStep(*this, failure, "step3");
      return;
    }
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
