// The end of a headless run of several items: one row per item in a table for the person,
// or one JSON document for monitoring.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "collect/common/run_history.h"

namespace tv::app {

// How one item's run went.
struct ItemSummary {
  int32_t itemId = 0;
  std::string name;
  std::string kind;         // the --kind name
  std::string outcome;      // "finished", "failed", "stopped" or "busy" (another run held it)
  int32_t done = 0;         // capture requests answered
  int32_t total = 0;        // lines in the list
  int64_t stored = 0;
  int32_t skipped = 0;
  int32_t failed = 0;
  int32_t known = 0;        // links known from earlier runs, skipped without a request
  int32_t notModified = 0;  // list pages that answered "not modified" (304)
  bool nothingNew = false;  // no list page changed since the last finished run
  int32_t resumedFrom = 0;  // the line (1-based) an unfinished run went on from; 0: from the start
  int64_t bytes = 0;        // bytes the file transfers reported
  double seconds = 0;
  std::string message;      // why it failed or was not started; "" when it finished
  std::vector<std::string> failures;  // the first failed lines: title and message
};

// The table: item, kind, pages, stored, skipped, failed, time (and the outcome when it
// is not "finished"), columns aligned for a terminal.
std::string summaryTable(const std::vector<ItemSummary>& items);
// {"status": exit status, "items": [{...}, ...], "totals": {...}} on one line.
std::string summaryJson(const std::vector<ItemSummary>& items, int status);

// The recorded runs for `collect --history`: one row each (run, kind, item, start, end, who,
// from where, lines handled, stored, skipped, failed, outcome), its messages indented below.
std::string historyTable(const std::vector<collect::RunRecord>& runs);
// The recorded runs as one JSON document: {"runs": [...]}.
std::string historyJson(const std::vector<collect::RunRecord>& runs);

}  // namespace tv::app
