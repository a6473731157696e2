// The progress display of a headless run.
#include "app/collect/collect_progress.h"

#include <algorithm>
#include <cstdio>

#include "platform/text/strings.h"

namespace tv::app {

namespace {

// Code points in these ranges count as two terminal columns. All others, emoji included, count as
// one.
bool wide(char32_t cp) {
  return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) || (cp >= 0xAC00 && cp <= 0xD7A3) ||
         (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
         (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
}

// A byte count for a person: "980 B", "12.0 KB", "3.4 MB".
std::string humanBytes(int64_t n) {
  // Below 1024 the raw count is shown. Otherwise the loop divides at least once, so u is at least
  // 0, and it stops at TB. Example: 12288 becomes 12.0 KB, and 3565158 becomes 3481.6 and then 3.4
  // MB.
  if (n < 1024) return std::to_string(n) + " B";
  const char* units[] = {"KB", "MB", "GB", "TB"};
  double v = static_cast<double>(n);
  int u = -1;
  while (v >= 1024 && u < 3) {
    v /= 1024;
    ++u;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f %s", v, units[u]);
  return buf;
}

}  // namespace

// Control characters from a remote title must not move the terminal's cursor.
std::string printable(std::string_view s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    char32_t cp = text::decodeUtf8(s, i);
    // C0 controls (tab and newline too), DEL and C1 controls each become one space. Every other
    // code point is re-encoded unchanged.
    if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) cp = ' ';
    text::appendUtf8(out, cp);
  }
  return out;
}

int displayWidth(std::string_view s) {
  int w = 0;
  size_t i = 0;
  while (i < s.size()) w += wide(text::decodeUtf8(s, i)) ? 2 : 1;
  return w;
}

// Text that already fits is returned as is. Otherwise whole code points are kept while the width
// stays within columns - 1, leaving one column for the ellipsis. Example: "abcdefg" at 5 columns
// keeps "abcd" and returns "abcd…". A width of 0 or less returns an empty string with no ellipsis.
std::string fitWidth(std::string_view s, int columns) {
  if (displayWidth(s) <= columns) return std::string(s);
  std::string out;
  int w = 0;
  size_t i = 0;
  while (i < s.size()) {
    size_t start = i;
    char32_t cp = text::decodeUtf8(s, i);
    int cw = wide(cp) ? 2 : 1;
    if (w + cw > columns - 1) break;
    out.append(s.substr(start, i - start));
    w += cw;
  }
  return columns > 0 ? out + "…" : out;
}

// The width is never taken below 40 columns.
ProgressBoard::ProgressBoard(std::ostream& out, Mode mode, int columns)
    : out_(out), mode_(mode), columns_(std::max(columns, 40)) {}

// The cursor sits on the last drawn row, because drawRows ends without a newline. The loop clears
// that row, then moves up and clears each row above it. With three rows it clears rows 3, 2 and 1,
// leaving the cursor at the start of the first, where the next output overwrites it.
void ProgressBoard::eraseRows() {
  if (drawn_ == 0) return;
  out_ << "\r\x1b[K";
  for (int i = 1; i < drawn_; ++i) out_ << "\x1b[A\r\x1b[K";
  drawn_ = 0;
}

// Rows are joined by "\n" with none after the last, so the cursor stays on the block's last row,
// as eraseRows expects. Rows appear in the order they were first added.
void ProgressBoard::drawRows() {
  for (size_t i = 0; i < rows_.size(); ++i) out_ << (i > 0 ? "\n" : "") << "\r\x1b[K" << rows_[i].second;
  drawn_ = static_cast<int>(rows_.size());
}

// The line lands above the live rows, which are drawn again below it. The mutex keeps items
// running at once (--jobs) from interleaving output.
void ProgressBoard::print(const std::string& line) {
  if (mode_ == Mode::Quiet) return;
  std::lock_guard lock(mutex_);
  eraseRows();
  out_ << line << "\n";
  drawRows();
  out_ << std::flush;
}

// An existing key is updated in place and keeps its position; a new key is appended at the bottom.
// The whole block is then redrawn.
void ProgressBoard::setRow(int32_t key, const std::string& row) {
  if (mode_ != Mode::Bar) return;
  std::lock_guard lock(mutex_);
  auto it = std::find_if(rows_.begin(), rows_.end(), [&](const auto& r) { return r.first == key; });
  if (it == rows_.end()) {
    rows_.emplace_back(key, row);
  } else {
    it->second = row;
  }
  eraseRows();
  drawRows();
  out_ << std::flush;
}

// The item's final line, if given, is printed where the block started and stays on screen, and the
// remaining rows are redrawn beneath it.
void ProgressBoard::dropRow(int32_t key, const std::string& line) {
  if (mode_ != Mode::Bar) return;
  std::lock_guard lock(mutex_);
  eraseRows();
  std::erase_if(rows_, [&](const auto& r) { return r.first == key; });
  if (!line.empty()) out_ << "\r\x1b[K" << line << "\n";
  drawRows();
  out_ << std::flush;
}

ProgressReporter::ProgressReporter(ProgressBoard& board, bool labelled) : board_(board), labelled_(labelled) {}

// Resets every counter and the transfer state so that one reporter can serve item after item.
void ProgressReporter::startItem(int32_t itemId, const std::string& name) {
  itemId_ = itemId;
  done_ = total_ = 0;
  succeeded_ = 0;
  transfer_ = {};
  transferReported_ = false;
  board_.print("item " + std::to_string(itemId) + " (" + printable(name) + "): gathering the list");
}

void ProgressReporter::listed(int32_t total) {
  total_ = total;
  if (board_.mode() == ProgressBoard::Mode::Lines) {
    board_.print("item " + std::to_string(itemId_) + ": " + std::to_string(total) + (total == 1 ? " page" : " pages") +
                 " to collect");
    return;
  }
  board_.setRow(itemId_, barLine(0, total, 0, ""));
  rowShown_ = true;
}

std::string ProgressReporter::barLine(int32_t done, int32_t total, int64_t succeeded, const std::string& title) const {
  constexpr int kBar = 24;
  int filled = total > 0 ? static_cast<int>(static_cast<int64_t>(done) * kBar / total) : 0;
  filled = std::clamp(filled, 0, kBar);
  std::string line = (labelled_ ? "item " + std::to_string(itemId_) + " " : std::string()) + "[" +
                     std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(kBar - filled), '.') +
                     "] " + std::to_string(done) + "/" + std::to_string(total) + "  ok " + std::to_string(succeeded);
  if (!title.empty()) {
    int room = board_.columns() - displayWidth(line) - 3;
    if (room > 4) line += "  " + fitWidth(printable(title), room);
  }
  return line;
}

