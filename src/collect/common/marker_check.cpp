// The quick marker test after a wizard step's save.
#include "collect/common/marker_check.h"

#include <optional>

#include "collect/common/admin_query.h"
#include "collect/common/content_collection.h"
#include "collect/common/run_protocol.h"
#include "collect/common/wizard_steps.h"
#include "platform/automation/convert.h"
#include "platform/db/db.h"
#include "platform/pagehost/pagehost.h"
#include "platform/text/strings.h"
#include "toolkit/marker_match.h"
#include "toolkit/vbprocess.h"

namespace tv::collect {

namespace {

// Links and addresses taken from the remote page are HTML-encoded before they go into the hint's
// markup.
std::string escaped(const std::string& s) { return page::htmlEncode(s); }

// What the test says when a remote page does not come back in time; the wording of the
// source view's alerts for the same failures.
constexpr std::string_view kListUnreachable = "获取远程信息出错！请确定你的远程列表URL输入无误。";
constexpr std::string_view kArticleUnreachable = "获取远程信息出错！请确定你的远程连接代码输入无误。";

// The hint as one row under the form; ok colours it as a success.
std::string hintRow(bool ok, const std::string& html) {
  // The id markerhint is the same for both hints; ok only chooses the success or failure class.
  return std::string("<div class=\"tv-hint ") + (ok ? "tv-hint-ok" : "tv-hint-bad") +
         "\" id=\"markerhint\"><b>代码测试：</b>" + html + "</div>";
}

// The item's list address, encoding and both rule strings, as the wizard's test reads them.
struct ItemMarkers {
  std::string listUrl, encoding;
  RuleList list, info;
};

// Reads them for the hint after a save; nothing when no hint is due or the row is gone.
std::optional<ItemMarkers> markersForHint(ContentCollection& c, const ContentKind& kind) {
  // A hint is due only after a requested change to an item that has an id. A new or unsaved item
  // (ItemID 0) gets none.
  if (!wizard::changeRequested(c) || c.ItemID <= 0) return std::nullopt;
  try {
    c.flush();  // the form is complete: the administrator need not wait for the test
    // Both ids are numbers formatted with to_string, and the row must belong to the current
    // channel.
    auto rs = openRecordset(c, "SELECT Encoding,RemoteListUrl,FindListCode,FindInfoCode FROM " + kind.itemTable +
                                   " WHERE ChannelID=" + std::to_string(c.ChannelID) +
                                   " And ItemID=" + std::to_string(c.ItemID));
    if (rs->Eof()) return std::nullopt;
    auto& tk = c.toolkit();
    // The rule strings are trimmed the way a run trims them, so the test cuts with the same
    // markers a run would.
    ItemMarkers m{toTextOrEmpty(rs->Field("RemoteListUrl")), toTextOrEmpty(rs->Field("Encoding")),
                  RuleList(tk.ReplaceTrim(toTextOrEmpty(rs->Field("FindListCode")), false)),
                  RuleList(tk.ReplaceTrim(toTextOrEmpty(rs->Field("FindInfoCode")), false))};
    rs->Close();
    return m;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

ListMarkerResult testListMarkers(toolkit::VBProcess& tk, const std::string& listUrl, const std::string& encoding,
                                 const RuleList& list) {
  ListMarkerResult r;
  const std::string url = text::Trim(listUrl);
  // An empty answer counts as not fetched: a timeout after kMarkerTestTimeoutMs and an empty body
  // look the same here.
  const std::string page = tk.ReplaceTrim(tk.GetRemoteData(url, text::Trim(encoding), kMarkerTestTimeoutMs), false);
  if (page.empty()) return r;
  r.fetched = true;
  // list[0] and list[1] cut the list region; the region is then trimmed with true, a different
  // trim from the page's.
  const std::string region = tk.ReplaceTrim(tk.CutFixed(page, list[0], list[1], false), true);
  if (region.empty()) return r;
  r.regionFound = true;
  // list[2] and list[3] cut the links. listFileText turns them into CRLF-separated lines made
  // absolute against url, and empty lines are dropped below.
  const std::string lines = listFileText(tk, GatheredLinks{tk.FindMatch(region, list[2], list[3], false), url, {}}, {});
  for (const std::string& line : text::Split(lines, "\r\n"))
    if (!line.empty()) r.links.push_back(line);
  return r;
}

std::vector<MissingMarker> missingMarkers(const std::string& page, const RuleList& info,
                                          const std::vector<MarkerField>& fields) {
  std::vector<MissingMarker> missing;
  for (const auto& f : fields) {
    // A field whose start marker is not set is neither cut nor reported.
    if (!info.isSet(f.start)) continue;
    // Found the way a run cuts it; when not, the start marker alone tells which end failed.
    bool found = false;
    try {
      // An empty end marker, or a FindRegions call that throws, both count as not found.
      found = !info[f.end].empty() && !toolkit::FindRegions(page, info[f.start], info[f.end], false, false).empty();
    } catch (const std::exception&) {
    }
    if (found) continue;
    // When the start marker occurs, the end marker is named as missing. For a label X with its
    // start present, the entry is X + "结束代码".
    const bool startFound = page.find(info[f.start]) != std::string::npos;
    missing.push_back({f.label + (startFound ? "结束代码" : "开始代码"), f.required});
  }
  return missing;
}

std::string listMarkerHint(toolkit::VBProcess& tk, const std::string& listUrl, const std::string& encoding,
                           const RuleList& list) {
  const ListMarkerResult r = testListMarkers(tk, listUrl, encoding, list);
  if (!r.fetched) return hintRow(false, std::string(kListUnreachable));
  if (!r.regionFound) return hintRow(false, "列表开始代码或列表结束代码在远程列表页中没有找到。");
  if (r.links.empty()) return hintRow(false, "在列表区域中没有找到连接，请检查连接开始代码和连接结束代码。");
  std::string html = "在远程列表页中找到 " + std::to_string(r.links.size()) + " 个连接";
  // With 5 links and 3 shown, the text reads "，前 3 个：" and lists 3 of them. With 2 links it ends
  // in "：" and lists both.
  html += r.links.size() > kMarkerTestLinksShown ? "，前 " + std::to_string(kMarkerTestLinksShown) + " 个：" : "：";
  html += "<ul>";
  for (size_t i = 0; i < r.links.size() && i < kMarkerTestLinksShown; ++i) html += "<li>" + escaped(r.links[i]) + "</li>";
  return hintRow(true, html + "</ul>");
}

std::string articleMarkerHint(toolkit::VBProcess& tk, const std::string& listUrl, const std::string& encoding,
                              const RuleList& list, const RuleList& info, const std::vector<MarkerField>& fields) {
  std::string url;
  // firstArticleUrl fills url on success and returns a non-empty reason when there is no first
  // article to test.
  const std::string failure =
      wizard::firstArticleUrl(tk, text::Trim(listUrl), text::Trim(encoding), list, url, kMarkerTestTimeoutMs);
  if (!failure.empty()) return hintRow(false, "没有找到可以测试的第一篇：" + failure);
  const std::string where = "第一篇（<a href=\"" + escaped(url) + "\" target=\"_blank\">" + escaped(url) + "</a>）";
  const std::string page = tk.ReplaceTrim(tk.GetRemoteData(url, text::Trim(encoding), kMarkerTestTimeoutMs), false);
  // The article fetch uses the same timeout; an empty answer stops the test before any marker is
  // checked.
  if (page.empty()) return hintRow(false, where + "没有取回，无法测试：" + std::string(kArticleUnreachable));
  const std::vector<MissingMarker> missing = missingMarkers(page, info, fields);
  if (missing.empty()) return hintRow(true, "各项开始代码和结束代码在" + where + "中都找到了。");
  bool requiredMissing = false;
  std::string html = "以下代码在" + where + "中没有找到：<ul>";
  for (const auto& m : missing) {
    html += "<li>" + m.label + (m.required ? "" : "（可选项，这一篇可能本来就没有）") + "</li>";
    requiredMissing = requiredMissing || m.required;
  }
  // Optional fields missing from this one article still give a success-coloured hint. Any required
  // field missing makes it a failure.
  return hintRow(!requiredMissing, html + "</ul>");
}

void writeListMarkerHint(ContentCollection& c, const ContentKind& kind) {
  // Nothing is written when markersForHint finds no hint due or no row.
  if (auto m = markersForHint(c, kind)) c.write(listMarkerHint(c.toolkit(), m->listUrl, m->encoding, m->list));
}

void writeArticleMarkerHint(ContentCollection& c, const ContentKind& kind, const std::vector<MarkerField>& fields) {
  if (auto m = markersForHint(c, kind))
    c.write(articleMarkerHint(c.toolkit(), m->listUrl, m->encoding, m->list, m->info, fields));
}

}  // namespace tv::collect
