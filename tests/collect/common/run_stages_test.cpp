// The shared run stages on the fake clip kind, driven by name as a host page drives them:
// the list stage writes the kind's list file, each capture request hands one line to the
// kind's capture, and the run ends the kind's way.
#include "collect/common/content_collection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "collect/common/capture_result.h"
#include "collect/common/fake_kind.h"

namespace tv::test {
namespace {

// Three served links make a three-line run: begin writes the list file and the first refresh, then
// the run's pages are followed to the end, and the rows, the session count and the list file are
// checked.
TEST(RunStages, AWholeRunOfAFakeKindFilesEveryClip) {
  ClipSite site;
  site.serve("/list.html", {"一", "二", "三"});
  const int32_t id = site.addItem("/list.html");

  // The begin page shows the waiting banner and a refresh to savenew for this item on the kind's
  // own page, clips.asp.
  const std::string begun = site.request("action=begin&ChannelID=1&ItemID=" + std::to_string(id));
  EXPECT_NE(begun.find("...正在收集数据...请稍候..."), std::string::npos);
  EXPECT_NE(begun.find("clips.asp?action=savenew&ChannelID=1&ItemID=" + std::to_string(id)), std::string::npos);
  // One absolute clip address per line, in list order, joined by CRLF with no line end after the
  // last.
  EXPECT_EQ(site.listFile(id), site.remote.url("/clip0.html") + "\r\n" + site.remote.url("/clip1.html") + "\r\n" +
                                   site.remote.url("/clip2.html"));
  // Beginning stamps the item's lastime column.
  EXPECT_FALSE(site.collection->Execute("SELECT lastime FROM QX_ClipItem")->Field(0).isNull());

  const auto pages = site.run(id);
  ASSERT_EQ(pages.size(), 5u);  // the list stage, three captures, the closing request
  // Each capture's progress counts its own line: the first of three shows 33.33 %, the second
  // 66.67 %.
  EXPECT_NE(pages[1].find("33.33 %"), std::string::npos);
  EXPECT_NE(pages[2].find("66.67 %"), std::string::npos);
  EXPECT_NE(pages[2].find("<p>二</p>"), std::string::npos);
  EXPECT_NE(pages[2].find("txt1.innerHTML='片段已存';txt2.innerHTML='片段存好了';"), std::string::npos);
  EXPECT_NE(pages[2].find("setTimeout('buildRefresh()',250);"), std::string::npos);  // the kind's setInterval
  EXPECT_NE(pages[4].find("action=yes&ChannelID=1&page=4"), std::string::npos);
  // All three rows carry the item's ClassID 4 and the kind's flavour.
  EXPECT_EQ(site.siteCount("SELECT COUNT(*) FROM QX_ClipList WHERE ClassID=4 AND flavour='salty'"), 3);
  EXPECT_EQ(toLong(site.host.session().Get("SucceedCount")), 3);
  // This kind deletes its list file at the end of a run.
  EXPECT_FALSE(std::filesystem::exists(site.folder / ("admin/tmpCliplist" + std::to_string(id) + ".dat")));
}

// With a 1 and image markers after the link markers in the item's rules, and the thumbnail kind,
// each list line becomes link|thumbnail.
TEST(RunStages, ListLinesOfAThumbnailKindPairEachLinkWithItsThumbnail) {
  ClipSite site;
  site.serve("/list.html", {"一", "二"});
  const int32_t id = site.addItem("/list.html", "<ul>$$$</ul>$$$<a href=\"$$$\">$$$1$$$<img src=\"$$$\">");
  site.request("action=begin&ChannelID=1&ItemID=" + std::to_string(id), {}, clipsWithThumbnails());
  EXPECT_EQ(site.listFile(id), site.remote.url("/clip0.html") + "|" + site.remote.url("/thumb0.png") + "\r\n" +
                                   site.remote.url("/clip1.html") + "|" + site.remote.url("/thumb1.png"));
}

// One begin request that must be refused: stopItem closes the item, mode is the kind's setting,
// links says whether the list page has any, itemId whether the query carries a number, and alert
// is the text expected on the page.
struct RefusalCase {
  const char* name;
  int stopItem;
  int mode;
  bool links;
  bool itemId;
  const char* alert;
};
// Names each case by its name in gtest's output.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RunRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RunRefusals, TheListStageAlertsAndWritesNoListFile) {
  const RefusalCase& c = GetParam();
  ClipSite site;
  site.serve("/list.html", c.links ? std::vector<std::string>{"一"} : std::vector<std::string>{});
  const int32_t id = site.addItem("/list.html", ClipSite::kListRules, c.stopItem);
  site.setConfig(0, c.mode);
  // An ItemID of "x" is no number, which gives the no_item case.
  const std::string out = site.request("action=begin&ChannelID=1&ItemID=" + (c.itemId ? std::to_string(id) : "x"));
  EXPECT_NE(out.find(c.alert), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(site.folder / ("admin/tmpCliplist" + std::to_string(id) + ".dat")));
}

// Mode 1 switches the fake kind off, and an empty list page gets the kind's own no-links alert.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunRefusals,
    ::testing::Values(RefusalCase{"no_item", 0, 0, true, false, "错误的系统参数，请输入项目ID！"},
                      RefusalCase{"item_closed", 1, 0, true, true, "此项目已经关闭，不能采集！"},
                      RefusalCase{"switched_off_by_the_kind", 0, 1, true, true, "采集功能已经关闭"},
                      RefusalCase{"no_links_with_the_kinds_alert", 0, 0, false, true, "没有片段链接！"}),
    [](const auto& info) { return std::string(info.param.name); });

