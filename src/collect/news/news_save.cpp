// NewsCollection::SaveNewsData: capture one article page and file it in QX_Article, through
// the shared save tail.
#include "collect/common/content_collection.h"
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

namespace {

// The report's line for a date the page gave but that could not be read: the row gets the
// present time instead, and the administrator should know.
std::string unreadDateLine(const Article& a) {
  // Returns an empty line when the date was read, so the report adds nothing.
  if (!a.dateUnread) return "";
  // Tells apart a page with no date cut from one whose cut text could not be read; that text comes
  // from the remote page, so it is escaped.
  const std::string what = a.dateText.empty() ? "页面上未找到日期" : "无法识别的日期“" + toolkit::EscapeMarkup(a.dateText) + "”";
  return "<font color=\"blue\"><b>发布时间：</b></font><font color=\"red\">" + what + "，已按当前时间保存</font><br />";
}

}  // namespace

// The first flush sends earlier output before the report. The class line shows parent2 and child2,
// the cleaned names, where the demo shows the raw ones.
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
  report += unreadDateLine(a);
  report += label("采集时间：") + toText(Variant(now())) + "<br />";
  report += label("目标地址：") + "<a href=\"" + htmlEncode(a.url) + "\" target=\"_blank\">" + htmlEncode(a.url) + "</a><br />";
  report += "<li><span id=\"txt2\" name=\"txt2\" style=\"color:red;font-size:9pt\">正在采集，请稍候....</span></li>";
  // The stop link goes back to the channel's item list instead of asking for the next line.
  report += "<div align=\"center\">[<a href=\"?ChannelID=" + std::to_string(ChannelID) + "\">停止采集</a>]</div>";
  report += "</td></tr></table>";
  write(report);
  flush();
}

// Fills the row that the save tail opened. Keywords are cut to 200 characters before ChkFormStr,
// and author and source to 100. Every counter except AllHits starts at 0.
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
  // When the page's date could not be read, this is the present time.
  rs.SetField("WriteTime", a.date);
  rs.SetField("HtmlFileDate", Variant(Trim(tk.HtmlRndFileName())));
  rs.SetField("username", Variant(Trim(AdminName)));
  rs.SetField("isBest", Variant(int32_t{0}));
  // Holds 0, 1 or 2 according to how many pictures were referenced and copied.
  rs.SetField("BriefTopic", Variant(int32_t{img.mark}));
  rs.SetField("ImageUrl", Variant(Trim(img.first)));
  rs.SetField("UploadImage", Variant(Trim(img.list)));
  rs.SetField("UserGroup", Variant(int32_t{0}));
  rs.SetField("PointNum", Variant(int32_t{0}));
  rs.SetField("isUpdate", Variant(int32_t{1}));
  rs.SetField("isAccept", Variant(int32_t{1}));
  rs.SetField("ForbidEssay", Variant(int32_t{0}));
  // Taken from the stored title, the same text as the title column.
  rs.SetField("AlphaIndex", Variant(tk.ReadAlpha(a.storedTitle)));
}

// The shared captureOneLine does the work, and its kind-specific step is the captureLine override
// that runs captureArticle.
void NewsCollection::SaveNewsData(const Variant& url) { collect::captureOneLine(*this, toTextOrEmpty(url)); }

// The order matters. finishTitle runs before the report because the report shows storedTitle. The
// images are copied after the report is written, and sanitizing comes only after the image step
// has worked on the content.
void NewsCollection::captureArticle(const std::string& url, collect::CaptureResult& result) {
  auto& tk = toolkit();
  if (!collect::startCapture(*this, result)) return;
  if (stopGather == 1) return collect::failLine(result, "采集功能已经关闭，如果要进行采集，请在采集基本设置中打采集功能");

  ArticleCapture capture(*this, CaptureMode::Save);
  Article a;
  a.url = Trim(url);
  // A trimmed address shorter than 10 characters sets only a message, without failLine.
  if (text::Len(a.url) < 10) {
    result.message = "no article address on the line";
    return;
  }
  if (!capture.fetch(a)) return collect::failLine(result, "获取远程信息出错！请确定你的远程连接代码输入无误。");
  if (std::string failure = capture.cutFields(a); !failure.empty()) return collect::failLine(result, failure);
  capture.joinPages(a);
  capture.clean(a);
  capture.finishTitle(a);
  result.title = a.storedTitle;
  // An item's AllHits of 999 gives each article a random hit count from the toolkit.
  const int32_t hits = AllHits == 999 ? tk.GetRndHits() : AllHits;
  writeCaptureReport(a);
  // Works on the filtered content before SanitizeHtml, so the addresses and pictures it handles
  // are the ones the filters kept.
  const ArticleImages img = capture.localizeImages(a);
  // The copied images belong to this line: a line that stores no row removes them.
  for (const auto& f : text::Split(img.list, "|"))
    if (!f.empty()) result.filesWritten.push_back(tk.CheckMapPath(ChannelPath + f, false));
  // Whatever the item's filters kept, no script from the remote page reaches the site.
  a.content = toolkit::SanitizeHtml(a.content);

  // The duplicate query uses the stored title, and stopGather 9 (test mode) is passed to the tail;
  // the callback fills the row only when the tail stores one.
  const auto saved = collect::saveCapturedRow(
      *this, collect::duplicateQuery(*this, a.storedTitle), stopGather == 9, a.classId,
      [&](db::Recordset& rs) { writeArticleRow(rs, a, hits, img); });
  // Writes the stored-or-not outcome into result for the run's progress.
  collect::reportCaptureOutcome(*this, saved, result);
}

}  // namespace tv::news
