// NewsCollection: a run's list stage (action "begin") and its capture requests ("savenew").
#include "collect/common/cached_row.h"
#include "collect/common/run_protocol.h"
#include "collect/news/news_collection.h"
#include "host/messages.h"
#include "platform/automation/convert.h"
#include "platform/db/db.h"
#include "platform/text/strings.h"
#include "toolkit/vbprocess.h"

namespace tv::news {

namespace {
// Must equal the kind's listFilePrefix; BeginCollection writes and CollectNextPage reads the file
// named by listFileName(prefix, ItemID).
constexpr std::string_view kListPrefix = "tmpNewslist";
}  // namespace

// The checks come first and all of them stop before anything is written to the page. After them
// come the banner, the gathered links, the reset counter, the list file and the item's time stamp,
// and last the script that asks for the first capture.
void NewsCollection::BeginCollection() {
  auto& tk = toolkit();
  ItemID = requestNumber("ItemID");
  if (ItemID == 0) {
    host::AlertBack("错误的系统参数，请输入项目ID！");
    return;
  }
  ReadNewsItem(Variant(ItemID));
  if (stopGather == 1) {
    host::AlertBack("采集功能已经关闭，如果要进行采集，请在采集基本设置中打采集功能。\\n如果还有此提示，请联系我们：" +
                    std::string(collect::kSupportAddress));
    return;
  }
  if (StopItem >= 1) {
    host::AlertBack("此项目已经关闭，不能采集！");
    return;
  }
  // The banner is prepared once and then reused.
  if (waitingBanner.empty()) prepareWaitingBanner();
  write(waitingBanner);
  flush();

  collect::ListSource src;
  src.listRules = collect::RuleList(tk.ReplaceTrim(FindListCode, false));
  src.remoteListUrl = text::Trim(RemoteListUrl);
  src.paginalList = PaginalList;
  src.paged = IsPagination != 0;
  src.startid = startid;
  src.lastid = lastid;
  src.encoding = text::Trim(Encoding);
  // Ends the page when the browser has gone away, so gathering a long list stops with it.
  auto checkClient = [this] {
    if (!clientConnected()) endPage();
  };
  auto gathered = collect::gatherLinks(tk, src, checkClient);
  if (!gathered) {
    host::AlertBack("获取远程信息出错！请确定你的远程列表URL输入无误。");
    return;
  }
  // Reset only after links were gathered; CollectNextPage reads it into each progress block.
  setSessionValue("SucceedCount", Variant(int32_t{0}));

  const std::string listText = collect::listFileText(tk, *gathered, checkClient);
  const std::string path = mapPath(collect::listFileName(kListPrefix, ItemID));
  try {
    // An empty path is thrown so that it takes the same error route as a failed write.
    if (path.empty()) throw std::runtime_error("no list file path");
    collect::saveListFile(path, listText);
  } catch (const std::exception&) {
    host::ShowErrorTable("保存采集列表文件出错！请检查管理目录的写入权限。");
    write(collect::backToListLink(ChannelID));
    return;
  }

  try {
    EnsureConnections();
    auto rs = std::make_shared<db::Recordset>();
    rs->Open("SELECT * FROM QX_NewsItem WHERE ItemID= " + std::to_string(ItemID), collectionConnection(),
             db::adOpenKeyset, db::adLockOptimistic);
    if (!rs->Eof()) {
      rs->SetField("lastime", Variant(now()));
      rs->Update();
    }
    rs->Close();
  } catch (const std::exception&) {
    // The stamp only orders the item list; the run goes on without it.
  }

  write(collect::firstCaptureScript(ScriptFileName, ChannelID, ItemID));
}

// Each request captures one list line, the one at index page, and writes a script that asks for
// the next one. Once page reaches the line count, it writes the closing refresh and drops the
// statistics caches.
void NewsCollection::CollectNextPage() {
  ItemID = requestNumber("ItemID");
  const std::string text = collect::loadListFile(mapPath(collect::listFileName(kListPrefix, ItemID)));
  // A file of nine characters or fewer counts as no list at all.
  if (text::Len(text) <= 9) {
    host::ShowErrorTable("获取软件列表错误！");
    write(collect::backToListLink(ChannelID));
    return;
  }
  const auto lines = text::Split(text, "\r\n");
  const int32_t n = static_cast<int32_t>(lines.size());

  int32_t page = 0;
  std::string d;
  const std::string pageText = requestValue("page");
  if (!text::Trim(pageText).empty()) {
    auto number = collect::wholeNumber(pageText);
    if (!number) {
      host::ShowErrorTable("采集页码参数错误！页码必须是不小于 0 的整数，请返回项目列表重新开始采集。");
      write(collect::backToListLink(ChannelID));
      return;
    }
    page = *number;
    d = requestValue("d");
    // D travels back into the page's scripts: only a number may.
    if (!collect::validTimer(d)) d = collect::startTimer();
  } else {
    d = collect::startTimer();
  }

  collect::Progress progress;
  progress.lines = n;
  progress.page = page;
  progress.succeeded = toTextOrEmpty(sessionValue("SucceedCount"));
  progress.scriptFileName = ScriptFileName;
  progress.channelId = ChannelID;
  progress.d = d;
  write(collect::progressBlock(progress));
  flush();

  // For example, with n = 3, pages 0, 1 and 2 each capture a line, and page 3 closes the run.
  if (page < n) {
    SaveNewsData(Variant(lines[static_cast<size_t>(page)]));
    write(collect::nextLineScript(ScriptFileName, ChannelID, page, ItemID, d, setInterval));
    flush();
  } else {
    write(collect::closingRefresh(ScriptFileName, ChannelID, page, d));
    flush();
    auto& tk = toolkit();
    // Failing to delete a cache does not change the run's end.
    try {
      tk.DelCahe(Variant("RenewStatistics"));
      tk.DelCahe(Variant("TotalStatistics"));
    } catch (const std::exception&) {
    }
  }
}

}  // namespace tv::news
