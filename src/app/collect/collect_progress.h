// What a headless run shows while it goes: a progress bar redrawn in place on a terminal,
// one plain line per article otherwise (logs, cron mail), or nothing with --quiet.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "collect/common/run_page.h"

namespace tv::app {

class ProgressReporter {
 public:
  enum class Mode { Quiet, Lines, Bar };
  // columns: the terminal's width (Bar mode only).
  ProgressReporter(std::ostream& out, Mode mode, int columns = 80);

  // A run of one item starts.
  void startItem(int32_t itemId, const std::string& name);
  // The list stage is done: total lines to capture.
  void listed(int32_t total);
  // One capture request came back: done of total lines handled, succeeded articles so far.
  void article(int32_t done, int32_t total, int64_t succeeded, const collect::ArticleReport& report);
  // A file transfer inside the current capture moved on (read from the streamed page): on a
  // terminal the bar shows the bytes and the speed; in lines mode one line when it completes.
  void transfer(const collect::TransferReport& t);
  // The run of the item has ended (ok: the chain ran to its end).
  void finishItem(int32_t done, int32_t total, int64_t succeeded, bool ok);

  // The bar line for the given state (exposed for tests).
  std::string barLine(int32_t done, int32_t total, int64_t succeeded, const std::string& title) const;
  // The transfer's part of the bar line ("file 1.2 MB / 3.0 MB  56.0 KB/s").
  static std::string transferText(const collect::TransferReport& t);

 private:
  void clearBar();
  std::ostream& out_;
  Mode mode_;
  int columns_;
  int32_t itemId_ = 0;
  bool barShown_ = false;
  // The run's state as last shown, for the transfer line.
  int32_t done_ = 0, total_ = 0;
  int64_t succeeded_ = 0;
  // The current capture's transfer as far as told (pieces carry the speed line or the bar
  // or both), and whether its completion was reported.
  collect::TransferReport transfer_;
  bool transferReported_ = false;
};

// The columns a text takes on a terminal (wide East Asian characters take two).
int displayWidth(std::string_view text);
// The longest beginning of text that fits in columns, with "…" when cut.
std::string fitWidth(std::string_view text, int columns);

}  // namespace tv::app