// Clearing the transfer state lets the next file's pieces start from nothing. The counts are
// stored even in Quiet mode.
void ProgressReporter::article(int32_t done, int32_t total, int64_t succeeded, const collect::CaptureResult& r) {
  transfer_ = {};
  transferReported_ = false;
  done_ = done;
  total_ = total;
  succeeded_ = succeeded;
  if (board_.mode() == ProgressBoard::Mode::Quiet) return;
  const bool failed = r.outcome == collect::LineOutcome::Failed;
  std::string what(collect::outcomeName(r.outcome));
  // The page's text for a repeat ("目标软件已存在，不予采集") reads like a refusal in a cron mail;
  // here it is told as the skip it is.
  if (r.outcome == collect::LineOutcome::SkippedDuplicate)
    what = "skipped: already stored, the repeat rule keeps the existing row";
  else if (!r.message.empty())
    what += ": " + r.message;
  const std::string counts = "[" + std::to_string(done) + "/" + std::to_string(total) + "]";
  if (board_.mode() == ProgressBoard::Mode::Lines) {
    std::string line = "item " + std::to_string(itemId_) + " " + counts + " ok " + std::to_string(succeeded);
    if (!r.title.empty()) line += " | " + printable(r.title);
    line += " | " + printable(what);
    board_.print(line);
    return;
  }
  // On a terminal a failure stays on screen above the live rows.
  if (failed) {
    std::string problem = r.title.empty() ? what : r.title + " | " + what;
    board_.print((labelled_ ? "  item " + std::to_string(itemId_) + " " : "  ") + counts + " " + printable(problem));
  }
  board_.setRow(itemId_, barLine(done, total, succeeded, r.title));
  rowShown_ = true;
}

