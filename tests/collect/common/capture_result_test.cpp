// The typed result of one line: its outcome names, a failure's message as text, and the
// removal of the files a line wrote.
#include "collect/common/capture_result.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "support/temp_folder.h"

namespace tv::collect {
namespace {

// outcomeName must give exactly these texts, and isSkipped is true for the two skipped outcomes
// and false for stored and failed.
TEST(CaptureResult, OutcomesHaveTheNamesMonitorsRead) {
  struct Case {
    LineOutcome outcome;
    const char* name;
    bool skipped;
  } cases[] = {{LineOutcome::Stored, "stored", false},
               {LineOutcome::SkippedDuplicate, "skipped-duplicate", true},
               {LineOutcome::SkippedByRule, "skipped-by-rule", true},
               {LineOutcome::Failed, "failed", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcomeName(c.outcome), c.name);
    EXPECT_EQ(isSkipped(c.outcome), c.skipped);
  }
}

// markFailed overrides an earlier Stored outcome and flattens the shown text to one line.
// Consecutive li items join with a space, a br tag becomes a space, and &quot; is decoded back to
// a quote.
TEST(CaptureResult, AFailureKeepsItsMessageAsOneLineOfText) {
  struct Case {
    const char* name;
    std::string shown;
    std::string kept;
  } cases[] = {
      {"plain", "文件下载失败：文件类型不正确，本次下载失败！", "文件下载失败：文件类型不正确，本次下载失败！"},
      {"error-table markup", "<li>分类ID错误！</li><li>请编辑采集项目重新选择分类。</li>", "分类ID错误！ 请编辑采集项目重新选择分类。"},
      {"an encoded database message", "保存出错！<br />near &quot;x&quot;", "保存出错！ near \"x\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureResult r;
    r.outcome = LineOutcome::Stored;
    markFailed(r, c.shown);
    EXPECT_EQ(r.outcome, LineOutcome::Failed);
    EXPECT_EQ(r.message, c.kept);
  }
}

TEST(CaptureResult, RemovingTheWrittenFilesListsThemAsRemoved) {
  test::TempFolder folder;
  // gone is never created, so the removal below must cope with a listed file that does not exist.
  const std::string a = folder / "a.zip", b = folder / "b.jpg", gone = folder / "never-made.gif";
  std::ofstream(a) << "a";
  std::ofstream(b) << "b";
  CaptureResult r;
  r.filesWritten = {a, b, gone};
  removeWrittenFiles(r);
  // Calling removal again must not append the same paths a second time.
  removeWrittenFiles(r);  // twice lists each once
  EXPECT_FALSE(std::filesystem::exists(a));
  EXPECT_FALSE(std::filesystem::exists(b));
  // filesRemoved follows the order of filesWritten and includes the path that never existed.
  EXPECT_EQ(r.filesRemoved, (std::vector<std::string>{a, b, gone}));
  EXPECT_EQ(r.filesWritten.size(), 3u) << "what was written stays told";
}

TEST(CaptureResult, AnObserverWatchesOnlyItsOwnThreadAndScope) {
  // Counting records only how many lines reached this observer, so each scope's share can be
  // checked separately.
  struct Counting : RunObserver {
    int lines = 0;
    void lineCaptured(int32_t, int32_t, const CaptureResult&) override { ++lines; }
  } outer, inner;
  // With no ScopedRunObserver alive on this thread, runObserver is null.
  EXPECT_EQ(runObserver(), nullptr);
  {
    ScopedRunObserver a(outer);
    {
      ScopedRunObserver b(inner);
      // While b is alive the innermost observer, inner, receives the call; the {} argument is a
      // default CaptureResult.
      runObserver()->lineCaptured(0, 1, {});
    }
    // Once b's scope ends, outer is current again, so this call counts for outer only.
    runObserver()->lineCaptured(0, 1, {});
    // A new thread sees no observer even while outer is installed on this one.
    std::thread([] { EXPECT_EQ(runObserver(), nullptr); }).join();
  }
  EXPECT_EQ(runObserver(), nullptr);
  EXPECT_EQ(inner.lines, 1);
  EXPECT_EQ(outer.lines, 1);
}

}  // namespace
}  // namespace tv::collect
