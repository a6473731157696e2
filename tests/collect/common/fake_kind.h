// A throw-away content kind for the framework's own tests: "clips", with a description of its
// own (tables, cache names, list file, outcome texts), item columns laid out differently from
// the article table, a one-line capture and a four-column row. If the shared run, loaders,
// member table and save tail work for it, they do not lean on the article kind.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "collect/common/cached_row.h"
#include "collect/common/content_collection.h"
#include "collect/common/link_history.h"
#include "collect/common/loaders.h"
#include "collect/common/member_table.h"
#include "collect/common/save_tail.h"
#include "host/context.h"
#include "host/messages.h"
#include "platform/automation/convert.h"
#include "platform/db/db.h"
#include "platform/pagehost/memory_host.h"
#include "platform/text/strings.h"
#include "support/fixture_server.h"
#include "support/sql_files.h"
#include "support/temp_folder.h"
#include "toolkit/vbprocess.h"

namespace tv::test {

// The clip kind. Its item table has a column of its own (Flavour) right after ChannelID,
// so every shared column sits one place further than in the article table.
inline collect::ContentKind clipKind(collect::ListLine line = collect::ListLine::Link) {
  collect::ContentKind k;
  k.className = "ClipCollection";
  k.progId = "Test.ClipCollection";
  k.commandName = "clip";
  k.scriptFileName = "clips.asp";
  k.moduleName = "片段";
  k.channelPath = "/clip/";
  k.defaultChannelID = 1;
  k.itemTable = "QX_ClipItem";
  k.configTable = "QX_ClipConfig";
  k.itemCachePrefix = "ClipItem";
  k.configCacheName = "ClipConfig";
  collect::ItemColumns& c = k.columns;
  c.classId = 5, c.specialId = 6, c.stopItem = 7, c.encoding = 8, c.isDown = 9, c.autoClass = 10, c.pathForm = 11;
  c.isNowTime = 12, c.allHits = 13, c.star = 14, c.removeCode = 15, c.remoteListUrl = 17, c.paginalList = 18;
  c.isPagination = 19, c.startid = 20, c.lastid = 21, c.findListCode = 22, c.findInfoCode = 23, c.retuneClass = 24;
  c.strReplace = 25;
  k.contentTable = "QX_ClipList";
  k.duplicateColumn = "title";
  k.duplicatesPerChannel = false;
  k.listFilePrefix = "tmpCliplist";
  k.listLine = line;
  k.noLinksAlert = "没有片段链接！";
  k.closingRemovesStatistics = false;
  k.closingDeletesListFile = true;
  k.outcome = {"片段已存", "片段存好了", "片段跳过", "片段已经有了"};
  return k;
}

inline const collect::ContentKind& clips() {
  static const collect::ContentKind k = clipKind();
  return k;
}
inline const collect::ContentKind& clipsWithThumbnails() {
  static const collect::ContentKind k = clipKind(collect::ListLine::LinkAndThumbnail);
  return k;
}

// The clip class: its settings (RepeatDeal, Mode, setInterval), its own item column, a
// capture that cuts a title between <h1> and </h1>, and a row of four columns.
class ClipCollection : public AutomationObject<ClipCollection>, public collect::ContentCollection {
 public:
  static constexpr std::string_view kClassName = "ClipCollection";
  static const MemberTable<ClipCollection>& members() {
    static const MemberTable<ClipCollection> t = [] {
      MemberTable<ClipCollection> t;
      collect::addCollectionMembers(t);
      t.method("ReadClipConfig", 0, 0, [](ClipCollection& s, Args&) { s.ReadClipConfig(); return Variant(); });
      return t;
    }();
    return t;
  }

  explicit ClipCollection(const collect::ContentKind& kind = clips()) : ContentCollection(kind) {}

  int16_t Mode = 0;     // 9: test mode
  std::string Flavour;  // the kind's own item column
  bool failRow = false; // the row writer throws after setting its columns
  bool throwInCapture = false;  // a step of the capture throws after the line's file is written
  std::string keepFile;  // a physical file each line writes (and lists) before its row; "" none
  std::string duplicateTable = "QX_ClipList";  // where the duplicate check looks

