// Steps 2 and 3 of the setup wizard: rule saves, test fetches and the list rule rows.
#include "collect/common/wizard_steps.h"

#include "collect/common/admin_query.h"
#include "collect/common/cached_row.h"
#include "collect/common/content_collection.h"
#include "collect/common/wizard_form.h"
#include "collect/common/wizard_step1.h"
#include "host/messages.h"
#include "platform/db/db.h"
#include "platform/text/strings.h"
#include "toolkit/vbprocess.h"

namespace tv::collect::wizard {

namespace {
}  // namespace

// The comparison is exact after trimming, so " yes " asks for a save while "YES" or "1" does not.
bool changeRequested(ContentCollection& c) { return text::Trim(c.requestValue("change")) == "yes"; }

// An absent field adds an empty value, so each marker keeps its position. For example, prefix
// "FindListCode", count 2 and tail "0" give v0 + separator + v1 + separator + "0".
std::string postedRule(ContentCollection& c, std::string_view prefix, int count, std::string_view tail) {
  std::string out;
  for (int i = 0; i < count; ++i) out += c.requestValue(std::string(prefix) + num(i)) + std::string(kRuleSeparator);
  return out + std::string(tail);
}

bool saveItemColumns(ContentCollection& c, const ContentKind& kind, const std::string& sql,
                     const std::function<void(db::Recordset&)>& set) {
  // The cache entry is dropped before the row is looked up, so it is gone even when the row turns
  // out to be missing.
  c.toolkit().DelCahe(Variant(kind.itemCachePrefix + num(c.ItemID)));
  auto rs = openRecordset(c, sql, db::adLockOptimistic);
  // An empty recordset means the ChannelID/ItemID pair named in sql matched nothing.
  if (rs->Eof()) {
    host::AlertBack("错误的系统参数！");
    return false;
  }
  // A database error from `set` or from Update is reported through failQuery. The recordset is
  // still closed afterwards and the call returns true.
  try {
    set(*rs);
    rs->Update();
  } catch (const db::DbError&) {
    failQuery(c, sql);
  }
  rs->Close();
  return true;
}

void alertToStep(ContentCollection& c, std::string_view msg, std::string_view stepAction) {
  // `msg` goes through escapeAlert before it is placed inside the quoted alert text. The channel
  // and item come from c, so c.ItemID must already be set.
  c.write("<script language=\"javascript\">alert(\"" + host::escapeAlert(msg) + "\");location.replace(\"?action=" +
          std::string(stepAction) + "&ChannelID=" + num(c.ChannelID) + "&ItemID=" + num(c.ItemID) + "\");</script>");
  c.flush();
}

std::string firstArticleUrl(toolkit::VBProcess& tk, const std::string& listUrl, const std::string& encoding,
                            const RuleList& list, std::string& url, long timeoutMs) {
  // The url is cleared first, so every failing return leaves it empty.
  url.clear();
  // The list page is trimmed with false and the cut region with true. Each empty result stops at
  // its own message, in fetch, region, link order.
  const std::string page = tk.ReplaceTrim(tk.GetRemoteData(listUrl, encoding, timeoutMs), false);
  if (page.empty()) return "获取远程信息出错！请确定你的远程列表URL输入无误。";
  const std::string region = tk.ReplaceTrim(tk.CutFixed(page, list[0], list[1], false), true);
  if (region.empty()) return "获取远程列表出错！请确定你的远程列表开始和结束代码输入无误。";
  // list[2] and list[3] are searched only inside the region cut by list[0] and list[1], so the
  // result is the region's first link.
  const std::string link = tk.CutFixed(region, list[2], list[3], false);
  // An empty cut is a failed link, whatever the resolver would make of it.
  if (!link.empty()) url = tk.FormatRemoteUrl(listUrl, link);
  if (url.empty()) return "获取远程连接出错！请确定你的连接开始和结束代码输入无误。";
  return "";
}

bool writeListSource(ContentCollection& c, int32_t itemId) {
  // This tests the posted values, not the stored ones, so step 1's unsaved input can be checked.
  const std::string url = text::Trim(c.requestValue("RemoteListUrl"));
  const std::string encoding = text::Trim(c.requestValue("Encoding"));
  const std::string page = c.toolkit().GetRemoteData(url, encoding);
  if (page.empty()) {
    // The alert returns to action=edit, which is step 1, of itemId rather than c.ItemID.
    c.write("<script language=\"javascript\">alert('获取远程信息出错！请确定你的远程列表URL输入无误。');"
            "location.replace('?action=edit&ChannelID=" + num(c.ChannelID) + "&ItemID=" + num(itemId) + "');</script>");
    c.flush();
    return false;
  }
  c.write(sourceBlock(c.htmlEncode(page), c.htmlEncode(url)));
  return true;
}

bool writeArticleSource(ContentCollection& c, const std::string& listUrl, const std::string& encoding,
                        const RuleList& list) {
  auto& tk = c.toolkit();
  std::string url;
  // No timeout is passed, so the fetch uses firstArticleUrl's default of 0.
  std::string failure = firstArticleUrl(tk, listUrl, encoding, list, url);
  std::string article;
  if (failure.empty()) {
    // The article is fetched with the list's encoding.
    article = tk.GetRemoteData(url, encoding);
    if (article.empty()) failure = "获取远程信息出错！请确定你的远程连接代码输入无误。";
  }
  if (!failure.empty()) {
    alertToStep(c, failure, "step2");
    return false;
  }
  c.write(sourceBlock(c.htmlEncode(article), c.htmlEncode(url)));
  return true;
}

void saveStep1ThenStep2(ContentCollection& c, const std::function<void(db::Recordset& rs, bool isNew)>& more,
                        const std::function<std::string(const RuleList&)>& listRows) {
  c.ItemID = c.requestNumber("ItemID");
  // The requested number is kept before the save. writeStep2 needs it to tell an existing item,
  // which gets the step menu, from a new one.
  const int32_t requested = c.ItemID;
  int32_t saved = 0;
  if (changeRequested(c)) {
    const std::string failure = step1Failure(c);
    if (!failure.empty()) {
      host::AlertBack(failure);
      return;
    }
    saved = saveStep1(c, c.kind(), more);
    // A result of 0 means saveStep1 has already alerted, so nothing more is written.
    if (saved == 0) return;
  }
  writeStep2(c, requested, saved, listRows);
}

void writeStep2(ContentCollection& c, int32_t requested, int32_t saved,
                const std::function<std::string(const RuleList&)>& listRows) {
  const std::string& table = c.kind().itemTable;
  // A new item is shown by the number the database gave it, so two administrators adding
  // items at once each see their own.
  const int32_t shown = requested != 0 ? requested : saved;
  const std::string sql =
      shown != 0 ? "SELECT ItemID,FindListCode FROM " + table + " WHERE ChannelID=" + num(c.ChannelID) + " And ItemID=" + num(shown)
                 : "SELECT TOP 1 ItemID,FindListCode FROM " + table + " WHERE ChannelID=" + num(c.ChannelID) +
                       " ORDER BY ItemID DESC";
  auto rs = openRecordset(c, sql);
  if (rs->Eof()) {
    host::AlertBack("错误的系统参数！");
    return;
  }
  // c.ItemID is taken from the row, so the hidden fields and the menu carry the number actually
  // found.
  c.ItemID = toLongOr0(rs->Field("ItemID"));
  const RuleList list(toTextOrNothing(rs->Field("FindListCode")));
  rs->Close();

  c.write(formOpen(c.ScriptFileName) + wizardHidden("step3", c.ChannelID, c.ItemID) + tableOpen() +
          titleRow("采集项目第二步"));
  // Only a requested item gets the menu, so an item created in this request shows none.
  if (requested > 0) c.ShowStepMenu(c.ItemID);
  // When the list fetch fails, the alert has already redirected and the page stops before the rule
  // rows.
  if (c.requestNumber("showcode") > 0 && !writeListSource(c, c.ItemID)) return;
  c.write((listRows ? listRows(list) : listRuleRows(c, list)) + nextButtons() + tableClose() + formClose());
}

bool readStep3Item(ContentCollection& c, std::string_view pagingColumn, Step3Item& item) {
  auto rs = openRecordset(c, "SELECT ItemID,Encoding,RemoteListUrl,FindListCode,FindInfoCode," + std::string(pagingColumn) +
                                 ",NamedDemourl FROM " + c.kind().itemTable + " WHERE ChannelID=" + num(c.ChannelID) +
                                 " And ItemID=" + num(c.ItemID));
  if (rs->Eof()) {
    host::AlertBack("错误的系统参数！");
    return false;
  }
  item.encoding = toTextOrNothing(rs->Field("Encoding"));
  item.listUrl = toTextOrNothing(rs->Field("RemoteListUrl"));
  // Line breaks are removed from the list rule here, unlike in FindListCode as stored. The step-3
  // source test cuts with these markers.
  item.list = RuleList(c.toolkit().ReplaceTrim(toTextOrNothing(rs->Field("FindListCode")), false));
  item.infoCode = toTextOrNothing(rs->Field("FindInfoCode"));
  item.paging = toLongOr0(rs->Field(pagingColumn));
  // Both quote kinds are stripped, so the value can sit inside an HTML attribute.
  item.demoUrl = text::Trim(text::Replace(text::Replace(toTextOrNothing(rs->Field("NamedDemourl")), "'", ""), "\"", ""));
  rs->Close();
  return true;
}

bool writeStep3Head(ContentCollection& c, const Step3Item& item) {
  c.write(formOpen(c.ScriptFileName) + wizardHidden("step4", c.ChannelID, c.ItemID) + tableOpen() +
          titleRow("采集项目第三步"));
  // c.ItemID comes from the request in saveStep2Head, so 0 shows no menu.
  if (c.ItemID > 0) c.ShowStepMenu(c.ItemID);
  // This is false only when "显示源码" is ticked and writeArticleSource fails. Without the tick the
  // head always succeeds.
  return !(c.requestNumber("showcode") > 0 && !writeArticleSource(c, item.listUrl, item.encoding, item.list));
}

std::optional<Step3Item> saveStep2Head(ContentCollection& c, int listFields, std::string_view tail,
                                      std::string_view pagingColumn) {
  // The request's ItemID is set before any save, because saveItemColumns and readStep3Item both
  // use c.ItemID.
  c.ItemID = c.requestNumber("ItemID");
  if (changeRequested(c)) {
    const std::string value = postedRule(c, "FindListCode", listFields, tail);
    if (!saveItemColumns(c, c.kind(),
                         "SELECT ItemID,FindListCode FROM " + c.kind().itemTable + " WHERE ChannelID=" + num(c.ChannelID) +
                             " And ItemID=" + num(c.ItemID),
                         [&](db::Recordset& rs) { rs.SetField("FindListCode", Variant(value)); }))
      return std::nullopt;  // no such item: alerted
  }
  Step3Item item;
  // The item is read after the save, so step 3 shows the list rule just stored.
  if (!readStep3Item(c, pagingColumn, item)) return std::nullopt;  // no such item: alerted
  if (!writeStep3Head(c, item)) return std::nullopt;               // the source failed: back to step 2
  return item;
}

void writeStep3Form(ContentCollection& c, const std::string& rows, const std::string& demoUrl, std::string_view helpHtml) {
  c.write(rows + row("指定演示URL：", textBox("NamedDemourl", c.htmlEncode(demoUrl), 80)) + nextButtons() +
          wideRow(helpHtml) + tableClose() + formClose());
  // The hint runs after the form is closed, so its output follows the finished table.
  writeListMarkerHint(c, c.kind());
}

void saveStep3(ContentCollection& c, int infoFields, int tailZeros, std::string_view pagingColumn,
               const std::vector<MarkerField>& fields, const std::function<void()>& showDemo) {
  c.ItemID = c.requestNumber("ItemID");
  if (changeRequested(c)) {
    // The posted fields are followed by tailZeros "0" fields. For example, infoFields 3 and
    // tailZeros 2 store three values and then "0", "0".
    const std::string value = postedRule(c, "FindInfoCode", infoFields, zeroRule(tailZeros));
    const int32_t paging = c.requestNumber(pagingColumn);
    // Only apostrophes are removed on save. Double quotes are stripped later, when readStep3Item
    // reads the value.
    const std::string demoUrl = text::Trim(text::Replace(c.requestValue("NamedDemourl"), "'", ""));
    const std::string column(pagingColumn);
    if (!saveItemColumns(c, c.kind(),
                         "SELECT ItemID,FindInfoCode," + column + ",NamedDemourl FROM " + c.kind().itemTable +
                             " WHERE ChannelID=" + num(c.ChannelID) + " And ItemID=" + num(c.ItemID),
                         [&](db::Recordset& rs) {
                           rs.SetField("FindInfoCode", Variant(value));
                           // The paging column is stored as a number, so a non-numeric post
                           // becomes whatever requestNumber yields.
                           rs.SetField(column, Variant(paging));
                           rs.SetField("NamedDemourl", Variant(demoUrl));
                         }))
      return;
  }
  // The action is trimmed and lowercased, so " Demo " also runs the demo.
  if (text::Trim(text::LCase(c.action)) == "demo" || c.requestNumber("showcode") > 0) {
    showDemo();
    // The demo cuts one article; the test below says which markers the list's first lacks.
    writeArticleMarkerHint(c, c.kind(), fields);
    return;
  }
  writeClosingPage(c, c.ItemID);
  writeArticleMarkerHint(c, c.kind(), fields);
}

std::string listRuleRows(ContentCollection& c, const RuleList& list) {
  auto area = [&](size_t i) { return textArea("FindListCode" + num(static_cast<int64_t>(i)), c.htmlEncode(list[i])); };
  // The relocation choice is on when list[4] is numeric and above 0. For example, "1" selects 重新定位
  // and shows the `especial` box holding list[5], while "" or "0" hides it.
  const bool relocate = c.toolkit().ChkNumeric(Variant(list[4])) > 0;
  std::string out = titleRow("项 目 编 辑 -- 列表连接设置");
  out += row("获取列表开始代码：", area(0));
  out += row("获取列表结束代码：", area(1));
  out += row("获取连接开始代码：", area(2));
  out += row("获取连接结束代码：", area(3));
  // Choosing 不作处理 runs toggleRows, which hides `especial`.
  out += row("特殊设置：", radios("FindListCode4",
                                {{"0", "不作处理", toggleRows({"especial"}, false)}, {"1", "重新定位", "", true}},
                                relocate ? "1" : "0") +
                             "<div id=\"especial\"" + (relocate ? "" : " style=\"display:none\"") + ">" +
                             textBox("FindListCode5", c.htmlEncode(list[5]), 60) + "</div>");
  return out;
}

}  // namespace tv::collect::wizard
