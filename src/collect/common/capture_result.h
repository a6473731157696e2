// What became of one captured line of a run, as data: the capture returns it, and the run
// stages, the page writer, the run history, `tolvamer collect` and its --json all read it.
// Nothing learns a line's outcome by reading the page back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tv::collect {

// What became of one line.
enum class LineOutcome {
  Stored,            // a row was written (added or the existing one overwritten)
  SkippedDuplicate,  // the repeat rule kept the existing row
  SkippedByRule,     // the rules say there is nothing to write (test mode, an empty line)
  Failed,            // a step failed; message says which and why
};
// "stored", "skipped-duplicate", "skipped-by-rule", "failed".
std::string_view outcomeName(LineOutcome o);
inline bool isSkipped(LineOutcome o) { return o == LineOutcome::SkippedDuplicate || o == LineOutcome::SkippedByRule; }

// A picture the capture fetched but did not keep (too small, too large, not a picture type,
// not answered), and why.
struct RefusedPicture {
  std::string address;
  std::string reason;
};

struct CaptureResult {
  LineOutcome outcome = LineOutcome::SkippedByRule;
  std::string title;    // the title (name) cut from the page, "" before it was cut
  std::string message;  // plain text on one line: why the line failed or was skipped
  std::vector<std::string> filesWritten;  // physical paths of the files the capture wrote
  std::vector<std::string> filesRemoved;  // those removed again because no row keeps them
  int64_t bytes = 0;                      // bytes the file transfers of the line reported
  std::vector<RefusedPicture> picturesRefused;  // in the order they were fetched
  bool testMode = false;   // test mode cut the line and wrote nothing (so it is not finished)
  bool knownLink = false;  // the item's link history knew the link: skipped without a request
};

// Marks the result failed with message (markup allowed: it is kept as plain text).
void markFailed(CaptureResult& r, std::string_view message);
// Removes every file the capture wrote (a file already gone counts as removed) and lists
// them in filesRemoved; filesWritten keeps what was written.
void removeWrittenFiles(CaptureResult& r);

// Where a file transfer of the current capture stands.
struct TransferProgress {
  int64_t received = -1;  // bytes so far (-1: not told yet)
  int64_t total = -1;     // bytes of the whole file (-1: not told)
  std::string speed;      // the speed text ("12.5 KB/s")
  int32_t barWidth = -1;  // the bar's width, 0 to 400 (-1: no bar)
  bool complete = false;  // the whole file is in
};

// Told about a run as it goes, on the thread that runs its pages. Installed by whoever
// drives the pages (`tolvamer collect`); the browser's pages need none.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // The list stage ended: its lines, or nullopt when it gave up (messages say why, as text).
  virtual void listStageEnded(std::optional<int32_t> lines, const std::vector<std::string>& messages) {
    (void)lines, (void)messages;
  }
  // What the list stage did besides gathering the lines (told before listStageEnded).
  struct ListFacts {
    int32_t pages = 0;        // list pages read
    int32_t notModified = 0;  // of them, answered "not modified" (304)
    bool nothingNew = false;  // none changed since the last finished run: the run has no lines
    int32_t resumedFrom = 0;  // the line (1-based) an unfinished run goes on from; 0: from the start
  };
  virtual void listFacts(const ListFacts& facts) { (void)facts; }
  // A capture request is about to capture line page of lines.
  virtual void lineStarting(int32_t page, int32_t lines) { (void)page, (void)lines; }
  // The line was captured.
  virtual void lineCaptured(int32_t page, int32_t lines, const CaptureResult& r) { (void)page, (void)lines, (void)r; }
  // A file transfer of the current line moved on.
  virtual void transfer(const TransferProgress& t) { (void)t; }
  // The run ended without capturing further lines: outcome "failed" (message says why).
  virtual void runEnded(std::string_view outcome, const std::string& message) { (void)outcome, (void)message; }
};

// The observer of this thread; null when none is installed.
RunObserver* runObserver();
// Installs an observer on this thread for the scope's life (the one before comes back after).
class ScopedRunObserver {
 public:
  explicit ScopedRunObserver(RunObserver& o);
  ~ScopedRunObserver();
  ScopedRunObserver(const ScopedRunObserver&) = delete;
  ScopedRunObserver& operator=(const ScopedRunObserver&) = delete;

 private:
  RunObserver* before_;
};

}  // namespace tv::collect
