// NewsCollection::SaveNewsData: capture one article page and file it in QX_Article, through
// the shared save tail.
#include "collect/common/page_text.h"
#include "collect/common/save_tail.h"
#include "collect/news/news_capture.h"
#include "collect/news/news_collection.h"
#include "host/messages.h"
#include "platform/automation/convert.h"
#include "platform/db/db.h"
#include "platform/text/strings.h"
#include "toolkit/sanitize.h"
#include "toolkit/vbprocess.h"

namespace tv::news {

using text::Trim;

void NewsCollection::writeCaptureReport(const Article& a) {
  flush();
  std::string report =
      "<table width=\"100%\" border=\"0\" align=\"center\" cellpadding=\"3\" cellspacing=\"1\" class=\"TableBorder\">"
      "<tr><th><span id=\"txt1\">正在采集，请稍候....</span></th></tr><tr><td class=\"TableRow1\">";
  auto label = [&](const std::string& l) { return "<font color=\"blue\"><b>" + l + "</b></font>"; };
  report += label(ModuleName + "标题：") + "<font color=\"red\">" + a.storedTitle + "</font><br />";
  // The fields come from the remote page: shown as text, never as markup.
  report += label(ModuleName + "作者：") + toolkit::EscapeMarkup(a.author) + "<br />";
  report += label(ModuleName + "来源：") + toolkit::EscapeMarkup(a.source) + "<br />";
  if (AutoClass != 0)
    report += label(ModuleName + "类别：") + toolkit::EscapeMarkup(a.parent2) + " / " + toolkit::EscapeMarkup(a.child2) + "<br />";
  report += label("采集时间：") + toText(Variant(now())) + "<br />";
  const std::string shownUrl = htmlEncode(a.url);
  report += label("目标地址：") +
            (collect::linkable(a.url) ? "<a href=\"" + shownUrl + "\" target=\"_blank\">" + shownUrl + "</a>" : shownUrl) +
            "<br />";
  report += "<li><span id=\"txt2\" name=\"txt2\" style=\"color:red;font-size:9pt\">正在采集，请稍候....</span></li>";
  report += "<div align=\"center\">[<a href=\"?ChannelID=" + std::to_string(ChannelID) + "\">停止采集</a>]</div>";
  report += "</td></tr></table>";
  write(report);
  flush();
}

void NewsCollection::writeArticleRow(db::Recordset& rs, const Article& a, int32_t hits, const ArticleImages& img) {
  auto& tk = toolkit();
  rs.SetField("ChannelID", Variant(ChannelID));
  rs.SetField("SpecialID", Variant(SpecialID));
  rs.SetField("ClassID", Variant(a.classId));
  rs.SetField("title", Variant(a.storedTitle));
  rs.SetField("ColorMode", Variant(int32_t{0}));
  rs.SetField("FontMode", Variant(int32_t{0}));
  rs.SetField("content", Variant(a.content));
  rs.SetField("Related", Variant(tk.ChkFormStr(text::Left(a.keywords, 200))));
  rs.SetField("Author", Variant(text::Left(a.author, 100)));
  rs.SetField("ComeFrom", Variant(text::Left(a.source, 100)));
  rs.SetField("star", Variant(int32_t{star}));
  rs.SetField("isTop", Variant(int32_t{0}));
  rs.SetField("AllHits", Variant(hits));
  rs.SetField("DayHits", Variant(int32_t{0}));
  rs.SetField("WeekHits", Variant(int32_t{0}));
  rs.SetField("MonthHits", Variant(int32_t{0}));
  rs.SetField("HitsTime", Variant(now()));
  rs.SetField("WriteTime", a.date);
  rs.SetField("HtmlFileDate", Variant(Trim(tk.HtmlRndFileName())));
  rs.SetField("username", Variant(Trim(AdminName)));
  rs.SetField("isBest", Variant(int32_t{0}));
  rs.SetField("BriefTopic", Variant(int32_t{img.mark}));
  rs.SetField("ImageUrl", Variant(Trim(img.first)));
  rs.SetField("UploadImage", Variant(Trim(img.list)));
  rs.SetField("UserGroup", Variant(int32_t{0}));
  rs.SetField("PointNum", Variant(int32_t{0}));
  rs.SetField("isUpdate", Variant(int32_t{1}));
  rs.SetField("isAccept", Variant(int32_t{1}));
  rs.SetField("ForbidEssay", Variant(int32_t{0}));
  rs.SetField("AlphaIndex", Variant(tk.ReadAlpha(a.storedTitle)));
}

void NewsCollection::SaveNewsData(const Variant& url) {
  auto& tk = toolkit();
  const int32_t itemId = requestNumber("ItemID");
  if (itemId == 0) return;
  ReadNewsItem(Variant(itemId));
  if (stopGather == 1) {
    host::ShowErrorTable("采集功能已经关闭，如果要进行采集，请在采集基本设置中打采集功能");
    return;
  }
  if (ChannelID == 0) ChannelID = requestChannel();
  // Both connections at once: the class check and the save use the site connection, and
  // opening it here spares reopening both later.
  EnsureConnections();

  ArticleCapture capture(*this, CaptureMode::Save);
  Article a;
  a.url = Trim(toTextOrEmpty(url));
  if (text::Len(a.url) < 10) return;
  if (!capture.fetch(a)) {
    host::ShowErrorTable("获取远程信息出错！请确定你的远程连接代码输入无误。");
    return;
  }
  if (std::string failure = capture.cutFields(a); !failure.empty()) {
    host::ShowErrorTable(failure);
    return;
  }
  capture.joinPages(a);
  capture.clean(a);
  capture.finishTitle(a);
  const int32_t hits = AllHits == 999 ? tk.GetRndHits() : AllHits;
  writeCaptureReport(a);
  const ArticleImages img = capture.localizeImages(a);
  // Whatever the item's filters kept, no script from the remote page reaches the site.
  a.content = toolkit::SanitizeHtml(a.content);

  const auto result = collect::saveCapturedRow(
      *this, "SELECT * FROM QX_Article WHERE title='" + a.storedTitle + "'", stopGather == 9, a.classId,
      [&](db::Recordset& rs) { writeArticleRow(rs, a, hits, img); });
  collect::reportCaptureOutcome(*this, result);
}

}  // namespace tv::news
