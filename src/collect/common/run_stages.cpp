// The two stages of every kind's run: the list stage (action "begin") gathers the detail
// links of an item's list pages into the temporary list file; each capture request
// ("savenew") shows the progress, hands one line to the kind's capture and schedules the
// next. Only the description's values and the kind's capture differ between kinds.
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "collect/common/cached_row.h"
#include "collect/common/capture_result.h"
#include "collect/common/content_collection.h"
#include "collect/common/polite_fetch.h"
#include "collect/common/link_history.h"
#include "collect/common/resume.h"
#include "collect/common/run_history.h"
#include "collect/common/run_list_store.h"
#include "collect/common/run_page.h"
#include "collect/common/run_resume.h"
#include "collect/common/run_protocol.h"
#include "host/messages.h"
#include "platform/automation/convert.h"
#include "platform/db/db.h"
#include "platform/pagehost/pagehost.h"
#include "platform/text/strings.h"
#include "toolkit/vbprocess.h"

namespace tv::collect {

namespace {

// Where the item's list pages are and how to cut them, from the loaded item.
ListSource listSourceOf(ContentCollection& c) {
  ListSource src;
  src.listRules = RuleList(c.toolkit().ReplaceTrim(c.FindListCode, false));
  src.remoteListUrl = text::Trim(c.RemoteListUrl);
  src.paginalList = c.PaginalList;
  src.paged = c.IsPagination != 0;
  src.startid = c.startid;
  src.lastid = c.lastid;
  src.encoding = text::Trim(c.Encoding);
  src.thumbnails = c.kind().listLine == ListLine::LinkAndThumbnail && c.toolkit().ChkNumeric(Variant(src.listRules[4])) >= 1 &&
                   src.listRules.isSet(5);
  return src;
}

// The checks before anything is written; false after the alert.
bool runMayStart(ContentCollection& c) {
  if (c.ItemID == 0) {
    host::AlertBack("错误的系统参数，请输入项目ID！");
    return false;
  }
  c.readItem(c.ItemID);
  if (c.runSwitchedOff()) {
    host::AlertBack("采集功能已经关闭，如果要进行采集，请在采集基本设置中打采集功能。\\n如果还有此提示，请联系我们：" +
                    std::string(kSupportAddress));
    return false;
  }
  if (c.StopItem >= 1) {
    host::AlertBack("此项目已经关闭，不能采集！");
    return false;
  }
  return true;
}

// Writes the list file of the item; false after the error table when it cannot be stored.
bool writeListFile(ContentCollection& c, const std::string& text) {
  try {
    if (auto store = runListStore()) {
      store->save(c.kind().commandName, c.ItemID, text);
      return true;
    }
    const std::string path = c.mapPath(listFileName(c.kind().listFilePrefix, c.ItemID));
    if (path.empty()) throw std::runtime_error("no list file path");
    saveListFile(path, text);
    return true;
  } catch (const std::exception&) {
    host::ShowErrorTable("保存采集列表文件出错！请检查管理目录的写入权限。");
    c.write(backToListLink(c.ChannelID));
    return false;
  }
}

// Stamps the item's lastime with the present time.
void stampLastRun(ContentCollection& c) {
  resumeOnError("the stamp only orders the item list; the run goes on without it", [&] {
    c.EnsureConnections();
    auto rs = std::make_shared<db::Recordset>();
    rs->Open("SELECT * FROM " + c.kind().itemTable + " WHERE ItemID= " + std::to_string(c.ItemID),
             c.collectionConnection(), db::adOpenKeyset, db::adLockOptimistic);
    if (!rs->Eof()) {
      rs->SetField("lastime", Variant(now()));
      rs->Update();
    }
    rs->Close();
  });
}

// The line number and start time of a capture request; nullopt after the error table when
// the line number is no whole number.
struct RunPosition {
  int32_t page = 0;
  std::string d;
};
std::optional<RunPosition> runPositionOf(ContentCollection& c) {
  const std::string pageText = c.requestValue("page");
  if (text::Trim(pageText).empty()) return RunPosition{0, startTimer()};
  auto number = wholeNumber(pageText);
  if (!number) {
    host::ShowErrorTable("采集页码参数错误！页码必须是不小于 0 的整数，请返回项目列表重新开始采集。");
    c.write(backToListLink(c.ChannelID));
    return std::nullopt;
  }
  std::string d = c.requestValue("d");
  // D travels back into the page's scripts: only a number may.
  if (!validTimer(d)) d = startTimer();
  return RunPosition{*number, d};
}

// After the last line: what the kind does at the end of a run.
void closeRun(ContentCollection& c) {
  forgetRobotsOfRun(c);
  if (c.kind().closingRemovesStatistics) {
    resumeOnError("stale statistics show until their entries expire; the run itself is done", [&] {
      c.toolkit().DelCahe(Variant("RenewStatistics"));
      c.toolkit().DelCahe(Variant("TotalStatistics"));
    });
  }
  if (c.kind().closingDeletesListFile) {
    if (auto store = runListStore()) {
      resumeOnError("a list left behind is replaced by the item's next run", [&] { store->remove(c.kind().commandName, c.ItemID); });
      return;
    }
    const std::string path = c.mapPath(listFileName(c.kind().listFilePrefix, c.ItemID));
    std::error_code ignored;  // a file that is already gone is what was wanted
    if (!path.empty()) std::filesystem::remove(path, ignored);
  }
}

// The shown messages as the text a person reads, one line each.
std::vector<std::string> plainMessages(const std::vector<std::string>& shown) {
  std::vector<std::string> out;
  for (const auto& m : shown) {
    // An alert's line break is written as backslash and n.
    std::string t = text::Trim(text::Replace(text::Replace(htmlToText(m), "\\n", " "), "\n", " "));
    if (!t.empty()) out.push_back(t);
  }
  return out;
}

// The pictures the line fetched and did not keep, into its result and onto its page.
void reportRefusedPictures(ContentCollection& c, CaptureResult& r) {
  auto& refused = c.toolkit().RefusedFiles;
  if (refused.empty()) return;
  std::string shown = "<p class=\"refused\">";
  for (auto& f : refused) {
    shown += "图片没有保存：" + c.htmlEncode(f.address) + "（" + c.htmlEncode(f.reason) + "）<br>";
    r.picturesRefused.push_back(RefusedPicture{std::move(f.address), std::move(f.reason)});
  }
  refused.clear();
  c.write(shown + "</p>\r\n");
}

}  // namespace

CaptureResult captureOneLine(ContentCollection& c, const std::string& line) {
  CaptureResult r;
  host::takeShownMessages();  // what this line says is in its result
  c.toolkit().RefusedFiles.clear();
  try {
    if (!refusedByRobots(c, line, r)) c.captureLine(line, r);
  } catch (const page::PageEnd&) {
    // The browser went away mid-line: no row holds what was written so far.
    removeWrittenFiles(r);
    throw;
  } catch (const std::exception& e) {
    // A step that throws fails the line, with what it said; the run goes on with the next.
    const std::string why = std::string("采集") + c.ModuleName + "时出错！本条没有保存，采集继续进行。<br />" +
                            c.htmlEncode(e.what());
    host::ShowErrorTable(why);
    markFailed(r, why);
  }
  reportRefusedPictures(c, r);
  host::takeShownMessages();
  // Test mode keeps what it fetched (it is there to try the transfers); a line that stored
  // nothing for any other reason keeps no file.
  if (r.outcome == LineOutcome::Failed || r.outcome == LineOutcome::SkippedDuplicate) removeWrittenFiles(r);
  return r;
}

namespace {

// The list stage going on with the item's unfinished run: its list stays, the capture
// requests start at its first line not handled.
int32_t goOnWith(ContentCollection& c, const UnfinishedRun& run, RunObserver::ListFacts& facts) {
  c.setSessionValue("SucceedCount", Variant(int32_t{0}));
  c.setSessionValue(kFailedCountKey, Variant(int32_t{0}));
  stampLastRun(c);
  c.write("<br><div align=\"center\">继续上次采集：共 " + std::to_string(run.lines) + " 个页面，从第 " +
          std::to_string(run.nextLine + 1) + " 个页面开始。</div>\r\n");
  c.write(run.nextLine == 0 ? firstCaptureScript(c.ScriptFileName, c.ChannelID, c.ItemID)
                            : nextLineScript(c.ScriptFileName, c.ChannelID, run.nextLine - 1, c.ItemID, startTimer(), 1000));
  facts.resumedFrom = run.nextLine + 1;
  return run.lines;
}

// The list stage after its item number: the lines of the list file written, nullopt when the
// stage gave up (its alert or error table says why) or offered to go on with the item's
// unfinished run (offered set).
std::optional<int32_t> listStage(ContentCollection& c, RunObserver::ListFacts& pages, bool& offered) {
  if (!runMayStart(c)) return std::nullopt;
  c.runStarting();
  forgetRobotsOfRun(c);  // a run that was left unfinished kept its own
  // An unfinished run of the item: resume=1 goes on with it, resume=0 starts over; without
  // either the administrator is asked.
  if (auto unfinished = unfinishedRun(c)) {
    const std::string choice = text::Trim(c.requestValue("resume"));
    if (choice == "1") return goOnWith(c, *unfinished, pages);
    if (choice != "0") {
      c.write(resumeOffer(c, *unfinished));
      offered = true;
      return std::nullopt;
    }
  }
  if (c.waitingBanner.empty()) c.prepareWaitingBanner();
  c.write(c.waitingBanner);
  c.flush();

  auto checkClient = [&c] {
    if (!c.clientConnected()) c.endPage();
  };
  startLinkHistory(c);
  // The list pages are asked for only when they changed, unless the repeat rule wants every
  // article read again.
  SiteListPageMemory memory(c);
  auto gathered = gatherLinks(c.toolkit(), listSourceOf(c), checkClient, c.RepeatDeal == 0 ? &memory : nullptr);
  if (!gathered) {
    host::AlertBack("获取远程信息出错！请确定你的远程列表URL输入无误。");
    return std::nullopt;
  }
  pages.pages = gathered->listPages;
  pages.notModified = gathered->notModified;
  if (gathered->nothingNew()) {
    pages.nothingNew = true;
    c.setSessionValue("SucceedCount", Variant(int32_t{0}));
    c.setSessionValue(kFailedCountKey, Variant(int32_t{0}));
    stampLastRun(c);
    c.write("<br><div align=\"center\">列表页面自上次采集以来没有变化，没有新的" + c.ModuleName + "需要采集。</div>\r\n");
    c.write(closingRefresh(c.ScriptFileName, c.ChannelID, 0, startTimer()));
    return 0;
  }
  if (!c.kind().noLinksAlert.empty() && text::Len(gathered->links) < 5) {
    host::AlertBack(c.kind().noLinksAlert);
    return std::nullopt;
  }
  c.setSessionValue("SucceedCount", Variant(int32_t{0}));
  c.setSessionValue(kFailedCountKey, Variant(int32_t{0}));
  const std::string list = listFileText(c.toolkit(), *gathered, checkClient);
  if (!writeListFile(c, list)) return std::nullopt;
  stampLastRun(c);
  c.write(firstCaptureScript(c.ScriptFileName, c.ChannelID, c.ItemID));
  // Counted as the capture requests count them.
  return static_cast<int32_t>(text::Split(list, "\r\n").size());
}

}  // namespace

void ContentCollection::BeginCollection() {
  ItemID = requestNumber("ItemID");
  host::takeShownMessages();  // what earlier pages on this thread said is no part of this run
  const Variant started(now());
  std::optional<int32_t> lines;
  RunObserver::ListFacts pages;
  bool offered = false;
  try {
    lines = listStage(*this, pages, offered);
  } catch (const page::PageEnd&) {
    // The browser went away while the list was gathered: the run never started.
    recordListStage(*this, started, std::nullopt, {"the browser left before the list was gathered"});
    throw;
  }
  const auto messages = host::takeShownMessages();
  if (offered) return;  // nothing started yet: the administrator chooses
  recordListStage(*this, started, lines, messages);
  if (lines) recordListPages(*this, pages.notModified, pages.resumedFrom);
  if (pages.nothingNew)
    recordRunEnded(*this, "finished", {"nothing new: the list pages did not change since the last finished run"});
  if (auto* observer = runObserver()) {
    observer->listFacts(pages);
    observer->listStageEnded(lines, plainMessages(messages));
  }
}

void ContentCollection::CollectNextPage() {
  ItemID = requestNumber("ItemID");
  std::string text;
  if (auto store = runListStore()) {
    resumeOnError("a list that cannot be read is reported as missing below",
                  [&] { text = store->load(kind().commandName, ItemID).value_or(""); });
  } else {
    text = loadListFile(mapPath(listFileName(kind().listFilePrefix, ItemID)));
  }
  if (text::Len(text) <= 9) {
    const std::string why = "获取软件列表错误！";
    host::ShowErrorTable(why);
    write(backToListLink(ChannelID));
    CaptureResult missing;
    markFailed(missing, why);
    recordLine(*this, missing);
    recordRunEnded(*this, "failed");
    if (auto* observer = runObserver()) observer->runEnded("failed", missing.message);
    return;
  }
  const auto lines = text::Split(text, "\r\n");
  const int32_t n = static_cast<int32_t>(lines.size());
  const auto position = runPositionOf(*this);
  if (!position) return;
  const int32_t page = position->page;

  Progress progress;
  progress.lines = n;
  progress.page = page;
  progress.succeeded = toTextOrEmpty(sessionValue("SucceedCount"));
  progress.scriptFileName = ScriptFileName;
  progress.channelId = ChannelID;
  progress.d = position->d;
  write(progressBlock(progress));
  flush();

  if (page < n) {
    if (auto* observer = runObserver()) observer->lineStarting(page, n);
    const std::string& line = lines[static_cast<size_t>(page)];
    // A link an earlier run finished is not fetched again; nothing was asked of the remote
    // site, so the next line follows without the pause.
    const bool known = linkKnown(*this, line);
    const CaptureResult result = known ? knownLinkResult() : captureOneLine(*this, line);
    if (known) {
      write("<br><div align=\"center\">此链接以前已采集完成，不再重复获取：" + htmlEncode(linkOfLine(line, kind().listLine)) +
            "</div>\r\n");
    } else {
      rememberLink(*this, line, result);
    }
    if (result.outcome == LineOutcome::Failed)
      setSessionValue(kFailedCountKey, Variant(toLongOr0(sessionValue(kFailedCountKey)) + 1));
    recordLine(*this, result);
    if (auto* observer = runObserver()) observer->lineCaptured(page, n, result);
    write(nextLineScript(ScriptFileName, ChannelID, page, ItemID, position->d,
                         known ? 0 : pauseAfterLine(*this, lines[static_cast<size_t>(page)])));
    flush();
  } else {
    write(closingRefresh(ScriptFileName, ChannelID, page, position->d));
    flush();
    closeRun(*this);
    // Every line was handled: the list pages it read stand for "nothing new" until they
    // change (a line that failed or was only tried has dropped them already).
    confirmListPages(*this);
    recordRunEnded(*this, "finished");
  }
}

}  // namespace tv::collect
