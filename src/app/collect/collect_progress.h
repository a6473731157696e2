// What a headless run shows while it goes: on a terminal one live row per running item,
// redrawn in place; one plain line per article otherwise (logs, cron mail); nothing with
// --quiet. Items running at once share one board, so their lines never interleave.
#pragma once

#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "collect/common/capture_result.h"

namespace tv::app {

// The output shared by the items of one command. Safe to use from several threads.
class ProgressBoard {
 public:
  enum class Mode { Quiet, Lines, Bar };
  // columns: the terminal's width (Bar mode only).
  ProgressBoard(std::ostream& out, Mode mode, int columns = 80);

  Mode mode() const { return mode_; }
  int columns() const { return columns_; }
  // A finished line (no line break in it); in Bar mode it goes above the live rows.
  void print(const std::string& line);
  // Sets the live row of a running item (Bar mode), drawn in the order the rows were added.
  void setRow(int32_t key, const std::string& row);
  // The item's live row goes, leaving line (if not empty) printed in its place.
  void dropRow(int32_t key, const std::string& line = "");

 private:
  void eraseRows();  // caller holds mutex_
  void drawRows();   // caller holds mutex_
  std::mutex mutex_;
  std::ostream& out_;
  Mode mode_;
  int columns_;
  std::vector<std::pair<int32_t, std::string>> rows_;
  int drawn_ = 0;  // live rows on screen; the cursor is at the end of the last one
};

// The progress of one item's run on the board.
class ProgressReporter {
 public:
  // labelled: start each live row with the item number (several items run at once).
  explicit ProgressReporter(ProgressBoard& board, bool labelled = false);

  // A run of one item starts.
  void startItem(int32_t itemId, const std::string& name);
  // The list stage is done: total lines to capture.
  void listed(int32_t total);
  // One line was captured: done of total lines handled, rows stored so far, what became of it.
  void article(int32_t done, int32_t total, int64_t succeeded, const collect::CaptureResult& line);
  // A file transfer inside the current capture moved on (told by the transfer): on a
  // terminal the row shows the bytes and the speed; in lines mode one line when it completes.
  void transfer(const collect::TransferProgress& t);
  // The run of the item has ended (ok: the chain ran to its end), with its skipped and
  // failed lines.
  void finishItem(int32_t done, int32_t total, int64_t succeeded, bool ok, int32_t skipped = 0, int32_t failed = 0);

  // The bar row for the given state, without the escape that returns to the line's start
  // (exposed for tests).
  std::string barLine(int32_t done, int32_t total, int64_t succeeded, const std::string& title) const;
  // The transfer's part of the row ("file 1.2 MB / 3.0 MB  56.0 KB/s").
  static std::string transferText(const collect::TransferProgress& t);

 private:
  ProgressBoard& board_;
  bool labelled_;
  int32_t itemId_ = 0;
  bool rowShown_ = false;
  // The run's state as last shown, for the transfer row.
  int32_t done_ = 0, total_ = 0;
  int64_t succeeded_ = 0;
  // The current capture's transfer as far as told (pieces carry the speed line or the bar
  // or both), and whether its completion was reported.
  collect::TransferProgress transfer_;
  bool transferReported_ = false;
};

// The columns a text takes on a terminal (wide East Asian characters take two).
int displayWidth(std::string_view text);
// The longest beginning of text that fits in columns, with "…" when cut.
std::string fitWidth(std::string_view text, int columns);
// The text with control characters (which would move a terminal's cursor) made blanks.
std::string printable(std::string_view text);

}  // namespace tv::app