// Sizes are shown when they are known; when only barWidth is known, it is shown as a share of 400,
// so a barWidth of 200 shows as 50%.
std::string ProgressReporter::transferText(const collect::TransferProgress& t) {
  std::string text = "file";
  if (t.received >= 0) text += " " + humanBytes(t.received);
  if (t.total > 0) text += " / " + humanBytes(t.total);
  if (t.received < 0 && t.barWidth >= 0) text += " " + std::to_string(t.barWidth * 100 / 400) + "%";
  if (!t.speed.empty()) text += "  " + printable(t.speed);
  return text;
}

// Merges one piece into the running state: a negative number or an empty speed in the piece keeps
// the earlier value, and completeness, once set, stays set.
void ProgressReporter::transfer(const collect::TransferProgress& piece) {
  collect::TransferProgress& t = transfer_;
  if (piece.received >= 0) t.received = piece.received;
  if (piece.total >= 0) t.total = piece.total;
  if (!piece.speed.empty()) t.speed = piece.speed;
  if (piece.barWidth >= 0) t.barWidth = piece.barWidth;
  // A complete transfer has the whole file in, whatever the last progress event counted.
  if (piece.complete && t.total > 0) t.received = t.total;
  t.complete = t.complete || piece.complete;
  if (board_.mode() == ProgressBoard::Mode::Quiet) return;
  if (board_.mode() == ProgressBoard::Mode::Lines) {
    // One line per file, once it is complete.
    if (t.complete && !transferReported_)
      board_.print("item " + std::to_string(itemId_) + " [" + std::to_string(done_ + 1) + "/" + std::to_string(total_) +
                   "] " + transferText(t));
    // Ensures a single line per file even when several complete pieces arrive. article() clears
    // the flag again.
    transferReported_ = transferReported_ || t.complete;
    return;
  }
  std::string row = barLine(done_, total_, succeeded_, "");
  const int room = board_.columns() - displayWidth(row) - 3;
  if (room > 8) row += "  " + fitWidth(transferText(t), room);
  board_.setRow(itemId_, row);
  rowShown_ = true;
}

void ProgressReporter::finishItem(int32_t done, int32_t total, int64_t succeeded, bool ok, int32_t skipped,
                                  int32_t failed) {
  if (board_.mode() == ProgressBoard::Mode::Quiet) return;
  // The last state of the bar is printed as a permanent line only if that row was ever shown.
  if (board_.mode() == ProgressBoard::Mode::Bar) board_.dropRow(itemId_, rowShown_ ? barLine(done, total, succeeded, "") : "");
  rowShown_ = false;
  // A stop wins over failures. Example: ok with 2 failed prints "item 7: failed, 10 of 12 pages
  // handled, 8 collected, 2 failed".
  const std::string ending = !ok ? "stopped, " : failed > 0 ? "failed, " : "finished, ";
  std::string line = "item " + std::to_string(itemId_) + ": " + ending + std::to_string(done) + " of " +
                     std::to_string(total) + " pages handled, " + std::to_string(succeeded) + " collected";
  if (skipped > 0) line += ", " + std::to_string(skipped) + " skipped";
  if (failed > 0) line += ", " + std::to_string(failed) + " failed";
  board_.print(line);
}

}  // namespace tv::app