  void ReadClipConfig() {
    const Variant row = collect::readSettingsRow(*this, 1, 3);
    Mode = collect::toIntegerOr0(collect::column(row, 2));
  }
  void readItem(int32_t itemId) override {
    const Variant row = collect::readItemRow(*this, itemId);
    Flavour = collect::toTextOrNothing(collect::column(row, 4));
  }
  bool runSwitchedOff() const override { return Mode == 1; }
  void captureLine(const std::string& line, collect::CaptureResult& r) override {
    readItem(requestNumber("ItemID"));
    const std::string url = text::Trim(line);
    if (url.empty()) return;
    auto& tk = toolkit();
    const std::string title = tk.CutFixed(tk.GetRemoteData(url, Encoding), "<h1>", "</h1>", false);
    r.title = title;
    write("<p>" + title + "</p>");
    if (!keepFile.empty()) {
      // A file the line writes before its row, as a download or a copied picture is.
      std::ofstream(keepFile) << title;
      r.filesWritten.push_back(keepFile);
    }
    if (throwInCapture) throw std::runtime_error("the step broke");
    EnsureConnections();
    collect::DuplicateQuery duplicate = collect::duplicateQuery(*this, title);
    if (duplicateTable != kind().contentTable) duplicate.sql = "SELECT * FROM " + duplicateTable + " WHERE title=?";
    std::string checkFailure;
    const auto preview = collect::previewRepeat(*this, duplicate, Mode == 9, &checkFailure);
    if (!preview) return collect::failDuplicateCheck(*this, r, checkFailure);
    const auto result = collect::saveCapturedRow(
        *this, duplicate, Mode == 9, ClassID, [&](db::Recordset& rs) {
          rs.SetField("ChannelID", Variant(ChannelID));
          rs.SetField("ClassID", Variant(ClassID));
          rs.SetField("title", Variant(title));
          rs.SetField("flavour", Variant(Flavour));
          if (failRow) throw db::DbError("the disk is full");
        });
    collect::reportCaptureOutcome(*this, result, r);
  }
  void ShowItemForm(bool) override { write("[item form]"); }
  void SaveStep1() override { write("[step 1]"); }
  void SaveStep2() override { write("[step 2]"); }
  void SaveStep3() override { write("[step 3]"); }
  void ShowConfigForm() override { write("[settings]"); }
  void SaveConfig() override { write("[saved]"); }
};

// A site for clips: both databases as SQLite files (the shipped site schema for the class
// tree, the clip tables made here), the in-memory host and a loopback remote site.
class ClipSite {
 public:
  ClipSite() {
    std::filesystem::create_directories(folder / "admin");
    collectionDb = folder / "collection.db";
    siteDb = folder / "site.db";
    collection = db::connect(collectionDb, true);
    db::runScript(*collection,
                  "CREATE TABLE QX_ClipItem (ItemID INTEGER PRIMARY KEY AUTOINCREMENT, ItemName TEXT, SiteUrl TEXT,"
                  " ChannelID INTEGER, Flavour TEXT, ClassID INTEGER, SpecialID INTEGER, StopItem INTEGER,"
                  " Encoding TEXT, IsDown INTEGER, AutoClass INTEGER, PathForm INTEGER, IsNowTime INTEGER,"
                  " AllHits INTEGER, star INTEGER, RemoveCode TEXT, lastime DATETIME, RemoteListUrl TEXT,"
                  " PaginalList TEXT, IsPagination INTEGER, startid INTEGER, lastid INTEGER, FindListCode TEXT,"
                  " FindInfoCode TEXT, RetuneClass TEXT, strReplace TEXT);\n"
                  "CREATE TABLE QX_ClipConfig (id INTEGER PRIMARY KEY, RepeatDeal INTEGER, Mode INTEGER,"
                  " setInterval INTEGER);\n"
                  "INSERT INTO QX_ClipConfig VALUES (1, 0, 0, 250);\n");
    db::runScript(*collection, readSqlFile("run_history.sql"));
    site = db::connect(siteDb, true);
    db::runScript(*site, readSqlFile("site.sql"));
    db::runScript(*site, readSqlFile("demo.sql"));
    db::runScript(*site, readSqlFile("link_history.sql"));
    db::runScript(*site, "CREATE TABLE QX_ClipList (ClipID INTEGER PRIMARY KEY AUTOINCREMENT, ChannelID INTEGER, ClassID INTEGER, title TEXT, flavour TEXT);");
    host.setSiteRoot(folder.path());
    host.setPagePath("/admin/clips.asp");
  }
  ~ClipSite() { host::resetThreadState(); }

