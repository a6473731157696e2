// The description of one content kind (articles, software, media): what its class is
// called, where its host page and tables are, how its rows and rule strings are laid out and
// what its run writes. The admin pages, the run, the loaders, `tolvamer collect`, `init`
// and the web host's default pages all read it, so a kind is this description plus the
// code that is truly its own (its capture and its row).
//
// Adding a kind: a folder collect/<kind>/ with
//   <kind>_kind.cpp     this description (tables, list file, outcome texts, content table and
//                       duplicate rule, host page, clone columns);
//   <kind>_collection   the class: derives ContentCollection, its settings and item fields,
//                       readItem, the by-name member table and its ProgID registration;
//   its capture         captureLine: startCapture, the cut (failLine with the message when a
//                       step fails), the report block, storageFolder, previewRepeat and the
//                       transfer when it downloads (every file written listed in the
//                       result), saveCapturedRow with its row writer, reportCaptureOutcome;
//   its wizard, settings page and demo;
// and one entry in app/kinds.cpp, the tables in sql/ for both engines, and a panel in the
// shipped admin index (site/admin/index.html) linking its host page. From that entry the
// class is registered, `tolvamer init` writes the host page into a new site, `collect
// --kind` knows the name and the web host serves the page and its stored folders. The run
// stages, the history, the clean-up of a line's files and `tolvamer collect` need nothing
// more.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tv::collect {

// Positions, in the item table's `SELECT *`, of the item fields every kind has. The tables
// are read by position, and each kind puts its own columns between these.
struct ItemColumns {
  int32_t classId = 4;
  int32_t specialId = 5;
  int32_t stopItem = 6;
  int32_t encoding = 7;
  int32_t isDown = 8;
  int32_t autoClass = 9;
  int32_t pathForm = 10;
  int32_t isNowTime = 11;
  int32_t allHits = 12;
  int32_t star = 13;
  int32_t removeCode = 14;
  int32_t remoteListUrl = 16;
  int32_t paginalList = 17;
  int32_t isPagination = 18;
  int32_t startid = 19;
  int32_t lastid = 20;
  int32_t findListCode = 21;
  int32_t findInfoCode = 22;
  int32_t retuneClass = 23;  // may be Null: then the loaded value is kept
  int32_t strReplace = 26;   // may be Null: then the loaded value is kept
};

// What one line of the temporary list file holds.
enum class ListLine {
  Link,               // the absolute detail address
  LinkAndThumbnail,   // the detail address, "|" and the thumbnail cut from the list page
};

// The texts that end one capture on the progress page: the heading and the detail line.
struct CaptureOutcomeTexts {
  std::string collected;        // "采集成功"
  std::string collectedDetail;  // "恭喜您！采集成功"
  std::string skipped;          // "采集失败"
  std::string skippedDetail;    // "目标文章已存在，不予采集"
};

// A setting that names one more folder a run stores remote files in: a column of the item
// or settings table, whose relative values lie in the channel's folder (inChannel) or
// beside the host page, as the kind maps them.
struct FolderSetting {
  std::string table;   // "QX_SoftItem"
  std::string column;  // "SaveFilePath"
  bool inChannel = true;
};

struct ContentKind {
  // ---- the class and its host page --------------------------------------------------------
  std::string className;        // "NewsCollection"
  std::string progId;           // "Tolvamer.NewsCollection"
  void (*registerClass)() = nullptr;  // puts the class under progId in the ProgID registry (safe to repeat)
  std::string commandName;      // the `tolvamer collect --kind` name ("news")
  std::string hostPagePath;     // URL path of the host page ("/admin/Admin_ArticleGather.asp")
  std::string hostPageTitle;    // the browser's title of the host page ("文章采集")
  std::string readConfigMember; // what the host page calls before ShowCollection ("ReadNewsConfig")
  std::string scriptFileName;   // the host page's file name, forms post to it ("Admin_ArticleGather.asp")
  std::string moduleName;       // the content word of the page texts ("文章")
  std::string channelPath;      // site path of the channel ("/article/")
  int32_t defaultChannelID = 1; // the channel when the request names none or 0
  int16_t pageListNum = 30;     // rows per page of the item list
  bool toolkitAtCreation = false;  // create the toolkit and load the site configuration at once
  // Properties a new site's host page sets besides the connection strings, the dialect and
  // ScriptFileName: name and value as written in tolvamer.toml ("ZipSwitch", "\"True\"").
  std::vector<std::pair<std::string, std::string>> hostPageProperties;

  // ---- tables and cache entries -----------------------------------------------------------
  std::string itemTable;        // "QX_NewsItem"
  std::string configTable;      // the one-row settings table ("QX_NewsConfig")
  std::string itemCachePrefix;  // cache entry of one item: prefix + number ("NewsItem")
  std::string configCacheName;  // cache entry of the settings ("NewsConfig")
  ItemColumns columns;          // where the shared item fields are
  // The site table a run files its content in, and how the repeat rule finds an earlier row:
  // by duplicateColumn holding the same title, within the run's channel when asked.
  std::string contentTable;     // "QX_Article"
  std::string duplicateColumn;  // "title"
  bool duplicatesPerChannel = false;

  // ---- rule strings -------------------------------------------------------------------------
  int removeCodeBoxes = 15;       // filter check boxes of step 1 (RemoveCode0 .. n-1)
  int newListRulePositions = 15;  // "0" positions of a new item's FindListCode
  int newInfoRulePositions = 39;  // "0" positions of a new item's FindInfoCode

  // ---- the run ------------------------------------------------------------------------------
  std::string listFilePrefix;   // temporary list file: prefix + item number + ".dat" ("tmpNewslist")
  ListLine listLine = ListLine::Link;
  // The alert when the list stage gathers fewer than five characters of links; "" = none
  // (the list file is then written with what there is).
  std::string noLinksAlert;
  // Once every line is captured, besides sending the browser to the summary:
  bool closingRemovesStatistics = true;  // remove the site statistics' cache entries (rebuilt with the new rows)
  bool closingDeletesListFile = false;   // delete the temporary list file
  CaptureOutcomeTexts outcome;

  // ---- where a run stores what it copies from remote sites ---------------------------------
  // Their files are the remote side's, not the site's: the web host serves them sandboxed.
  std::vector<std::string> storedFolders;  // relative ones lie in the channel's folder ("UploadPic/")
  std::vector<std::string> pageFolders;    // relative ones lie beside the host page ("DownFile/")
  std::vector<FolderSetting> folderSettings;

  // ---- admin pages ----------------------------------------------------------------------
  std::string emptyListRow;       // the whole row the item list shows for a channel without items
  bool lowerCaseLookups = false;  // the class and topic name lookups are written in lower case
  // Columns a clone copies, in order, before and after it stamps lastime with the present time.
  std::vector<std::string> cloneBeforeTime;
  std::vector<std::string> cloneAfterTime;
};

}  // namespace tv::collect
