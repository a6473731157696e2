// The end of a headless run of several items: one row per item in a table for the person,
// or one JSON document for monitoring.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
  double seconds = 0;
  std::string message;      // why it failed or was not started; "" when it finished
};

// The table: item, kind, pages, stored, skipped, failed, time (and the outcome when it
// is not "finished"), columns aligned for a terminal.
std::string summaryTable(const std::vector<ItemSummary>& items);
// {"status": exit status, "items": [{...}, ...], "totals": {...}} on one line.
std::string summaryJson(const std::vector<ItemSummary>& items, int status);

}  // namespace tv::app