  // Sets the repeat rule and mode. The items' link history is forgotten with it, so that
  // the next run reads every link again and the rule, not the history, decides each line.
  void setConfig(int repeatDeal, int mode) {
    collection->ExecuteParams("UPDATE QX_ClipConfig SET RepeatDeal=?,Mode=? WHERE id=1",
                              {Variant(int32_t(repeatDeal)), Variant(int32_t(mode))});
    for (const auto& k : host.application().Keys()) host.application().Remove(k);
    auto items = collection->Execute("SELECT ItemID FROM QX_ClipItem");
    while (!items->Eof()) {
      collect::forgetLinkHistory(*site, "clip", static_cast<int32_t>(toLong(items->Field(0))));
      items->MoveNext();
    }
    items->Close();
  }

  // An item of channel 1 in class 4 (a leaf of the demo tree) listing the links of `list`.
  int32_t addItem(const std::string& listPath, const std::string& findListCode = kListRules, int stopItem = 0) {
    collection->ExecuteParams(
        "INSERT INTO QX_ClipItem (ItemName,SiteUrl,ChannelID,Flavour,ClassID,SpecialID,StopItem,Encoding,IsDown,"
        "AutoClass,PathForm,IsNowTime,AllHits,star,RemoveCode,lastime,RemoteListUrl,PaginalList,IsPagination,"
        "startid,lastid,FindListCode,FindInfoCode,RetuneClass,strReplace) "
        "VALUES ('clips','http://x/',1,'salty',4,7,?,'UTF-8',0,0,1,0,12,4,'1|1',NULL,?,'',0,1,2,?,'0',NULL,'a|b')",
        {Variant(int32_t(stopItem)), Variant(remote.url(listPath)), Variant(findListCode)});
    return toLong(collection->Execute("SELECT MAX(ItemID) FROM QX_ClipItem")->Field(0));
  }

  // A list page with the links (and thumbnails) in <ul>, and a clip page for each link.
  void serve(const std::string& listPath, const std::vector<std::string>& titles) {
    std::string html = "<ul>";
    for (size_t i = 0; i < titles.size(); ++i) {
      const std::string path = "/clip" + std::to_string(i) + ".html";
      html += "<li><a href=\"" + path + "\">x</a><img src=\"/thumb" + std::to_string(i) + ".png\"></li>";
      remote.page(path, "text/html; charset=utf-8", "<h1>" + titles[i] + "</h1>");
    }
    remote.page(listPath, "text/html; charset=utf-8", html + "</ul>");
  }

  // One request by name, as a host page makes it: create, set the properties, load the
  // settings, ShowCollection.
  std::string request(const std::string& query, const std::function<void(ClipCollection&)>& before = {},
                      const collect::ContentKind& kind = clips()) {
    host.newRequest();
    host.setQuery(query);
    host.run([&] {
      ClipCollection c(kind);
      Args none;
      std::vector<std::pair<std::string, Variant>> props{
          {"ConnString", Variant(collectionDb)}, {"DBConnstr", Variant(siteDb)}, {"ScriptFileName", Variant("clips.asp")}};
      for (auto& [name, value] : props) c.let(name, value);
      c.invoke("ReadClipConfig", CallKind::Method, none);
      if (before) before(c);
      c.invoke("ShowCollection", CallKind::Method, none);
    });
    return host.output();
  }

  // A whole run: the list stage, then the capture requests the pages' scripts ask for.
  std::vector<std::string> run(int32_t itemId, const std::function<void(ClipCollection&)>& before = {}) {
    std::vector<std::string> pages{request("action=begin&ChannelID=1&ItemID=" + std::to_string(itemId), before)};
    std::string query = "action=savenew&ChannelID=1&ItemID=" + std::to_string(itemId);
    for (int limit = 20; limit > 0; --limit) {
      pages.push_back(request(query, before));
      const std::string marker = "buildRefresh(){window.location.href='clips.asp?";
      auto at = pages.back().find(marker);
      if (at == std::string::npos) break;
      at += marker.size();
      query = pages.back().substr(at, pages.back().find('\'', at) - at);
    }
    return pages;
  }

  std::string listFile(int32_t itemId) const {
    std::ifstream in(folder / ("admin/tmpCliplist" + std::to_string(itemId) + ".dat"), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  int64_t siteCount(const std::string& sql) { return toLong(site->Execute(sql)->Field(0)); }

  static constexpr const char* kListRules = "<ul>$$$</ul>$$$<a href=\"$$$\">$$$0$$$0";

  TempFolder folder;
  std::string collectionDb, siteDb;
  std::shared_ptr<db::Connection> collection, site;
  page::MemoryHost host;
  FixtureServer remote;
};

}  // namespace tv::test
