// The record every collection run leaves in the collection database (table QX_CollectRun):
// which item of which kind, who started it and from where, when it started and ended, its
// lines and what became of them, and the first messages its pages gave. The run stages
// write it for every kind, from a browser and from `tolvamer collect` alike; a database
// without the table gets no record and the run goes on.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "collect/common/capture_result.h"
#include "platform/automation/variant.h"

namespace tv::db {
class Connection;
}

namespace tv::collect {

class ContentCollection;

// How many of a run's messages its record keeps.
inline constexpr size_t kRunMessagesKept = 5;
// Session key naming who drives a run when it is not a browser (`tolvamer collect` sets it).
inline constexpr std::string_view kRunViaSessionKey = "CollectRunVia";

// ---- written by the run stages (never throw) -----------------------------------------------
// The list stage has ended: its record is opened as "running" with its lines, or, when the
// stage gave up (messages say why), written as "failed". An earlier record of the item still
// "running" (its browser went away) becomes "abandoned". startTime: when the stage began.
void recordListStage(ContentCollection& c, const Variant& startTime, std::optional<int32_t> lines,
                     const std::vector<std::string>& messages);
// The item's running record notes how many of its list pages answered "not modified" and
// the line (1-based) it went on from when it resumed an unfinished run (0: it did not).
void recordListPages(ContentCollection& c, int32_t notModified, int32_t resumedFrom);
// One line of the item's running record was captured: counted by its outcome (both kinds of
// skip as skipped, a known link also as known); a failed line's message is kept.
void recordLine(ContentCollection& c, const CaptureResult& line);
// The item's running record ends: outcome "finished" (every line handled; recorded as
// "failed" when any line failed) or "failed" (the list file is gone; messages say why).
void recordRunEnded(ContentCollection& c, std::string_view outcome, const std::vector<std::string>& messages = {});
// The run this session began last ends as "stopped" when it is still running (the stop
// button leads to the summary before the last line).
void recordRunStopped(ContentCollection& c);

// ---- read by the admin page and `tolvamer collect --history` -------------------------------
struct RunRecord {
  int32_t runId = 0;
  std::string kind;       // the kind's command name ("news")
  int32_t itemId = 0;
  std::string itemName;
  std::string startedBy;  // the administrator's name
  std::string via;        // "browser" or "tolvamer collect"
  std::string startTime;  // "YYYY-MM-DD HH:MM:SS"
  std::string endTime;    // "" while running
  int32_t lines = 0;
  int32_t handled = 0;
  int32_t stored = 0;
  int32_t skipped = 0;
  int32_t failed = 0;
  int32_t known = 0;      // of the skipped: links finished by an earlier run, not fetched
  int32_t notModified = 0;  // list pages that answered "not modified" (304)
  int32_t resumedFrom = 0;  // the line (1-based) it went on from an unfinished run; 0: from the start
  std::string outcome;    // "running", "finished", "failed", "stopped" or "abandoned"
  std::vector<std::string> messages;
};
// The latest runs, newest first; kind "" for every kind, itemId 0 for every item. Throws
// db::DbError (a database without the table included).
std::vector<RunRecord> recentRuns(db::Connection& c, const std::string& kind, int32_t itemId, int limit);
// One run by its number; nullopt when there is none.
std::optional<RunRecord> runById(db::Connection& c, int32_t runId);
// The items of c's kind that have ever been run (have a record); nullopt when the records
// cannot be read (a database without the table). Never throws.
std::optional<std::set<int32_t>> itemsEverRun(ContentCollection& c);

}  // namespace tv::collect
