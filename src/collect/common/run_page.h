// Reading the pages a collection run writes, as a browser would follow them: the refresh
// that leads to the next request, the progress block and the messages. What became of a
// line is never read here: the capture's typed result (capture_result.h) tells it.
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
  int32_t page = 0;   // the number the status line shows: the line this request captures, from 1
};
// The progress block of a capture page; nullopt when the page has none.
std::optional<ProgressLine> progressOf(std::string_view page);

// The message a page gives a person: an alert's text, else an error table's text, else the
// page's whole text; tags removed, entities decoded, blank runs folded.
std::string pageMessage(std::string_view page);

// Page HTML as plain text: scripts and tags removed, line breaks at <br> and block ends,
// the common entities decoded, each line trimmed, empty lines dropped.
std::string htmlToText(std::string_view html);

}  // namespace tv::collect
