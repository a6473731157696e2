// The media (Flash) kind's description.
#include "collect/flash/flash_kind.h"

#include "collect/flash/flash_collection.h"

namespace tv::flash {

const collect::ContentKind& flashKind() {
  // The description is built once, on the first call, by a lambda run in place. The function-local
  // static means every later call returns that same object.
  static const collect::ContentKind kind = [] {
    collect::ContentKind k;
    k.className = "FlashCollection";
    k.progId = "Tolvamer.FlashCollection";
    k.registerClass = &registerFlashCollection;
    k.commandName = "flash";
    k.hostPagePath = "/admin/Admin_FlashGather.asp";
    k.hostPageTitle = "动画采集";
    k.readConfigMember = "ReadFlashConfig";
    k.scriptFileName = "Admin_FlashGather.asp";
    k.moduleName = "动画";
    k.channelPath = "/flash/";
    k.defaultChannelID = 5;
    k.pageListNum = 30;
    k.toolkitAtCreation = false;

    k.itemTable = "QX_FlashItem";
    k.configTable = "QX_FlashConfig";
    k.contentTable = "QX_FlashList";
    // Duplicates are matched on the title column, with the per-channel flag set alongside.
    k.duplicateColumn = "title";
    k.duplicatesPerChannel = true;
    k.itemCachePrefix = "FlashItem";
    k.configCacheName = "FlashConfig";
    // showmode follows IsDown; SaveFilePath and AutoRename follow PathForm; downpage follows
    // FindInfoCode.
    collect::ItemColumns& c = k.columns;
    // These are column positions in the item row. FlashCollection::ReadFlashItem reads the
    // positions skipped here (9, 12, 13 and 26) for showmode, SaveFilePath, AutoRename and
    // downpage.
    c.autoClass = 10;
    c.pathForm = 11;
    c.isNowTime = 14;
    c.allHits = 15;
    c.star = 16;
    c.removeCode = 17;
    c.remoteListUrl = 19;
    c.paginalList = 20;
    c.isPagination = 21;
    c.startid = 22;
    c.lastid = 23;
    c.findListCode = 24;
    c.findInfoCode = 25;
    c.retuneClass = 27;
    c.strReplace = 29;

    k.removeCodeBoxes = 11;
    k.newListRulePositions = 18;
    k.newInfoRulePositions = 44;

    k.listFilePrefix = "tmpFlashlist";
    k.listLine = collect::ListLine::LinkAndThumbnail;
    k.noLinksAlert = "获取分类列表出错，请重新设置分类列表代码！";
    k.closingRemovesStatistics = false;
    k.closingDeletesListFile = true;
    // Four outcome texts; the first two are the same text.
    k.outcome = {"文件采集成功", "文件采集成功", "文件采集失败", "目标文件已存在，不予采集"};
    // Thumbnails, and the media files in each item's folder of the channel.
    k.storedFolders = {"UploadPic/", "UploadFile/"};
    k.folderSettings = {{"QX_FlashItem", "SaveFilePath", true}};

    k.emptyListRow = "<tr><td align=center colspan=9 class=TableRow2>还没有找到任何采集项目！</td></tr>";
    k.lowerCaseLookups = false;
    // Compared with the article kind's clone lists in newsAdminKind, these add showmode,
    // SaveFilePath, AutoRename and downpage, and drop IsNextPage.
    k.cloneBeforeTime = {"ItemName", "SiteUrl",      "ChannelID",  "ClassID",   "SpecialID", "StopItem",
                         "Encoding", "IsDown",       "showmode",   "AutoClass", "PathForm",  "SaveFilePath",
                         "AutoRename", "IsNowTime",  "AllHits",    "star",      "RemoveCode"};
    k.cloneAfterTime = {"RemoteListUrl", "PaginalList", "IsPagination", "startid",     "lastid",   "FindListCode",
                        "FindInfoCode",  "downpage",    "RetuneClass",  "NamedDemourl", "strReplace"};
    return k;
  }();
  return kind;
}

}  // namespace tv::flash