// The run's record of the item: outcome, stored, skipped, failed and the kept messages.
struct Record {
  std::string outcome;
  int64_t stored = 0, skipped = 0, failed = 0;
  std::string messages;
};
// Reads the item's newest QX_CollectRun row by descending RunID; with no row every field stays
// empty or zero.
Record recordOf(ClipSite& site, int32_t id) {
  auto rs = site.collection->Execute("SELECT Outcome,Stored,Skipped,Failed,Messages FROM QX_CollectRun WHERE ItemID=" +
                                     std::to_string(id) + " ORDER BY RunID DESC");
  Record r;
  if (rs->Eof()) return r;
  r.outcome = toTextOrEmpty(rs->Field(0));
  r.stored = toLong(rs->Field(1));
  r.skipped = toLong(rs->Field(2));
  r.failed = toLong(rs->Field(3));
  r.messages = toTextOrEmpty(rs->Field(4));
  return r;
}

// fault breaks one step of the fake kind's capture, so both lines fail the same way.
struct FaultCase {
  const char* name;
  std::function<void(ClipCollection&)> fault;
  const char* shown;    // on the capture page
  const char* message;  // in the line's result and the run's record
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class LineFaults : public ::testing::TestWithParam<FaultCase> {};

// Whatever step fails, the line is a failed line with its own message: shown on the page,
// kept in the record, its file removed, no row, and the run and its summary say it failed.
TEST_P(LineFaults, EveryFailureIsAFailedLineWithItsMessage) {
  const FaultCase& c = GetParam();
  ClipSite site;
  site.serve("/list.html", {"一", "二"});
  const int32_t id = site.addItem("/list.html");
  // The kind is told to keep this file for each line; a failed line must report it removed and
  // leave it absent.
  const std::string file = site.folder / "written.bin";
  // The observer gathers every line's result while watching is alive.
  struct Seen : collect::RunObserver {
    std::vector<collect::CaptureResult> lines;
    void lineCaptured(int32_t, int32_t, const collect::CaptureResult& r) override { lines.push_back(r); }
  } seen;
  collect::ScopedRunObserver watching(seen);
  const auto pages = site.run(id, [&](ClipCollection& k) {
    k.keepFile = file;
    c.fault(k);
  });
  // Four pages: the list stage, two captures and the closing request.
  ASSERT_EQ(pages.size(), 4u) << "the run goes on after a failed line";
  EXPECT_NE(pages[1].find(c.shown), std::string::npos) << pages[1];
  ASSERT_EQ(seen.lines.size(), 2u);
  for (const auto& line : seen.lines) {
    EXPECT_EQ(line.outcome, collect::LineOutcome::Failed);
    EXPECT_NE(line.message.find(c.message), std::string::npos) << line.message;
    EXPECT_EQ(line.filesRemoved, (std::vector<std::string>{file}));
  }
  EXPECT_EQ(seen.lines[0].title, "一");
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(site.siteCount("SELECT COUNT(*) FROM QX_ClipList"), 0);
  EXPECT_EQ(toLong(site.host.session().Get("SucceedCount")), 0);
  EXPECT_EQ(toLong(site.host.session().Get("FailedCount")), 2);
  const Record r = recordOf(site, id);
  EXPECT_EQ(r.outcome, "failed");
  EXPECT_EQ(r.stored, 0);
  EXPECT_EQ(r.failed, 2);
  // The messages begin with the first line's title and a colon, then its message.
  EXPECT_EQ(r.messages.rfind("一: ", 0), 0u) << r.messages;
  EXPECT_NE(r.messages.find(c.message), std::string::npos) << r.messages;
  // The item list's closing text counts the failures instead of congratulating.
  const std::string summary = site.request("action=yes&ChannelID=1&D=1&page=2");
  // The summary reads the session's counts: two failed, none stored.
  EXPECT_NE(summary.find("采集片段结束，有 <font color=\"red\">2</font> 个采集失败...成功采集片段 <font color=\"red\">0</font> 个"),
            std::string::npos)
      << summary;
  EXPECT_EQ(summary.find("恭喜您！采集片段全部完成"), std::string::npos);
  EXPECT_EQ(toLong(site.host.session().Get("FailedCount")), 0) << "the summary starts the next run afresh";
}

// The faults: the capture step throws, the duplicate check is pointed at QX_NoClips, and the row
// insert fails; a thrown or reported text follows the page notice after a break.
INSTANTIATE_TEST_SUITE_P(
    Steps, LineFaults,
    ::testing::Values(FaultCase{"a_step_throws", [](ClipCollection& k) { k.throwInCapture = true; },
                                "采集片段时出错！本条没有保存，采集继续进行。<br />the step broke", "the step broke"},
                      FaultCase{"the_duplicate_check_fails", [](ClipCollection& k) { k.duplicateTable = "QX_NoClips"; },
                                "检查重复片段出错！本条没有采集，采集继续进行。", "检查重复片段出错！"},
                      FaultCase{"the_row_insert_fails", [](ClipCollection& k) { k.failRow = true; },
                                "保存片段出错！本篇片段没有保存，采集继续进行。<br />the disk is full", "the disk is full"}),
    [](const auto& info) { return std::string(info.param.name); });

// A line's files stay only with a row that keeps them (and in test mode, which is there to
// try the transfers); each outcome reaches the observer, the record and the summary.
TEST(RunStages, TheFilesOfALineStayOnlyWithItsRow) {
  // repeatDeal and mode are the kind's settings for the checked run, mode 9 being test mode;
  // secondRun first runs the item once, so the checked line meets a clip already stored.
  struct Case {
    const char* name;
    int repeatDeal, mode;
    bool secondRun;
    collect::LineOutcome outcome;
    bool fileKept;
    const char* recorded;
  } cases[] = {
      {"stored", 0, 0, false, collect::LineOutcome::Stored, true, "finished"},
      {"a duplicate", 0, 0, true, collect::LineOutcome::SkippedDuplicate, false, "finished"},
      {"test mode", 0, 9, false, collect::LineOutcome::SkippedByRule, true, "finished"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClipSite site;
    site.serve("/list.html", {"一"});
    const int32_t id = site.addItem("/list.html");
    const std::string file = site.folder / "written.bin";
    // This first run takes place before setConfig, so only the checked run uses the case's
    // settings.
    if (c.secondRun) site.run(id);
    site.setConfig(c.repeatDeal, c.mode);
    struct Seen : collect::RunObserver {
      std::vector<collect::CaptureResult> lines;
      void lineCaptured(int32_t, int32_t, const collect::CaptureResult& r) override { lines.push_back(r); }
    } seen;
    collect::ScopedRunObserver watching(seen);
    site.run(id, [&](ClipCollection& k) { k.keepFile = file; });
    ASSERT_EQ(seen.lines.size(), 1u);
    EXPECT_EQ(seen.lines[0].outcome, c.outcome);
    EXPECT_EQ(seen.lines[0].title, "一");
    EXPECT_EQ(std::filesystem::exists(file), c.fileKept);
    const Record r = recordOf(site, id);
    EXPECT_EQ(r.outcome, c.recorded);
    // The one line counts once, as stored or else as skipped, since no case fails.
    EXPECT_EQ(r.stored, c.outcome == collect::LineOutcome::Stored ? 1 : 0);
    EXPECT_EQ(r.skipped, c.outcome == collect::LineOutcome::Stored ? 0 : 1);
    EXPECT_EQ(r.failed, 0);
    // With no failed line the closing summary congratulates whatever the outcome.
    EXPECT_NE(site.request("action=yes&ChannelID=1&D=1&page=1").find("恭喜您！采集片段全部完成"), std::string::npos);
  }
}

// Kind-specific actions render the fake kind's own pages: config its settings, step3 its step 2
// and demo its step 3.
TEST(RunStages, ShowCollectionHandsTheKindsOwnPagesToIt) {
  ClipSite site;
  EXPECT_NE(site.request("action=config").find("[settings]"), std::string::npos);
  EXPECT_NE(site.request("action=step3&ItemID=1").find("[step 2]"), std::string::npos);
  EXPECT_NE(site.request("action=demo&ItemID=1").find("[step 3]"), std::string::npos);
  // The shared item list reads the kind's table.
  site.addItem("/list.html");
  EXPECT_NE(site.request("").find(">clips</a>"), std::string::npos);
}

}  // namespace
}  // namespace tv::test
