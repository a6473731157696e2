// The request-to-request protocol of a collection run, shared by the three kinds: the list
// stage's link gathering, the temporary list file, the progress block and the refresh
// scripts that bring the browser back for the next line.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "collect/common/rule_string.h"
#include "toolkit/conditional_fetch.h"

namespace tv::toolkit {
class VBProcess;
}

namespace tv::collect {

// Where the switched-off message sends the administrator for help.
inline constexpr std::string_view kSupportAddress = "https://tolvamer.org/support";

// The list pages of one item, as the list stage reads them.
struct ListSource {
  std::string remoteListUrl;  // the unpaged list page (blanks removed by the caller)
  std::string paginalList;    // the numbered page pattern ("*" or "{$pageid}")
  bool paged = false;
  int32_t startid = 0;
  int32_t lastid = 0;
  std::string encoding;
  RuleList listRules;         // FindListCode after ReplaceTrim, split at "$$$"
  // Also cut each link's own thumbnail from each list region, by list rule positions 5 and 6
  // (kinds whose list line is ListLine::LinkAndThumbnail, when position 4 asks for it): see
  // listEntries.
  bool thumbnails = false;
};

// The gathered links ("|||"-joined, as FindMatch gives them) and the address they resolve against.
struct GatheredLinks {
  std::string links;
  std::string base;
  std::string thumbnails;  // "|||"-joined, one piece per link, "" for a link without one
  int32_t listPages = 0;       // list pages asked for
  int32_t notModified = 0;     // of them, answered "not modified" (304)
  int32_t unchangedPages = 0;  // of them, unchanged since the last finished run (304s included)
  // Every list page is as the last finished run read it: there is nothing new to collect.
  bool nothingNew() const { return listPages > 0 && unchangedPages == listPages; }
};

// What the list stage keeps of each list page's answer between runs, so the next run can ask
// only for a page that changed.
class ListPageMemory {
 public:
  virtual ~ListPageMemory() = default;
  // The validators of the page's answer to the last run that finished its lines; empty when none.
  virtual toolkit::Validators validatorsOf(const std::string& url) = 0;
  // Keeps this run's answer of the page (body "" after a 304: the earlier one stands). True
  // when the page is as the last finished run read it.
  virtual bool keep(const std::string& url, const toolkit::Validators& v, const std::string& body) = 0;
};

// One entry of a list region: its link and the thumbnail that stands in the same entry.
struct ListEntry {
  std::string link;       // without its markers, as FindMatch cuts it
  std::string thumbnail;  // without its markers; "" when the entry has none
};
// The links of a list region (list rules 2 and 3), each once in the order FindMatch gives
// them, each with the thumbnail of its own entry (rules 5 and 6) when thumbnails is set. A
// thumbnail belongs to the link next to it in the region: the link it precedes when the
// region's first thumbnail comes before its first link, else the link it follows. Nothing
// is paired by counting, so an entry without a picture never takes its neighbour's.
std::vector<ListEntry> listEntries(const std::string& region, const RuleList& rules, bool thumbnails);

// The numbered page URL: every "*", then every "{$pageid}" (any letter case), replaced by k.
std::string pageUrl(std::string_view pattern, int32_t k);
// Fetches the list page(s) and cuts their links. nullopt when an unpaged or single list
// page is empty (the caller alerts). clientGone is asked before each page of a range; when
// it answers true the caller's page is ended by it. With memory each page is asked for only
// if it changed (a page that did not gives no links: the last run finished them all) and its
// answer is kept.
std::optional<GatheredLinks> gatherLinks(toolkit::VBProcess& tk, const ListSource& src,
                                         const std::function<void()>& checkClient, ListPageMemory* memory = nullptr);
// The list file's text: each piece longer than 5 characters made absolute against base,
// lines joined by CR LF (a dropped last piece leaves a trailing CR LF, as stored files have).
// With thumbnails (two characters or more of them) each line is the link, "|" and its own
// thumbnail made absolute; a link whose entry has no thumbnail is the link alone.
std::string listFileText(toolkit::VBProcess& tk, const GatheredLinks& gathered,
                         const std::function<void()>& checkClient);
// "tmpNewslist" + 12 + ".dat".
std::string listFileName(std::string_view prefix, int32_t itemId);
// Writes text in GB2312 to path, through a temporary file renamed into place. Throws on failure.
void saveListFile(const std::string& path, std::string_view text);
// The whole list file decoded from GB2312; "" when it is missing or unreadable.
std::string loadListFile(const std::string& path);

// The run's start time: the seconds-since-midnight timer with up to four decimals.
std::string startTimer();
// True when D is a plain decimal number (what startTimer writes); anything else must not
// reach the page's scripts.
bool validTimer(std::string_view d);
// Parses a whole, non-negative 32-bit line number; nullopt for anything else.
std::optional<int32_t> wholeNumber(std::string_view text);

// Everything the progress block shows.
struct Progress {
  int32_t lines = 0;     // N
  int32_t page = 0;      // the line captured now
  std::string succeeded; // Session("SucceedCount") as text
  std::string scriptFileName;
  int32_t channelId = 0;
  std::string d;
};
// The percentage text of page of lines ("33.33").
std::string percentText(int32_t page, int32_t lines);
// The progress block: status line, bar, percentage and the stop button. The status line
// counts from 1 and the bar and percentage include the line captured now (page + 1 of
// lines, at most lines); the stop button carries page itself.
std::string progressBlock(const Progress& p);
// The script that loads line page + 1 after interval milliseconds.
std::string nextLineScript(const std::string& scriptFileName, int32_t channelId, int32_t page, int32_t itemId,
                           const std::string& d, int32_t interval);
// The closing refresh to the item list with action "yes".
std::string closingRefresh(const std::string& scriptFileName, int32_t channelId, int32_t page, const std::string& d);
// The link back to the channel's item list, written under an error that ends a run, so the
// page is no dead end.
std::string backToListLink(int32_t channelId);
// The list stage's script that starts the first capture request after one second.
std::string firstCaptureScript(const std::string& scriptFileName, int32_t channelId, int32_t itemId);

}  // namespace tv::collect
