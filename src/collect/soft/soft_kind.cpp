// The software kind's description.
#include "collect/soft/soft_kind.h"

#include "collect/soft/soft_collection.h"

namespace tv::soft {

const collect::ContentKind& softKind() {
  static const collect::ContentKind kind = [] {
    collect::ContentKind k;
    k.className = "SoftCollection";
    k.progId = "Tolvamer.SoftCollection";
    k.registerClass = &registerSoftCollection;
    k.commandName = "soft";
    k.hostPagePath = "/admin/admin_SoftGather.asp";
    k.hostPageTitle = "软件采集";
    k.readConfigMember = "ReadSoftConfig";
    k.scriptFileName = "admin_SoftGather.asp";
    k.moduleName = "软件";
    k.channelPath = "/soft/";
    k.defaultChannelID = 2;
    k.pageListNum = 30;
    k.toolkitAtCreation = false;
    // Archive handling is on: downloads are re-packed with the zip packer built in.
    k.hostPageProperties = {{"ZipSwitch", "\"True\""}};

    k.itemTable = "QX_SoftItem";
    k.configTable = "QX_SoftConfig";
    k.contentTable = "QX_SoftList";
    k.duplicateColumn = "softname";
    k.duplicatesPerChannel = true;
    k.itemCachePrefix = "SoftItem";
    k.configCacheName = "SoftConfig";
    // downid and MaxAddress follow IsDown; SaveFilePath and AutoRename follow PathForm;
    // downpage follows FindInfoCode; RemoveFile and strLeachName follow RetuneClass.
    collect::ItemColumns& c = k.columns;
    c.autoClass = 11;
    c.pathForm = 12;
    c.isNowTime = 15;
    c.allHits = 16;
    c.star = 17;
    c.removeCode = 18;
    c.remoteListUrl = 20;
    c.paginalList = 21;
    c.isPagination = 22;
    c.startid = 23;
    c.lastid = 24;
    c.findListCode = 25;
    c.findInfoCode = 26;
    c.retuneClass = 28;
    c.strReplace = 32;

    k.removeCodeBoxes = 15;
    k.newListRulePositions = 20;
    k.newInfoRulePositions = 52;

    k.listFilePrefix = "tmpSoftlist";
    k.listLine = collect::ListLine::Link;
    k.noLinksAlert = "获取分类列表出错，请重新设置分类列表代码！";
    k.closingRemovesStatistics = true;
    k.closingDeletesListFile = true;
    k.outcome = {"软件采集成功", "软件采集成功", "软件采集失败", "目标软件已存在，不予采集"};
    // Thumbnails and pictures of the introduction, files without a download server, the
    // download folder of the re-pack and the extraction folders; an item's own folder
    // (with a download server) and the settings' download folder.
    k.storedFolders = {"UploadPic/", "UploadFile/"};
    k.pageFolders = {"DownFile/", "UpzipFile/"};
    k.folderSettings = {{"QX_SoftItem", "SaveFilePath", false}, {"QX_SoftConfig", "DownFilePath", false}};

    k.emptyListRow = "<tr><td align=center colspan=9 class=TableRow2>还没有找到任何采集项目！</td></tr>";
    k.lowerCaseLookups = true;
    k.cloneBeforeTime = {"ItemName",  "SiteUrl",  "ChannelID",    "ClassID",    "SpecialID", "StopItem",
                         "Encoding",  "IsDown",   "downid",       "MaxAddress", "AutoClass", "PathForm",
                         "SaveFilePath", "AutoRename", "IsNowTime", "AllHits",  "star",      "RemoveCode"};
    k.cloneAfterTime = {"RemoteListUrl", "PaginalList", "IsPagination", "startid",      "lastid",
                        "FindListCode",  "FindInfoCode", "downpage",    "RetuneClass",  "RemoveFile",
                        "strLeachName",  "NamedDemourl", "strReplace"};
    return k;
  }();
  return kind;
}

}  // namespace tv::soft
