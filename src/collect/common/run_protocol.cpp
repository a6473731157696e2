// The run protocol pieces shared by the three collection kinds.
#include "collect/common/run_protocol.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/automation/convert.h"
#include "platform/db/db.h"
#include "platform/text/strings.h"
#include "toolkit/marker_match.h"
#include "toolkit/vbprocess.h"

namespace tv::collect {

std::string pageUrl(std::string_view pattern, int32_t k) {
  const std::string n = std::to_string(k);
  std::string url = text::Replace(pattern, "*", n);
  return text::Replace(url, "{$pageid}", n, text::Compare::Text);
}

namespace {

// The links (and, when asked, the thumbnails) of one fetched list page.
struct PageLinks {
  std::string links;
  std::string thumbnails;
};

// The text of a match without its markers.
std::string inner(const std::string& region, const toolkit::Span& sp, long startLen, long lastLen) {
  const std::string match = region.substr(sp.offset, sp.length);
  return text::Mid(match, startLen + 1, text::Len(match) - startLen - lastLen);
}

PageLinks linksOf(toolkit::VBProcess& tk, const std::string& page, const ListSource& src) {
  const RuleList& l = src.listRules;
  std::string region = tk.ReplaceTrim(tk.CutFixed(page, l[0], l[1], false), true);
  if (!src.thumbnails) return PageLinks{tk.FindMatch(region, l[2], l[3], false), {}};
  // Links and thumbnails travel as two lists of the same length, entry by entry.
  PageLinks out;
  bool first = true;
  for (const auto& e : listEntries(region, l, true)) {
    if (!first) {
      out.links += "|||";
      out.thumbnails += "|||";
    }
    first = false;
    out.links += e.link;
    out.thumbnails += e.thumbnail;
  }
  return out;
}

GatheredLinks single(const PageLinks& p, const std::string& base) { return GatheredLinks{p.links, base, p.thumbnails}; }

std::string fetchPage(toolkit::VBProcess& tk, const std::string& url, const std::string& encoding) {
  return tk.ReplaceTrim(tk.GetRemoteData(url, encoding), false);
}

// One list page, counted in counts; with memory asked for only when it changed.
struct ListFetch {
  std::string page;        // "" when the fetch failed or the page did not change (304)
  bool unchanged = false;  // as the last finished run read it
};
ListFetch fetchListPage(toolkit::VBProcess& tk, const std::string& url, const std::string& encoding,
                        ListPageMemory* memory, GatheredLinks& counts) {
  ++counts.listPages;
  if (!memory) return {fetchPage(tk, url, encoding), false};
  toolkit::Validators v = memory->validatorsOf(url);
  ListFetch f;
  f.page = tk.ReplaceTrim(toolkit::GetRemoteDataIfChanged(url, encoding, v), false);
  if (v.notModified) ++counts.notModified;
  if (f.page.empty() && !v.notModified) return f;
  f.unchanged = memory->keep(url, v, f.page);
  if (f.unchanged) ++counts.unchangedPages;
  return f;
}

void takeCounts(GatheredLinks& to, const GatheredLinks& from) {
  to.listPages = from.listPages;
  to.notModified = from.notModified;
  to.unchangedPages = from.unchangedPages;
}

}  // namespace

std::vector<ListEntry> listEntries(const std::string& region, const RuleList& l, bool thumbnails) {
  std::vector<ListEntry> out;
  if (l[2].empty() || l[3].empty()) return out;
  std::vector<toolkit::Span> links, pictures;
  try {
    links = toolkit::FindRegions(region, l[2], l[3], true, true);
    if (thumbnails && !l[5].empty() && !l[6].empty()) pictures = toolkit::FindRegions(region, l[5], l[6], true, true);
  } catch (const std::exception&) {
    return out;  // markers that make no valid pattern find nothing
  }
  if (links.empty()) return out;
  // Which link a picture belongs to is read from the markup, never from counting: an entry
  // opens with the same tag each time (the last tag before the region's first link or
  // picture). A picture after such an opener belongs to the link that follows it; one
  // before any opener, to the link before it. When no opener repeats between the links, the
  // region's first picture says which way round entries are: before its first link, every
  // picture goes with the next link, else with the last one before it. So an entry without
  // a picture gets none, never its neighbour's.
  const size_t firstAt = pictures.empty() ? links.front().offset : std::min(links.front().offset, pictures.front().offset);
  const std::string head = region.substr(0, firstAt);
  const size_t tagAt = head.rfind('<');
  const std::string opener = tagAt == std::string::npos ? "" : text::Trim(head.substr(tagAt));
  auto opens = [&](size_t from, size_t to) {
    return to > from && region.substr(from, to - from).find(opener) != std::string::npos;
  };
  const bool openerRepeats =
      !opener.empty() && links.size() > 1 && opens(links.front().offset + links.front().length, links.back().offset);
  const bool leading = !pictures.empty() && pictures.front().offset < links.front().offset;
  std::vector<std::string> pictureOf(links.size());
  const long pictureStart = text::Len(l[5]), pictureEnd = text::Len(l[6]);
  for (const auto& pic : pictures) {
    // The links around the picture: before (the last starting at or before it) and after.
    size_t after = 0;
    while (after < links.size() && links[after].offset <= pic.offset) ++after;
    const bool hasBefore = after > 0;
    const size_t before = hasBefore ? after - 1 : 0;
    const size_t beforeEnd = hasBefore ? links[before].offset + links[before].length : 0;
    size_t owner = links.size();  // none
    if (hasBefore && pic.offset < beforeEnd) {
      owner = before;  // inside the link's own cut
    } else {
      const bool next = openerRepeats ? opens(beforeEnd, pic.offset) : leading;
      if (next && after < links.size())
        owner = after;
      else if (!next && hasBefore)
        owner = before;
      // A picture leading into the next link is the nearest one before it; one that follows
      // a link is the first after it.
      if (owner < links.size() && (next || pictureOf[owner].empty()))
        pictureOf[owner] = inner(region, pic, pictureStart, pictureEnd);
      continue;
    }
    if (pictureOf[owner].empty()) pictureOf[owner] = inner(region, pic, pictureStart, pictureEnd);
  }
  // Each link once, as FindMatch gives them (letter case ignored, markers removed); a repeat
  // inside one entry lends its picture to the first occurrence when that has none.
  std::vector<std::string> keys;
  for (size_t i = 0; i < links.size(); ++i) {
    std::string key = text::UCase(std::string_view(region).substr(links[i].offset, links[i].length));
    auto seen = std::find(keys.begin(), keys.end(), key);
    if (seen != keys.end()) {
      ListEntry& earlier = out[static_cast<size_t>(seen - keys.begin())];
      if (earlier.thumbnail.empty()) earlier.thumbnail = pictureOf[i];
      continue;
    }
    keys.push_back(std::move(key));
    std::string link = region.substr(links[i].offset, links[i].length);
    link = text::Replace(text::Replace(link, l[2], ""), l[3], "");
    out.push_back(ListEntry{std::move(link), std::move(pictureOf[i])});
  }
  return out;
}

std::optional<GatheredLinks> gatherLinks(toolkit::VBProcess& tk, const ListSource& src,
                                         const std::function<void()>& checkClient, ListPageMemory* memory) {
  const std::string& base = src.remoteListUrl;
  GatheredLinks counts;
  auto onePage = [&](const std::string& url, const std::string& resolveAgainst) -> std::optional<GatheredLinks> {
    const ListFetch f = fetchListPage(tk, url, src.encoding, memory, counts);
    if (f.page.empty() && !f.unchanged) return std::nullopt;
    GatheredLinks out = f.page.empty() ? GatheredLinks{"", resolveAgainst, ""} : single(linksOf(tk, f.page, src), resolveAgainst);
    takeCounts(out, counts);
    return out;
  };
  if (!src.paged) return onePage(base, base);
  const int32_t first = std::max<int32_t>(src.startid, 0);
  const int32_t last = std::max<int32_t>(src.lastid, 0);
  if (first == last) {
    std::string url = pageUrl(src.paginalList, first);
    return onePage(tk.CheckHTTP(url) ? url : base, url);
  }
  GatheredLinks out;
  for (int32_t k = std::min(first, last); k <= std::max(first, last); ++k) {
    if (checkClient) checkClient();
    std::string url = pageUrl(src.paginalList, k);
    const ListFetch f = fetchListPage(tk, (k > 1 || tk.CheckHTTP(url)) ? url : base, src.encoding, memory, counts);
    PageLinks found = f.page.empty() ? PageLinks{} : linksOf(tk, f.page, src);
    // Page startid's links come first whichever way the range runs.
    auto join = [&](std::string& all, const std::string& more) {
      all = first < last ? all + "|||" + more : more + "|||" + all;
    };
    join(out.links, found.links);
    if (src.thumbnails) join(out.thumbnails, found.thumbnails);
    out.base = url;
  }
  takeCounts(out, counts);
  return out;
}

std::string listFileText(toolkit::VBProcess& tk, const GatheredLinks& gathered,
                         const std::function<void()>& checkClient) {
  auto pieces = text::Split(gathered.links, "|||");
  const bool paired = text::Len(gathered.thumbnails) >= 2;
  const auto thumbs = paired ? text::Split(gathered.thumbnails, "|||") : std::vector<std::string>{};
  std::string out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (text::Len(pieces[i]) <= 5) continue;
    if (checkClient) checkClient();
    out += tk.FormatRemoteUrl(gathered.base, pieces[i]);
    // An entry without a picture of its own is written without one.
    if (paired && i < thumbs.size() && !text::Trim(thumbs[i]).empty())
      out += "|" + tk.FormatRemoteUrl(gathered.base, thumbs[i]);
    if (i + 1 < pieces.size()) out += "\r\n";
  }
  return out;
}

