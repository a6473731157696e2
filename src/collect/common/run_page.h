// Reading the pages a collection run writes, as a browser would follow them: the refresh
// that leads to the next request, the progress block, the article report and the messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tv::collect {

// The request a run page sends the browser to next.
struct NextStep {
  std::string action;  // "savenew" (the next capture) or "yes" (the run is over)
  std::string query;   // the query string to request, rebuilt from the known keys only
  int32_t page = -1;   // the line number the next capture takes (-1 when absent)
  int delayMs = 0;     // how long the page waits before it goes there
};

// The last refresh of a run page (reFresh, buildRefresh or the closing meta refresh) that
// stays on scriptFileName and on item itemId; nullopt when the page leads nowhere (the chain
// ends, or a page tried to send the run somewhere else).
std::optional<NextStep> nextStepOf(std::string_view page, std::string_view scriptFileName, int32_t itemId);

// The status line of a capture request.
struct ProgressLine {
  int32_t lines = 0;  // how many lines the list file holds
  int32_t page = 0;   // the line this request captures
};
// The progress block of a capture page; nullopt when the page has none.
std::optional<ProgressLine> progressOf(std::string_view page);

// What a capture page reported about its article.
struct ArticleReport {
  std::string title;   // "" when the page shows none ("<kind>标题：" or "目标软件：" line)
  std::string status;  // "采集成功" / "采集失败" / ""
  std::string detail;  // the status detail ("目标文章已存在，不予采集")
  std::string error;   // the text of an error table, "" when none
};
ArticleReport articleReportOf(std::string_view page);

// Where a file transfer streamed into a capture page stands, read from its progress scripts.
struct TransferReport {
  int64_t received = -1;  // bytes so far (-1: no speed line yet)
  int64_t total = -1;     // bytes of the whole file (-1: not told)
  std::string speed;      // the speed text ("12.5 KB/s")
  int32_t barWidth = -1;  // the bar's last width, 0 to 400 (-1: no bar)
};
// The last progress of a page piece; nullopt when the piece holds no progress script.
std::optional<TransferReport> transferReportOf(std::string_view piece);

// The message a page gives a person: an alert's text, else an error table's text, else the
// page's whole text; tags removed, entities decoded, blank runs folded.
std::string pageMessage(std::string_view page);

// Page HTML as plain text: scripts and tags removed, line breaks at <br> and block ends,
// the common entities decoded, each line trimmed, empty lines dropped.
std::string htmlToText(std::string_view html);

}  // namespace tv::collect
