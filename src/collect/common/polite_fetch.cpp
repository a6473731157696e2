// The robots.txt check and the host's pace around each captured line (polite_fetch.h).
#include "collect/common/polite_fetch.h"

#include <algorithm>

#include "collect/common/content_collection.h"
#include "collect/common/page_text.h"
#include "host/messages.h"
#include "platform/http/host_pace.h"
#include "platform/http/host_slots.h"
#include "platform/text/strings.h"
#include "toolkit/robots_gate.h"

namespace tv::collect {

std::string detailLinkOf(const ContentCollection& c, const std::string& line) {
  // Only thumbnail kinds split on "|", and only when the line actually has two or more parts. Any
  // other line is taken whole, trimmed.
  if (c.kind().listLine == ListLine::LinkAndThumbnail) {
    const auto parts = text::Split(line, "|");
    if (parts.size() >= 2) return text::Trim(parts[0]);
  }
  return text::Trim(line);
}

std::string runName(ContentCollection& c) {
  // Runs are keyed as commandName:ItemID, so two items, or two kinds sharing an item number, keep
  // separate robots state.
  return c.kind().commandName + ":" + std::to_string(c.requestNumber("ItemID"));
}

bool refusedByRobots(ContentCollection& c, const std::string& line, CaptureResult& r) {
  const toolkit::RobotsVerdict v = toolkit::processRobotsGate().check(runName(c), detailLinkOf(c, line));
  switch (v.kind) {
    case toolkit::RobotsVerdict::Kind::Allowed:
      return false;
    case toolkit::RobotsVerdict::Kind::Unreadable:
      // Not the site's rule but a failure to learn it: the line fails, with why.
      host::ShowErrorTable(c.htmlEncode(v.message));
      markFailed(r, v.message);
      return true;
    case toolkit::RobotsVerdict::Kind::Disallowed:
      // A disallowed link is a rule skip, not a failure. The page shows the kind's skipped text
      // and the encoded reason.
      r.outcome = LineOutcome::SkippedByRule;
      r.message = v.message;
      c.write("<script>txt1.innerHTML='" + scriptString(c.kind().outcome.skipped) + "';txt2.innerHTML='" +
              scriptString(c.htmlEncode(v.message)) + "';</script>\r\n");
      // Flushed at once so the administrator sees the skip while the run continues.
      c.flush();
      return true;
  }
  // Reached only for a verdict outside the three handled kinds; it is treated as allowed.
  return false;
}

void forgetRobotsOfRun(ContentCollection& c) { toolkit::processRobotsGate().endRun(runName(c)); }

int32_t pauseAfterLine(ContentCollection& c, const std::string& line) {
  // The pace is kept per host of the detail link, starting from the item's setInterval in
  // milliseconds.
  const long pause = http::processHostPace().pauseMs(http::hostKey(detailLinkOf(c, line)), c.setInterval);
  // The pause is clamped because a long may hold more than an int32_t can.
  return static_cast<int32_t>(std::min<long>(pause, INT32_MAX));
}

}  // namespace tv::collect
