// The article kind's description.
#include "collect/news/news_kind.h"

#include "collect/news/news_collection.h"

namespace tv::news {

const collect::ContentKind& newsKind() {
  // Built once, on the first call; all callers share this description.
  static const collect::ContentKind kind = [] {
    collect::ContentKind k;
    k.className = "NewsCollection";
    k.progId = "Tolvamer.NewsCollection";
    // The description points back to this kind's registration function.
    k.registerClass = &registerNewsCollection;
    k.commandName = "news";
    k.hostPagePath = "/admin/Admin_ArticleGather.asp";
    k.hostPageTitle = "文章采集";
    k.readConfigMember = "ReadNewsConfig";
    k.scriptFileName = "Admin_ArticleGather.asp";
    k.moduleName = "文章";
    k.channelPath = "/article/";
    k.defaultChannelID = 1;
    k.pageListNum = 30;
    k.toolkitAtCreation = true;

    k.itemTable = "QX_NewsItem";
    k.configTable = "QX_NewsConfig";
    k.itemCachePrefix = "NewsItem";
    k.configCacheName = "NewsConfig";
    k.columns = collect::ItemColumns{};  // the article table is the model the defaults follow
    k.contentTable = "QX_Article";
    // Duplicates are judged by the title column, and because duplicatesPerChannel is false they
    // are not judged per channel.
    k.duplicateColumn = "title";
    k.duplicatesPerChannel = false;

    k.removeCodeBoxes = 15;
    k.newListRulePositions = 15;
    k.newInfoRulePositions = 39;

    // Must equal kListPrefix in news_run.cpp, which names the same list file when a run writes and
    // reads it.
    k.listFilePrefix = "tmpNewslist";
    k.listLine = collect::ListLine::Link;
    k.closingRemovesStatistics = true;
    k.closingDeletesListFile = false;
    // Four texts for a capture's outcome: two for success, one for failure, and the last for a
    // title that already exists.
    k.outcome = {"采集成功", "恭喜您！采集成功", "采集失败", "目标文章已存在，不予采集"};
    // The articles' pictures.
    k.storedFolders = {"UploadPic/"};

    k.emptyListRow = "<tr><td align=center colspan=6 class=TableRow2>还没有添加任何采集项目！</td></tr>";
    k.lowerCaseLookups = false;
    // Item columns taken when an item is cloned, split into the ones before the time and the ones
    // after it.
    k.cloneBeforeTime = {"ItemName", "SiteUrl",   "ChannelID", "ClassID",  "SpecialID", "StopItem",  "Encoding",
                         "IsDown",   "AutoClass", "PathForm",  "IsNowTime", "AllHits",  "star",      "RemoveCode"};
    // IsNextPage is in this list, so the article's own paging field is cloned along with the
    // shared columns.
    k.cloneAfterTime = {"RemoteListUrl", "PaginalList", "IsPagination", "startid",     "lastid",    "FindListCode",
                        "FindInfoCode",  "RetuneClass", "IsNextPage",   "NamedDemourl", "strReplace"};
    return k;
  }();
  return kind;
}

}  // namespace tv::news
