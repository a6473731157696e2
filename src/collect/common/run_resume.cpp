// Finding an item's unfinished run and offering to go on with it.
#include "collect/common/run_resume.h"

#include <atomic>

#include "collect/common/cached_row.h"
#include "collect/common/content_collection.h"
#include "collect/common/resume.h"
#include "collect/common/run_list_store.h"
#include "collect/common/run_protocol.h"
#include "platform/automation/convert.h"
#include "platform/db/db.h"
#include "platform/text/strings.h"

namespace tv::collect {

namespace {
// Shared by every request thread; being atomic, a change of the window and a read in unfinishedRun
// need no lock between them.
std::atomic<int> gResumeHours{kDefaultResumeHours};
}  // namespace

// A negative setting is stored as 0, which unfinishedRun treats as going on with no run.
void setResumeWindowHours(int hours) { gResumeHours = hours < 0 ? 0 : hours; }
int resumeWindowHours() { return gResumeHours; }

std::optional<UnfinishedRun> unfinishedRun(ContentCollection& c) {
  const int hours = resumeWindowHours();
  // With a window of 0 or no item there is nothing to look for, and the database is not touched.
  if (hours <= 0 || c.ItemID <= 0) return std::nullopt;
  std::optional<UnfinishedRun> found;
  resumeOnError("a run that cannot be read back is started over", [&] {
    c.EnsureConnections();
    auto conn = c.collectionConnection();
    if (!conn) return;
    // Only the item's newest run of this kind is read. Quotes in the kind's name are doubled so
    // the name stays inside the SQL literal.
    auto rs = conn->Execute("SELECT TOP 1 RunID,Lines,Handled,ResumedFrom,Outcome,StartTime FROM QX_CollectRun WHERE Kind='" +
                            text::Replace(c.kind().commandName, "'", "''") + "' AND ItemID=" + std::to_string(c.ItemID) +
                            " ORDER BY RunID DESC");
    if (rs->Eof()) return;
    UnfinishedRun run;
    run.runId = toLongOr0(rs->Field(0));
    run.lines = toLongOr0(rs->Field(1));
    const int32_t handled = toLongOr0(rs->Field(2));
    const int32_t resumedFrom = toLongOr0(rs->Field(3));
    const std::string outcome = toTextOrEmpty(rs->Field(4));
    const Variant started = rs->Field(5);
    rs->Close();
    // A run still "running" was never ended (killed, or its browser left); a stopped one
    // was ended by the stop button. Lines counted from where it went on, if it was resumed.
    if (outcome != "running" && outcome != "stopped") return;
    run.nextLine = (resumedFrom > 0 ? resumedFrom - 1 : 0) + handled;
    if (run.lines <= 0 || run.nextLine >= run.lines || started.isNull() || started.isEmpty()) return;
    const Date start = toDate(started);
    // A run older than the window is started over. With 24 hours, that is any run begun more than
    // 86400 seconds ago.
    if (diffSeconds(start, now()) > int64_t{hours} * 3600) return;
    run.startTime = dateTimeText(start);
    // The list is read from where the list stage writes it: the run list store when one is set,
    // otherwise the list file.
    if (auto store = runListStore()) {
      run.list = store->load(c.kind().commandName, c.ItemID).value_or("");
    } else {
      run.list = loadListFile(c.mapPath(listFileName(c.kind().listFilePrefix, c.ItemID)));
    }
    // The list must be the one that run had: as many lines as it counted.
    if (text::Len(run.list) <= 9 || static_cast<int32_t>(text::Split(run.list, "\r\n").size()) != run.lines) return;
    found = std::move(run);
  });
  return found;
}

std::string resumeOffer(const ContentCollection& c, const UnfinishedRun& run) {
  // Both links return to action begin for this item. With resume=1 the list stage goes on with the
  // run, and with resume=0 it starts over.
  const std::string begin = "?action=begin&ChannelID=" + std::to_string(c.ChannelID) + "&ItemID=" + std::to_string(c.ItemID);
  return "<table width=\"98%\" border=\"0\" align=\"center\" cellpadding=\"3\" cellspacing=\"1\" class=\"tableborder\" "
         "id=\"resume\"><tr><th>上次采集没有完成</th></tr><tr><td class=\"TableRow1\" align=\"center\">此项目开始于 " +
         run.startTime + " 的采集没有完成：共 " + std::to_string(run.lines) + " 个页面，已处理 " +
         std::to_string(run.nextLine) + " 个。<br /><br /><a href=\"" + begin +
         "&resume=1\"><font color=\"red\">继续上次采集</font></a>（从第 " + std::to_string(run.nextLine + 1) +
         " 个页面开始，使用上次的列表） | <a href=\"" + begin +
         "&resume=0\">重新开始</a>（重新获取列表，已采集过的链接不会再次获取）</td></tr></table>" +
         backToListLink(c.ChannelID);
}

}  // namespace tv::collect
