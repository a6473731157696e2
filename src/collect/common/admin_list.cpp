// The item list, delete, clone, step menu and end-of-run summary of the admin pages.
#include "collect/common/admin_list.h"

#include <cctype>
#include <optional>
#include <set>
#include <vector>

#include "collect/common/admin_query.h"
#include "collect/common/cached_row.h"
#include "collect/common/category.h"
#include "collect/common/content_collection.h"
#include "collect/common/link_history.h"
#include "collect/common/run_history.h"
#include "host/context.h"
#include "host/messages.h"
#include "platform/automation/convert.h"
#include "platform/pagehost/origin.h"
#include "platform/text/strings.h"

namespace tv::collect {

namespace {

// Shown for a missing, zero or malformed ItemID and for an item not found in the channel.
constexpr std::string_view kBadParameter = "请选择正确的系统参数！";
// What a clone's name gets, so the list tells it from its source.
constexpr std::string_view kCloneSuffix = "（副本）";


// ItemID + "&ChannelID=" + ChannelID, the tail of every per-item link of the list.
std::string itemTail(const ContentCollection& c, int32_t itemId) {
  // For item 12 in channel 3 this gives "12&ChannelID=3". Callers put "ItemID=" before it.
  return num(itemId) + "&ChannelID=" + num(c.ChannelID);
}

// The item's number beside its name: the one the terminal's `collect --item N` asks for.
std::string itemNumberMark(int32_t itemId) {
  return " <span class=\"itemid\" title=\"项目编号（命令行采集：tolvamer collect --item " + num(itemId) + "）\">ID " +
         num(itemId) + "</span>";
}

// What "上次采集时间" shows: the last run's time, or, for an item that has never run, that it
// has not (its lastime then only tells when it was added or cloned).
std::string lastRunCell(const Variant& lastime, bool neverRun) {
  // A never-run item shows in gray whatever its lastime holds.
  if (neverRun) return "<font color=\"gray\">从未采集</font>";
  std::string text = toTextOrNothing(lastime);
  bool today = false;
  // Today's time is shown in red. A lastime that is not a date, or that throws on conversion, is
  // shown plain.
  try {
    if (isDate(lastime)) today = diffDays(toDate(lastime), now()) == 0;
  } catch (const std::exception&) {
  }
  return today ? "<font color=\"red\">" + text + "</font>" : text;
}

void writeItemRow(ContentCollection& c, const ContentKind& kind, db::Recordset& rs, int32_t i,
                  const std::optional<std::set<int32_t>>& everRun) {
  const int32_t itemId = toLongOr0(rs.Field("ItemID"));
  // Row classes alternate by the row's index on the page, starting with TableRow1.
  const std::string cls = (i % 2 == 0) ? "TableRow1" : "TableRow2";
  const std::string td = "<td class=\"" + cls + "\">";
  auto& tk = c.toolkit();
  std::string row = "<tr align=\"center\">";
  // Texts from the item row are HTML-encoded here. The class and topic names are inserted as the
  // lookups return them.
  row += td + "<a href=\"" + c.htmlEncode(toTextOrNothing(rs.Field("SiteUrl"))) +
         "\" target=\"_blank\" title=\"点击打开目标网站\">" + c.htmlEncode(toTextOrNothing(rs.Field("ItemName"))) +
         "</a>" + itemNumberMark(itemId) + "</td>";
  row += td + "<a href=\"" + c.htmlEncode(toTextOrNothing(rs.Field("RemoteListUrl"))) +
         "\" target=\"_blank\" title=\"点击查看目标网站列表\">" +
         GetClassName(tk, toLongOr0(rs.Field("ClassID")), kind.lowerCaseLookups) + "</a></td>";
  row += td + GetSpecialName(tk, toLongOr0(rs.Field("SpecialID")), kind.lowerCaseLookups) + "</td>";
  row += td + (toLongOr0(rs.Field("StopItem")) == 0 ? "<font color=\"blue\">√</font>" : "<font color=\"red\">×</font>") +
         "</td>";
  // When everRun has no value, no item is marked never-run and lastime is shown.
  row += td + lastRunCell(rs.Field("lastime"), everRun && !everRun->contains(itemId)) + "</td>";
  const std::string tail = itemTail(c, itemId);
  row += td + "<a href=\"?action=edit&ItemID=" + tail + "\">编辑</a> | " +
         "<a href=\"?action=begin&ItemID=" + tail + "\">采集</a> | " +
         "<a href=\"?action=demo&ItemID=" + tail + "\">演示</a> | " +
         "<a href=\"?action=copy&ItemID=" + tail + "\">克隆</a> | " +
         "<a href=\"?action=del&ItemID=" + tail + "\" onclick=\"return confirm('您确定要删除此项目吗?');\">删除</a> | " +
         "<a href=\"?action=forget&ItemID=" + tail +
         "\" title=\"清除后，下次采集将重新获取列表中的全部链接\" onclick=\"return confirm('您确定要清除此项目的链接记录吗?');\">"
         "清除记录</a></td>";
  row += "</tr>";
  c.write(row);
}

// The summary of a run that has just ended; resets the session counter.
void writeRunSummary(ContentCollection& c) {
  // D carries the start time of the run. A blank or non-numeric value leaves start at 0.
  const std::string d = c.requestValue("D");
  double start = 0;
  try {
    if (isNumeric(Variant(d)) && !text::Trim(d).empty()) start = toDouble(Variant(d));
  } catch (const std::exception&) {
  }
  const std::string count = toTextOrEmpty(c.sessionValue("SucceedCount"));
  const int32_t failed = toLongOr0(c.sessionValue(kFailedCountKey));
  // A run whose lines failed is no full success: its summary says how many failed instead
  // of congratulating.
  const std::string opening = failed > 0 ? "采集" + c.ModuleName + "结束，有 <font color=\"red\">" +
                                               std::to_string(failed) + "</font> 个采集失败..."
                                         : "恭喜您！采集" + c.ModuleName + "全部完成...";
  c.write("<tr><td class=\"tablerow2\" colspan=\"6\"><b class=\"style2\">" + opening +
          "成功采集" + c.ModuleName + " <font color=\"red\">" + count + "</font> 个，总费时 <font color=\"red\">" +
          formatNumber(timer() - start, "0.00") + "</font> 秒,完成时间" + toText(Variant(now())) + "</b></td></tr>");
  // Both session counters go back to 0, so the next run's summary counts from zero.
  c.setSessionValue("SucceedCount", Variant(int32_t{0}));
  c.setSessionValue(kFailedCountKey, Variant(int32_t{0}));
  recordRunStopped(c);  // a run still going was stopped by its button
}

}  // namespace

// Worked example: 45 records at 20 per page with page 9 requested gives pageCount 3, and the
// current page is clamped to 3. Zero records give pageCount 0 and current page 0. The 64-bit sum
// avoids overflow for counts near INT32_MAX.
ListPaging listPaging(int32_t records, int32_t pageSize, int32_t requestedPage) {
  ListPaging p;
  p.currentPage = requestedPage <= 0 ? 1 : requestedPage;
  if (records <= 0 || pageSize <= 0) {
    p.pageCount = 0;
  } else {
    p.pageCount = static_cast<int32_t>((static_cast<int64_t>(records) + pageSize - 1) / pageSize);
  }
  if (p.pageCount < p.currentPage) p.currentPage = p.pageCount;
  return p;
}

// Accepts only comma-separated runs of 1 to 10 digits, each trimmed, so " 3, 7" becomes "3,7". Any
// empty or non-digit piece, as in "1,,2" or a trailing comma, rejects the whole value.
std::optional<std::string> itemIdList(std::string_view value) {
  std::vector<std::string> numbers;
  for (const std::string& piece : text::Split(value, ",")) {
    std::string n = text::Trim(piece);
    if (n.empty() || n.size() > 10) return std::nullopt;
    for (char ch : n)
      if (!std::isdigit(static_cast<unsigned char>(ch))) return std::nullopt;
    numbers.push_back(n);
  }
  if (numbers.empty()) return std::nullopt;
  return text::Join(numbers, ",");
}

void writeItemList(ContentCollection& c, const ContentKind& kind) {
  c.write("<script language=\"javascript\" src=\"include/showpage.js\"></script>");
  c.write("<table width=\"98%\" border=\"0\" align=\"center\" cellpadding=\"3\" cellspacing=\"1\" class=\"tableborder\">");
  c.write("<tr><th>项目名称</th><th>所属分类</th><th>所属专题</th><th>状态</th><th>上次采集时间</th><th>管理操作</th></tr>");

  // The count only feeds the pager. The rows come from the second query.
  const std::string countSql = "SELECT COUNT(ItemID) FROM " + kind.itemTable + " WHERE ChannelID=" + num(c.ChannelID);
  int32_t records = 0;
  {
    auto rs = openRecordset(c, countSql);
    if (!rs->Eof()) records = toLongOr0(rs->Field(0));
    rs->Close();
  }
  const int32_t pageSize = c.PageListNum;
  const ListPaging paging = listPaging(records, pageSize, c.requestNumber("page"));

  auto rs = openRecordset(c, "SELECT ItemID,ItemName,SiteUrl,ChannelID,ClassID,SpecialID,StopItem,lastime,RemoteListUrl FROM [" +
                                 kind.itemTable + "] WHERE ChannelID=" + num(c.ChannelID) +
                                 " ORDER BY lastime DESC,ItemID DESC");
  if (rs->Eof()) {
    c.write(kind.emptyListRow);
  } else {
    const std::optional<std::set<int32_t>> everRun = itemsEverRun(c);
    // Earlier pages are skipped only when there is more than one page. For example, page 3 at 20
    // per page skips 40 rows.
    if (paging.pageCount > 1) rs->Move(static_cast<int64_t>(pageSize) * (paging.currentPage - 1));
    for (int32_t i = 0; i < pageSize && !rs->Eof(); ++i) {
      // When the client has gone, endPage is called before another row is written.
      if (!c.clientConnected()) c.endPage();
      writeItemRow(c, kind, *rs, i, everRun);
      rs->MoveNext();
    }
  }
  rs->Close();

  c.write("<tr><td colspan=\"6\" align=\"right\" class=\"tablerow2\">");
  host::WriteListPager(paging.currentPage, paging.pageCount, records, pageSize, "", c.ModuleName + "采集");
  c.write("</td></tr>");
  // action=yes is how a finished run returns to the list, so only then is its summary shown.
  if (text::LCase(c.requestValue("action")) == "yes") writeRunSummary(c);
  c.write("</table>");
}

void deleteItems(ContentCollection& c, const ContentKind& kind) {
  const std::string raw = text::Trim(c.requestValue("ItemID"));
  const std::optional<std::string> ids = raw.empty() ? std::nullopt : itemIdList(raw);
  if (!ids) {
    host::AlertBack(kBadParameter);
    return;
  }
  // itemIdList let through only digits and commas, which is what goes between the parentheses.
  executeStatement(c, "DELETE FROM " + kind.itemTable + " WHERE ItemID in (" + *ids + ")");
  std::string target;
  // Only a referring page of this site is used as the target.
  if (const auto& req = host::pageContext().Request) target = page::siteReferer(*req);
  // Without a referring page of this site, the list of the channel: never another site.
  if (target.empty()) target = "?ChannelID=" + num(c.ChannelID);
  if (const auto& resp = host::pageContext().Response) resp->Redirect(target);
  // The page ends here whether or not a Response was there to redirect.
  throw page::PageEnd{};
}

void forgetItemLinks(ContentCollection& c, const ContentKind& kind) {
  c.ItemID = c.requestNumber("ItemID");
  if (c.ItemID == 0) {
    host::AlertBack(kBadParameter);
    return;
  }
  int64_t forgotten = 0;
  try {
    auto conn = c.siteConnection();
    // A missing connection is reported through the same error table as a database failure.
    if (!conn) throw db::DbError("no site connection");
    forgotten = forgetLinkHistory(*conn, kind.commandName, c.ItemID);
  } catch (const db::DbError& e) {
    host::ShowErrorTable("清除链接记录出错！<br />" + c.htmlEncode(e.what()));
    return;
  }
  // The message states how many link records forgetLinkHistory reported as removed.
  host::AlertRedirect("已清除此项目的 " + std::to_string(forgotten) + " 条链接记录，下次采集将重新获取列表中的全部链接。",
                      "?ChannelID=" + num(c.ChannelID));
}

void cloneItem(ContentCollection& c, const ContentKind& kind) {
  c.ItemID = c.requestNumber("ItemID");
  if (c.ItemID == 0) {
    host::AlertBack(kBadParameter);
    return;
  }
  // The source must belong to the current channel as well as match the ItemID.
  auto src = openRecordset(c, "SELECT * FROM " + kind.itemTable + " WHERE ChannelID=" + num(c.ChannelID) +
                                  " And ItemID=" + num(c.ItemID));
  if (src->Eof()) {
    host::AlertBack(kBadParameter);
    return;
  }
  // "ItemID is null" matches no rows, so this opens an empty recordset only to add one row. The
  // optimistic lock lets Update write it.
  const std::string addSql = "SELECT * FROM " + kind.itemTable + " WHERE (ItemID is null)";
  auto rs = openRecordset(c, addSql, db::adLockOptimistic);
  try {
    rs->AddNew();
    for (const auto& col : kind.cloneBeforeTime) rs->SetField(col, src->Field(col));
    // lastime is stamped with the present time between the kind's two column lists, in the order
    // the kind describes.
    rs->SetField("lastime", Variant(now()));
    for (const auto& col : kind.cloneAfterTime) rs->SetField(col, src->Field(col));
    // ItemName is set after the copied columns, so it ends up as the source's name with the clone
    // suffix.
    rs->SetField("ItemName", Variant(toTextOrEmpty(src->Field("ItemName")) + std::string(kCloneSuffix)));
    rs->Update();
  } catch (const db::DbError&) {
    // On a database error failQuery reports the insert query. The recordsets are still closed
    // afterwards.
    failQuery(c, addSql);
  }
  rs->Close();
  src->Close();
  host::AlertRedirect("恭喜您！采集项目克隆成功。", "?ChannelID=" + num(c.ChannelID));
}

void writeStepMenu(ContentCollection& c, int32_t itemId) {
  // Every step link carries both the channel and the item, so each step opens the same item in the
  // same channel.
  const std::string tail = "&ChannelID=" + num(c.ChannelID) + "&ItemID=" + num(itemId);
  c.write("<tr><td colspan=\"2\" align=\"center\" class=\"tablerow2\">"
          "<a href=\"?ChannelID=" + num(c.ChannelID) + "\"><font color=\"green\">管理首页</font></a> | "
          "<a href=\"?action=edit" + tail + "\" class=\"showmenu\">设置第一步</a> | "
          "<a href=\"?action=step2" + tail + "\" class=\"showmenu\">设置第二步</a> | "
          "<a href=\"?action=step3" + tail + "\" class=\"showmenu\">设置第三步</a> | "
          "<a href=\"?action=demo" + tail + "\" class=\"showmenu\">项目演示</a> | "
          "<a href=\"?action=begin" + tail + "\"><font color=\"red\">开始采集</font></a></td></tr>");
}

// ---- the members every kind's class answers with these pages --------------------------

void ContentCollection::ShowItemList() { writeItemList(*this, kind()); }

void ContentCollection::DeleteItems() { deleteItems(*this, kind()); }

void ContentCollection::CloneItem() { cloneItem(*this, kind()); }

void ContentCollection::ForgetLinks() { forgetItemLinks(*this, kind()); }

void ContentCollection::ShowStepMenu(int32_t itemId) { writeStepMenu(*this, itemId); }

// Uses the kind's lowerCaseLookups setting, as the item list rows do.
std::string ContentCollection::GetClassName(int32_t classId) {
  return collect::GetClassName(toolkit(), classId, kind().lowerCaseLookups);
}

// Uses the kind's lowerCaseLookups setting, as the item list rows do.
std::string ContentCollection::GetSpecialName(int32_t specialId) {
  return collect::GetSpecialName(toolkit(), specialId, kind().lowerCaseLookups);
}

}  // namespace tv::collect
