// The run history page: the list of recent runs and one run's details.
#include "app/site/collect_runs_page.h"

#include <optional>

#include "app/collect/collect_options.h"
#include "collect/common/run_history.h"
#include "platform/automation/convert.h"
#include "platform/automation/registry.h"
#include "platform/db/db.h"
#include "platform/pagehost/form_data.h"
#include "platform/pagehost/pagehost.h"
#include "platform/text/strings.h"

namespace tv::app {

namespace {

std::string enc(std::string_view s) { return page::htmlEncode(s); }
// These accessors dereference without checking; ShowPage returns early when the current page lacks
// a request or a response, before any of them is used.
page::Response& out() { return *page::currentPage().response; }
const page::Request& in() { return *page::currentPage().request; }

// A positive 32-bit number written in digits only; nullopt for anything else.
std::optional<int32_t> positiveNumber(std::string_view s) {
  // Ten digits is the most a 32-bit value needs and cannot overflow the 64-bit sum; signs and
  // spaces fail the digit test, and 0 or anything above INT32_MAX, such as "2147483648", is
  // refused after the loop.
  if (s.empty() || s.size() > 10) return std::nullopt;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (v <= 0 || v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(v);
}

// Each known outcome gets its label; any other outcome text is shown as stored.
std::string outcomeText(const std::string& outcome) {
  if (outcome == "running") return "进行中";
  if (outcome == "finished") return "完成";
  if (outcome == "failed") return "失败";
  if (outcome == "stopped") return "已停止";
  if (outcome == "abandoned") return "已中断";
  return outcome;
}

// A kind this build knows is shown by its module name, an unknown one by its stored name.
std::string kindText(const std::string& kind) {
  const CollectKind* k = collectKindOf(kind);
  return k ? k->moduleName : kind;
}

std::string viaText(const std::string& via) { return via == "browser" ? "浏览器" : via; }

}  // namespace

void CollectRunsPage::ShowPage() {
  if (!page::currentPage().request || !page::currentPage().response) return;
  const std::string runText = text::Trim(in().Item("RunID"));
  // RunID takes precedence: when present, kind and ItemID are not read.
  if (!runText.empty()) {
    auto run = positiveNumber(runText);
    if (!run) return Refuse(400, "运行记录编号须是正整数。");
    return WriteRun(*run);
  }
  // Only a known kind's name reaches the query.
  const std::string kind = text::Trim(in().Item("kind"));
  // A non-empty kind must be known to this build; an empty one means no kind filter.
  if (!kind.empty() && !collectKindOf(kind)) return Refuse(400, "没有这种采集类型。");
  const std::string itemText = text::Trim(in().Item("ItemID"));
  // An absent ItemID becomes 0, which WriteList treats as no item filter; a present one must be a
  // positive number.
  auto item = itemText.empty() ? std::optional<int32_t>(0) : positiveNumber(itemText);
  if (!item) return Refuse(400, "采集项目编号须是正整数。");
  WriteList(kind, *item);
}

// The status is set before the body is written; the message is encoded and followed by a link back
// to the unfiltered list.
void CollectRunsPage::Refuse(int status, std::string_view message) {
  out().SetStatus(status);
  out().Write("<h1 class=\"tv-title\">采集运行记录</h1>\n<div class=\"tv-error\">" + enc(message) +
              "</div>\n<p><a href=\"" + ScriptFileName + "\">返回运行记录</a></p>\n");
}

void CollectRunsPage::WriteList(const std::string& kind, int32_t itemId) {
  std::vector<collect::RunRecord> runs;
  try {
    auto conn = db::connect(ConnString);
    // At most kListedRuns runs are asked for; a failed connection or query becomes a 500 page
    // carrying the exception text.
    runs = collect::recentRuns(*conn, kind, itemId, kListedRuns);
    conn->Close();
  } catch (const std::exception& e) {
    return Refuse(500, std::string("读取运行记录出错：") + e.what());
  }
  std::string h = "<h1 class=\"tv-title\">采集运行记录</h1>\n";
  // The filter notice appears only when kind or item narrows the list; with a kind and item 0 it
  // names the kind alone.
  if (!kind.empty() || itemId > 0)
    h += "<p>只显示" + (kind.empty() ? std::string() : enc(kindText(kind))) +
         (itemId > 0 ? "项目 " + std::to_string(itemId) : std::string("项目")) + " 的运行。<a href=\"" + ScriptFileName +
         "\">显示全部</a></p>\n";
  h += "<table width=\"98%\" border=\"0\" align=\"center\" cellpadding=\"3\" cellspacing=\"1\" class=\"tableborder\" "
       "id=\"runs\">\n<tr><th>编号</th><th>类型</th><th>采集项目</th><th>开始时间</th><th>结束时间</th><th>启动者</th>"
       "<th>来源</th><th>页面</th><th>成功</th><th>跳过</th><th>已知链接</th><th>失败</th><th>结果</th></tr>\n";
  // The empty-list row spans all 13 header columns.
  if (runs.empty()) h += "<tr><td align=center colspan=13 class=TableRow2>还没有运行记录。</td></tr>\n";
  for (const auto& r : runs) {
    const std::string id = std::to_string(r.runId);
    const std::string cell = "<td class=\"tablerow1\" align=\"center\">";
    // Each row carries the run id and raw outcome as data attributes; the item link filters the
    // list by this row's kind and item, with & written as &amp; in the attribute; the page cell
    // shows handled/lines and the resume point when resumedFrom > 0, and the outcome links to the
    // run's details only when it has messages.
    h += "<tr data-run=\"" + id + "\" data-outcome=\"" + enc(r.outcome) + "\">" + cell + "<a href=\"" + ScriptFileName +
         "?RunID=" + id + "\">" + id + "</a></td>" + cell + enc(kindText(r.kind)) + "</td><td class=\"tablerow1\">" +
         "<a href=\"" + ScriptFileName + "?kind=" + page::urlEncode(r.kind) + "&amp;ItemID=" + std::to_string(r.itemId) +
         "\">" + std::to_string(r.itemId) + "</a> " + enc(r.itemName) + "</td>" + cell + enc(r.startTime) + "</td>" + cell +
         enc(r.endTime) + "</td>" + cell + enc(r.startedBy) + "</td>" + cell + enc(viaText(r.via)) + "</td>" + cell +
         std::to_string(r.handled) + "/" + std::to_string(r.lines) +
         (r.resumedFrom > 0 ? "（自第 " + std::to_string(r.resumedFrom) + " 个）" : std::string()) + "</td>" + cell +
         std::to_string(r.stored) + "</td>" +
         cell + std::to_string(r.skipped) + "</td>" + cell + std::to_string(r.known) + "</td>" + cell + std::to_string(r.failed) + "</td>" + cell +
         (r.messages.empty() ? enc(outcomeText(r.outcome))
                             : "<a href=\"" + ScriptFileName + "?RunID=" + id + "\">" + enc(outcomeText(r.outcome)) +
                                   "（" + std::to_string(r.messages.size()) + " 条信息）</a>") +
         "</td></tr>\n";
  }
  // The note states how many error messages each run keeps, taken from kRunMessagesKept.
  h += "</table>\n<p class=\"tv-note\">每次采集（浏览器中或 tolvamer collect）都留下一条记录，保留前 " +
       std::to_string(collect::kRunMessagesKept) + " 条出错信息。“已中断”表示浏览器在采集途中离开，之后同一项目又开始了新的采集。"
       "“已知链接”是此项目以前的采集已经完成、这次没有再请求远程页面的链接。</p>\n";
  out().Write(h);
}

void CollectRunsPage::WriteRun(int32_t runId) {
  std::optional<collect::RunRecord> run;
  try {
    auto conn = db::connect(ConnString);
    // runById gives nullopt for an unknown id, which becomes 404 below; database errors become 500
    // as in the list.
    run = collect::runById(*conn, runId);
    conn->Close();
  } catch (const std::exception& e) {
    return Refuse(500, std::string("读取运行记录出错：") + e.what());
  }
  if (!run) return Refuse(404, "没有这条运行记录。");
  const auto& r = *run;
  // row inserts value unencoded, so each caller encodes the parts that come from the record.
  auto row = [](std::string_view name, const std::string& value) {
    return "<tr><td class=\"tablerow1\" align=\"right\" width=\"25%\">" + std::string(name) +
           "</td><td class=\"tablerow1\">" + value + "</td></tr>\n";
  };
  std::string h = "<h1 class=\"tv-title\">采集运行记录 " + std::to_string(r.runId) + "</h1>\n"
                  "<table width=\"98%\" border=\"0\" align=\"center\" cellpadding=\"3\" cellspacing=\"1\" "
                  "class=\"tableborder\" id=\"run\">\n";
  h += row("采集项目：", enc(kindText(r.kind)) + " " + std::to_string(r.itemId) + " " + enc(r.itemName));
  h += row("启动者：", enc(r.startedBy) + "（" + enc(viaText(r.via)) + "）");
  h += row("开始时间：", enc(r.startTime));
  h += row("结束时间：", enc(r.endTime));
  h += row("结果：", enc(outcomeText(r.outcome)));
  // One cell holds handled / lines, then stored, skipped with the known links counted among the
  // skipped, then failed.
  h += row("页面：", std::to_string(r.handled) + " / " + std::to_string(r.lines) + "，成功 " + std::to_string(r.stored) +
                        "，跳过 " + std::to_string(r.skipped) + "（其中已知链接 " +
                        std::to_string(r.known) + "，未请求远程页面）" + "，失败 " + std::to_string(r.failed));
  h += row("列表页面：", "未变化（304）" + std::to_string(r.notModified) + " 个");
  // The resume row appears only for a run that continued an earlier one.
  if (r.resumedFrom > 0) h += row("继续采集：", "继续上次没有完成的采集，从第 " + std::to_string(r.resumedFrom) + " 个页面开始");
  std::string messages;
  for (const auto& m : r.messages) messages += "<li>" + enc(m) + "</li>";
  // Messages form an ordered list; with none the cell shows a single word instead.
  h += row("信息：", messages.empty() ? "没有" : "<ol id=\"messages\">" + messages + "</ol>");
  // The second link filters the list to this run's kind and item, like the item links of the list.
  h += "</table>\n<p><a href=\"" + ScriptFileName + "\">返回运行记录</a> | <a href=\"" + ScriptFileName + "?kind=" +
       page::urlEncode(r.kind) + "&amp;ItemID=" + std::to_string(r.itemId) + "\">这个项目的全部运行</a></p>\n";
  out().Write(h);
}

const MemberTable<CollectRunsPage>& CollectRunsPage::members() {
  static const MemberTable<CollectRunsPage> table = [] {
    MemberTable<CollectRunsPage> t;
    // The host sets ConnString, which each request uses to open the collection database, and
    // ScriptFileName, the target of every link on the page.
    t.let("ConnString", [](CollectRunsPage& s, const Variant& v) { s.ConnString = toTextOrEmpty(v); });
    t.let("ScriptFileName", [](CollectRunsPage& s, const Variant& v) { s.ScriptFileName = toTextOrEmpty(v); });
    // ShowPage takes no arguments and returns an empty Variant; its output goes to the current
    // response.
    t.method("ShowPage", 0, 0, [](CollectRunsPage& s, Args&) {
      s.ShowPage();
      return Variant();
    });
    return t;
  }();
  return table;
}

void registerCollectRunsPage() {
  // Each creation through the ProgID yields a new page object with the default script name and an
  // empty connection string.
  registerProgID("Tolvamer.CollectRunsPage", [] { return std::make_shared<CollectRunsPage>(); });
}

}  // namespace tv::app
