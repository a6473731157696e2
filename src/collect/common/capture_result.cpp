// The typed result of a captured line and the observer of a run.
#include "collect/common/capture_result.h"

#include <algorithm>
#include <filesystem>

#include "collect/common/run_page.h"
#include "platform/text/strings.h"

namespace tv::collect {

namespace {
thread_local RunObserver* tCurrentObserver = nullptr;
}  // namespace

std::string_view outcomeName(LineOutcome o) {
  switch (o) {
    case LineOutcome::Stored:
      return "stored";
    case LineOutcome::SkippedDuplicate:
      return "skipped-duplicate";
    case LineOutcome::SkippedByRule:
      return "skipped-by-rule";
    case LineOutcome::Failed:
      return "failed";
  }
  return "failed";
}

void markFailed(CaptureResult& r, std::string_view message) {
  r.outcome = LineOutcome::Failed;
  // Messages are shown as markup on the page; the result keeps what a person reads.
  r.message = text::Trim(text::Replace(htmlToText(message), "\n", " "));
}

void removeWrittenFiles(CaptureResult& r) {
  for (const auto& path : r.filesWritten) {
    if (path.empty()) continue;
    std::error_code ignored;  // a file that is already gone is what was wanted
    std::filesystem::remove(path, ignored);
    if (std::find(r.filesRemoved.begin(), r.filesRemoved.end(), path) != r.filesRemoved.end()) continue;
    if (!std::filesystem::exists(path, ignored)) r.filesRemoved.push_back(path);
  }
}

RunObserver* runObserver() { return tCurrentObserver; }

ScopedRunObserver::ScopedRunObserver(RunObserver& o) : before_(tCurrentObserver) { tCurrentObserver = &o; }
ScopedRunObserver::~ScopedRunObserver() { tCurrentObserver = before_; }

}  // namespace tv::collect