std::string listFileName(std::string_view prefix, int32_t itemId) {
  return std::string(prefix) + std::to_string(itemId) + ".dat";
}

void saveListFile(const std::string& path, std::string_view text) {
  db::Stream s;
  s.Open(3);
  s.SetType(2);
  s.SetCharset("GB2312");
  s.WriteText(text);
  s.SaveToFile(path, 2);
  s.Close();
}

std::string loadListFile(const std::string& path) {
  if (path.empty()) return "";
  try {
    db::Stream s;
    s.SetType(1);
    s.Open(3);
    s.LoadFromFile(path);
    s.SetPosition(0);
    s.SetType(2);
    s.SetCharset("GB2312");
    std::string text = s.ReadText(-1);
    s.Close();
    return text;
  } catch (const std::exception&) {
    return "";
  }
}

std::string startTimer() {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4f", std::round(timer() * 10000.0) / 10000.0);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

bool validTimer(std::string_view d) {
  if (d.empty() || d.size() > 20) return false;
  bool dot = false, digit = false;
  for (char c : d) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !dot) {
      dot = true;
    } else {
      return false;
    }
  }
  return digit;
}

std::optional<int32_t> wholeNumber(std::string_view t) {
  std::string s = text::Trim(t);
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  int32_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string percentText(int32_t page, int32_t lines) {
  double p = lines > 0 ? static_cast<double>(page) / lines * 100.0 : 0.0;
  return formatNumber(p, "0.00");
}

std::string progressBlock(const Progress& p) {
  // The line this request captures is counted as reached: its result shows under the block
  // until the next request, so the block never lags one line behind what the page shows.
  const int32_t shown = p.lines > 0 ? std::clamp(p.page, 0, p.lines - 1) + 1 : 0;
  const double ratio = p.lines > 0 ? static_cast<double>(shown) / p.lines : 0.0;
  const long width = static_cast<long>(ratio * 400.0);
  std::string stopUrl = p.scriptFileName + "?action=yes&ChannelID=" + std::to_string(p.channelId) + "&D=" + p.d +
                        "&page=" + std::to_string(p.page);
  std::string h = "<br><br>";
  h += "<table width=\"400\" border=\"0\" align=\"center\" cellpadding=\"0\" cellspacing=\"1\">";
  h += "<tr><td height=\"50\">总共需要采集 <font color=\"blue\"><b>" + std::to_string(p.lines) +
       "</b></font> 个页面，正在采集第 <font color=\"red\"><b>" + std::to_string(shown) +
       "</b></font>  个页面…… 成功采集：<font color=\"blue\"><b>" + p.succeeded + "</b></font></td></tr>";
  h += "<tr><td><table width=\"400\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\" "
       "style=\"border:1px solid #384780;background-color:#FFFFFF\"><tr><td>"
       "<table width=\"" + std::to_string(width) + "\" height=\"12\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\" "
       "bgcolor=\"#36D91A\"><tr><td></td></tr></table></td></tr></table></td></tr>";
  h += "<tr><td align=\"center\">" + percentText(shown, p.lines) + " %</td></tr>";
  h += "</table>";
  h += "<table width=\"400\" border=\"0\" align=\"center\" cellpadding=\"0\" cellspacing=\"1\"><tr><td align=\"center\">"
       "<input type=\"button\" name=\"stop\" value=\" 立即停止采集 \" onclick=\"window.location.href='" + stopUrl +
       "';\"></td></tr></table>";
  return h;
}

std::string nextLineScript(const std::string& scriptFileName, int32_t channelId, int32_t page, int32_t itemId,
                           const std::string& d, int32_t interval) {
  return "<script language='JavaScript'>\r\n"
         "function buildRefresh(){window.location.href='" + scriptFileName + "?action=savenew&ChannelID=" +
         std::to_string(channelId) + "&page=" + std::to_string(page + 1) + "&ItemID=" + std::to_string(itemId) +
         "&D=" + d + "';}\r\n"
         "setTimeout('buildRefresh()'," + std::to_string(interval) + ");\r\n"
         "</script>\r\n";
}

std::string closingRefresh(const std::string& scriptFileName, int32_t channelId, int32_t page, const std::string& d) {
  return "<meta http-equiv=\"refresh\" content=\"1;url='" + scriptFileName + "?action=yes&ChannelID=" +
         std::to_string(channelId) + "&page=" + std::to_string(page + 1) + "&D=" + d + "'\">";
}

std::string firstCaptureScript(const std::string& scriptFileName, int32_t channelId, int32_t itemId) {
  return "<script language='JavaScript'>\r\n"
         "function reFresh(){window.location.href='" + scriptFileName + "?action=savenew&ChannelID=" +
         std::to_string(channelId) + "&ItemID=" + std::to_string(itemId) + "';}\r\n"
         "setTimeout('reFresh()',1000);\r\n"
         "</script>\r\n";
}

std::string backToListLink(int32_t channelId) {
  return "<p align=\"center\" class=\"tv-back\"><a href=\"?ChannelID=" + std::to_string(channelId) +
         "\">返回采集项目列表</a></p>";
}

}  // namespace tv::collect
