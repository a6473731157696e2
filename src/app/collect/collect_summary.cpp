// The summary table and JSON of a headless run.
#include "app/collect/collect_summary.h"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "app/collect/collect_progress.h"

namespace tv::app {

namespace {

// Formats with one decimal and a trailing "s", so 2.345 becomes "2.3s" and 0 becomes "0.0s".
std::string seconds(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1fs", s);
  return buf;
}

// Rows of cells in aligned columns: those named in left to the left, the others to the right.
// Below a row go its notes, indented.
std::string alignedTable(const std::vector<std::vector<std::string>>& rows, const std::vector<bool>& left,
                         const std::vector<std::vector<std::string>>& notes = {}) {
  // The column count comes from the first row, so callers put the header first, with every column
  // and at least as many cells as any later row. Each width is the widest cell's display width, so
  // a wide East Asian character counts as two.
  std::vector<int> width(rows[0].size(), 0);
  for (const auto& r : rows)
    for (size_t c = 0; c < r.size(); ++c) width[c] = std::max(width[c], displayWidth(r[c]));
  std::string out;
  for (const auto& r : rows) {
    std::string line;
    for (size_t c = 0; c < r.size(); ++c) {
      // The pad fills each cell up to its column's width. For example, with width 6 the cell "42"
      // gets four spaces: a left column prints "42    " and a right column prints "    42".
      std::string pad(static_cast<size_t>(width[c] - displayWidth(r[c])), ' ');
      // Names to the left, numbers to the right.
      line += left[c] ? r[c] + pad : pad + r[c];
      // Two spaces separate the columns, with none after the last one.
      if (c + 1 < r.size()) line += "  ";
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
    // The loop is range-based, so the row index comes from the element's address.
    const size_t row = static_cast<size_t>(&r - rows.data());
    // Row 0 is the header, so notes[0] belongs to the first data row. Rows past the end of notes
    // get no notes, and each note is made printable so it cannot move the cursor.
    if (row > 0 && row - 1 < notes.size())
      for (const auto& note : notes[row - 1]) out += "    " + printable(note) + "\n";
  }
  return out;
}

}  // namespace

std::string summaryTable(const std::vector<ItemSummary>& items) {
  // The last header cell is empty because the outcome column is filled only when an item did not
  // finish.
  std::vector<std::vector<std::string>> rows{{"item", "kind", "pages", "stored", "skipped", "failed", "time", ""}};
  for (const auto& i : items) {
    // The pages cell is done over total, e.g. "7/20".
    rows.push_back({std::to_string(i.itemId), i.kind, std::to_string(i.done) + "/" + std::to_string(i.total),
                    std::to_string(i.stored), std::to_string(i.skipped), std::to_string(i.failed), seconds(i.seconds),
                    i.outcome == "finished" ? std::string() : i.outcome});
  }
  // Item and kind go left, the counts and time go right, and the outcome goes left.
  return alignedTable(rows, {true, true, false, false, false, false, false, true});
}

std::string historyTable(const std::vector<collect::RunRecord>& runs) {
  // With no runs the output is this single line instead of a table with only a header.
  if (runs.empty()) return "no runs recorded\n";
  std::vector<std::vector<std::string>> rows{
      {"run", "kind", "item", "started", "ended", "by", "via", "pages", "stored", "skipped", "known", "failed", "304", "outcome"}};
  std::vector<std::vector<std::string>> notes;
  for (const auto& r : runs) {
    // The pages cell is handled over lines, plus the resume line when there is one, e.g. "12/40
    // from 9".
    rows.push_back({std::to_string(r.runId), r.kind, std::to_string(r.itemId), r.startTime, r.endTime,
                    printable(r.startedBy), r.via, std::to_string(r.handled) + "/" + std::to_string(r.lines) +
                        (r.resumedFrom > 0 ? " from " + std::to_string(r.resumedFrom) : std::string()),
                    std::to_string(r.stored), std::to_string(r.skipped), std::to_string(r.known), std::to_string(r.failed), std::to_string(r.notModified), r.outcome});
    // Each run's messages become its notes, printed four spaces in below its row.
    notes.push_back(r.messages);
  }
  return alignedTable(rows, {false, true, false, true, true, true, true, false, false, false, false, false, false, true},
                      notes);
}

std::string historyJson(const std::vector<collect::RunRecord>& runs) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& r : runs) {
    // "requestsSaved" and "known" carry the same count.
    list.push_back({{"run", r.runId},         {"kind", r.kind},         {"item", r.itemId},     {"name", r.itemName},
                    {"startedBy", r.startedBy}, {"via", r.via},         {"start", r.startTime}, {"end", r.endTime},
                    {"lines", r.lines},       {"pages", r.handled},     {"stored", r.stored},   {"skipped", r.skipped},
                    {"failed", r.failed},     {"known", r.known},       {"requestsSaved", r.known},
                    {"notModified", r.notModified}, {"resumedFrom", r.resumedFrom},
                    {"outcome", r.outcome},   {"messages", r.messages}});
  }
  // An indent of -1 gives one line. The replace handler swaps invalid UTF-8 instead of throwing.
  return nlohmann::json{{"runs", list}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string summaryJson(const std::vector<ItemSummary>& items, int status) {
  nlohmann::json list = nlohmann::json::array();
  // Every total starts at zero and gathers over the items below; "items" is the item count.
  nlohmann::json totals = {{"items", items.size()}, {"pages", 0}, {"stored", 0}, {"skipped", 0}, {"failed", 0},
                           {"known", 0},   {"requestsSaved", 0}, {"notModified", 0}};
  for (const auto& i : items) {
    list.push_back({{"item", i.itemId},     {"name", i.name},       {"kind", i.kind},       {"outcome", i.outcome},
                    {"pages", i.done},      {"lines", i.total},     {"stored", i.stored},   {"skipped", i.skipped},
                    {"failed", i.failed},   {"known", i.known},     {"requestsSaved", i.known},
                    {"notModified", i.notModified}, {"nothingNew", i.nothingNew}, {"resumedFrom", i.resumedFrom},
                    {"bytes", i.bytes},     {"seconds", i.seconds},
                    {"message", i.message}, {"failures", i.failures}});
    // Each total is read back as int64_t and the item's count is added, so the sums are not bound
    // by the int32_t fields.
    totals["pages"] = totals["pages"].get<int64_t>() + i.done;
    totals["stored"] = totals["stored"].get<int64_t>() + i.stored;
    totals["skipped"] = totals["skipped"].get<int64_t>() + i.skipped;
    totals["failed"] = totals["failed"].get<int64_t>() + i.failed;
    totals["known"] = totals["known"].get<int64_t>() + i.known;
    totals["requestsSaved"] = totals["requestsSaved"].get<int64_t>() + i.known;
    totals["notModified"] = totals["notModified"].get<int64_t>() + i.notModified;
  }
  // Remote titles and messages may hold invalid UTF-8: replaced, never thrown on.
  return nlohmann::json{{"status", status}, {"items", list}, {"totals", totals}}.dump(
             -1, ' ', false, nlohmann::json::error_handler_t::replace) +
         "\n";
}

}  // namespace tv::app
