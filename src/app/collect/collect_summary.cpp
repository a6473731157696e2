// The summary table and JSON of a headless run.
#include "app/collect/collect_summary.h"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "app/collect/collect_progress.h"

namespace tv::app {

namespace {

std::string seconds(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1fs", s);
  return buf;
}

}  // namespace

std::string summaryTable(const std::vector<ItemSummary>& items) {
  std::vector<std::vector<std::string>> rows{{"item", "kind", "pages", "stored", "skipped", "failed", "time", ""}};
  for (const auto& i : items) {
    rows.push_back({std::to_string(i.itemId), i.kind, std::to_string(i.done) + "/" + std::to_string(i.total),
                    std::to_string(i.stored), std::to_string(i.skipped), std::to_string(i.failed), seconds(i.seconds),
                    i.outcome == "finished" ? std::string() : i.outcome});
  }
  std::vector<int> width(rows[0].size(), 0);
  for (const auto& r : rows)
    for (size_t c = 0; c < r.size(); ++c) width[c] = std::max(width[c], displayWidth(r[c]));
  std::string out;
  for (const auto& r : rows) {
    std::string line;
    for (size_t c = 0; c < r.size(); ++c) {
      std::string pad(static_cast<size_t>(width[c] - displayWidth(r[c])), ' ');
      // Names to the left, numbers to the right.
      line += c == 0 || c == 1 || c == r.size() - 1 ? r[c] + pad : pad + r[c];
      if (c + 1 < r.size()) line += "  ";
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  return out;
}

std::string summaryJson(const std::vector<ItemSummary>& items, int status) {
  nlohmann::json list = nlohmann::json::array();
  nlohmann::json totals = {{"items", items.size()}, {"pages", 0}, {"stored", 0}, {"skipped", 0}, {"failed", 0}};
  for (const auto& i : items) {
    list.push_back({{"item", i.itemId},     {"name", i.name},       {"kind", i.kind},       {"outcome", i.outcome},
                    {"pages", i.done},      {"lines", i.total},     {"stored", i.stored},   {"skipped", i.skipped},
                    {"failed", i.failed},   {"seconds", i.seconds}, {"message", i.message}});
    totals["pages"] = totals["pages"].get<int64_t>() + i.done;
    totals["stored"] = totals["stored"].get<int64_t>() + i.stored;
    totals["skipped"] = totals["skipped"].get<int64_t>() + i.skipped;
    totals["failed"] = totals["failed"].get<int64_t>() + i.failed;
  }
  // Remote titles and messages may hold invalid UTF-8: replaced, never thrown on.
  return nlohmann::json{{"status", status}, {"items", list}, {"totals", totals}}.dump(
             -1, ' ', false, nlohmann::json::error_handler_t::replace) +
         "\n";
}

}  // namespace tv::app
