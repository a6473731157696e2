// The progress display of a headless run.
#include "app/collect/collect_progress.h"

#include <algorithm>
#include <cstdio>

#include "platform/text/strings.h"

namespace tv::app {

namespace {

bool wide(char32_t cp) {
  return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) || (cp >= 0xAC00 && cp <= 0xD7A3) ||
         (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
         (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
}

// Control characters from a remote title must not move the terminal's cursor.
std::string printable(std::string_view s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    char32_t cp = text::decodeUtf8(s, i);
    if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) cp = ' ';
    text::appendUtf8(out, cp);
  }
  return out;
}

// A byte count for a person: "980 B", "12.0 KB", "3.4 MB".
std::string humanBytes(int64_t n) {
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

int displayWidth(std::string_view s) {
  int w = 0;
  size_t i = 0;
  while (i < s.size()) w += wide(text::decodeUtf8(s, i)) ? 2 : 1;
  return w;
}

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

ProgressReporter::ProgressReporter(std::ostream& out, Mode mode, int columns)
    : out_(out), mode_(mode), columns_(std::max(columns, 40)) {}

void ProgressReporter::startItem(int32_t itemId, const std::string& name) {
  itemId_ = itemId;
  done_ = total_ = 0;
  succeeded_ = 0;
  transfer_ = {};
  transferReported_ = false;
  if (mode_ == Mode::Quiet) return;
  out_ << "item " << itemId << " (" << printable(name) << "): gathering the list\n" << std::flush;
}

void ProgressReporter::listed(int32_t total) {
  total_ = total;
  if (mode_ == Mode::Quiet) return;
  if (mode_ == Mode::Lines) {
    out_ << "item " << itemId_ << ": " << total << (total == 1 ? " page" : " pages") << " to collect\n" << std::flush;
    return;
  }
  out_ << barLine(0, total, 0, "") << std::flush;
  barShown_ = true;
}

std::string ProgressReporter::barLine(int32_t done, int32_t total, int64_t succeeded, const std::string& title) const {
  constexpr int kBar = 24;
  int filled = total > 0 ? static_cast<int>(static_cast<int64_t>(done) * kBar / total) : 0;
  filled = std::clamp(filled, 0, kBar);
  std::string line = "\r\x1b[K[" + std::string(static_cast<size_t>(filled), '#') +
                     std::string(static_cast<size_t>(kBar - filled), '.') + "] " + std::to_string(done) + "/" +
                     std::to_string(total) + "  ok " + std::to_string(succeeded);
  if (!title.empty()) {
    int used = displayWidth(line) - 4;  // the escape sequence takes no columns
    int room = columns_ - used - 3;
    if (room > 4) line += "  " + fitWidth(printable(title), room);
  }
  return line;
}

void ProgressReporter::clearBar() {
  if (barShown_) out_ << "\r\x1b[K";
  barShown_ = false;
}

void ProgressReporter::article(int32_t done, int32_t total, int64_t succeeded, const collect::ArticleReport& r) {
  transfer_ = {};
  transferReported_ = false;
  done_ = done;
  total_ = total;
  succeeded_ = succeeded;
  if (mode_ == Mode::Quiet) return;
  std::string what = r.status.empty() ? std::string() : r.status;
  if (!r.detail.empty() && r.detail != r.status) what += (what.empty() ? "" : ": ") + r.detail;
  if (mode_ == Mode::Lines) {
    out_ << "item " << itemId_ << " [" << done << "/" << total << "] ok " << succeeded;
    if (!r.title.empty()) out_ << " | " << printable(r.title);
    if (!what.empty()) out_ << " | " << printable(what);
    if (!r.error.empty()) out_ << " | " << printable(text::Replace(r.error, "\n", " "));
    out_ << "\n" << std::flush;
    return;
  }
  // On a terminal a problem stays on screen above the bar.
  if (!r.error.empty()) {
    clearBar();
    out_ << "  [" << done << "/" << total << "] " << printable(text::Replace(r.error, "\n", " ")) << "\n";
  }
  out_ << barLine(done, total, succeeded, r.title) << std::flush;
  barShown_ = true;
}

std::string ProgressReporter::transferText(const collect::TransferReport& t) {
  std::string text = "file";
  if (t.received >= 0) text += " " + humanBytes(t.received);
  if (t.total > 0) text += " / " + humanBytes(t.total);
  if (t.received < 0 && t.barWidth >= 0) text += " " + std::to_string(t.barWidth * 100 / 400) + "%";
  if (!t.speed.empty()) text += "  " + printable(t.speed);
  return text;
}

void ProgressReporter::transfer(const collect::TransferReport& piece) {
  collect::TransferReport& t = transfer_;
  if (piece.received >= 0) {
    t.received = piece.received;
    t.total = piece.total;
    t.speed = piece.speed;
  }
  if (piece.barWidth >= 0) t.barWidth = piece.barWidth;
  // The full bar says the whole file is in, whatever the last speed line counted.
  if (t.barWidth >= 400 && t.total > 0) t.received = t.total;
  const bool complete = (t.total > 0 && t.received >= t.total) || t.barWidth >= 400;
  if (mode_ == Mode::Quiet) return;
  if (mode_ == Mode::Lines) {
    // One line per file, once it is complete.
    if (complete && !transferReported_)
      out_ << "item " << itemId_ << " [" << done_ + 1 << "/" << total_ << "] " << transferText(t) << "\n" << std::flush;
    transferReported_ = transferReported_ || complete;
    return;
  }
  std::string line = barLine(done_, total_, succeeded_, "");
  const int used = displayWidth(line) - 4;  // the escape sequence takes no columns
  const int room = columns_ - used - 3;
  if (room > 8) line += "  " + fitWidth(transferText(t), room);
  out_ << line << std::flush;
  barShown_ = true;
}

void ProgressReporter::finishItem(int32_t done, int32_t total, int64_t succeeded, bool ok) {
  if (mode_ == Mode::Quiet) return;
  if (mode_ == Mode::Bar) {
    if (barShown_) out_ << barLine(done, total, succeeded, "") << "\n";
    barShown_ = false;
  }
  out_ << "item " << itemId_ << ": " << (ok ? "finished, " : "stopped, ") << done << " of " << total
       << " pages handled, " << succeeded << " collected\n"
       << std::flush;
}

}  // namespace tv::app
