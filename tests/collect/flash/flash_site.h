// A throw-away media site for the media collection tests: the kind-neutral test site
// (temporary folder, both databases with the demo data, in-memory host, loopback remote
// site) on the media host page, with the media settings, items and requests of
// FlashCollection.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "collect/common/content_site.h"
#include "collect/flash/flash_collection.h"

namespace tv::test {

using Fields = std::vector<std::pair<std::string, std::string>>;

// A media page rule string with the given positions set, every other one "0" (43 positions,
// as the wizard stores it).
inline std::string flashInfo(const std::map<int, std::string>& set) { return infoCode(set, 43); }

// What a test media item differs in; everything else as a new item of channel 5.
struct FlashSpec {
  std::string name = "测试动画";
  std::string remoteListUrl;
  std::string paginalList;
  int isPagination = 0, startid = 1, lastid = 2;
  // list region <ul id="list">, links <a href="…">, thumbnails off
  std::string findListCode = "<ul id=\"list\">$$$</ul>$$$<a href=\"$$$\">$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0";
  std::string findInfoCode = flashInfo({{0, "<h1>"}, {1, "</h1>"}, {2, "<div id=\"intro\">"}, {3, "</div>"},
                                        {21, "<ul class=\"down\">"}, {22, "</ul>"}, {23, "<a href=\""}, {24, "\""}});
  int classId = 14;  // 小游戏: a leaf of channel 5 in the demo tree
  int autoClass = 0, isDown = 0, stopItem = 0, star = 3, allHits = 0, isNowTime = 0, showmode = 1, pathForm = 1;
  int autoRename = 0, downpage = 0;
  std::string saveFilePath = "UploadFile/";
  std::string encoding = "GB2312";
  std::string removeCode = "1|1|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0";
  std::string retuneClass, strReplace, namedDemoUrl;
};

class FlashSite : public ContentSite {
 public:
  explicit FlashSite(db::Engine engine = db::Engine::SQLite) : ContentSite(engine, "/admin/Admin_FlashGather.asp") {
    if (!skipReason.empty()) return;
    setFlashConfig(0, 0);
  }

  // Stores the media settings row and forgets every cached copy.
  void setFlashConfig(int useDownload, int repeatDeal, int isProgress = 0, std::string allowDownExt = "swf|flv|mp3",
                      int maxDownSize = 0, int interval = 500) {
    collection->ExecuteParams(
        "UPDATE QX_FlashConfig SET UseDownload=?,RepeatDeal=?,isProgress=?,setInterval=?,MaxDownSize=?,"
        "AllowDownExt=?,FilePrefix='0',FileSuffix='0' WHERE id=1",
        {Variant(int32_t(useDownload)), Variant(int32_t(repeatDeal)), Variant(int32_t(isProgress)),
         Variant(int32_t(interval)), Variant(int32_t(maxDownSize)), Variant(allowDownExt)});
    clearCache();
  }

  int32_t addFlashItem(const FlashSpec& s) {
    collection->ExecuteParams(
        "INSERT INTO QX_FlashItem (ItemName,SiteUrl,ChannelID,ClassID,SpecialID,StopItem,Encoding,IsDown,showmode,"
        "AutoClass,PathForm,SaveFilePath,AutoRename,IsNowTime,AllHits,star,RemoveCode,RemoteListUrl,PaginalList,"
        "IsPagination,startid,lastid,FindListCode,FindInfoCode,downpage,RetuneClass,NamedDemourl,strReplace) "
        "VALUES (?,?,5,?,0,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
        {Variant(s.name), Variant(std::string("http://127.0.0.1/")), Variant(int32_t(s.classId)),
         Variant(int32_t(s.stopItem)), Variant(s.encoding), Variant(int32_t(s.isDown)), Variant(int32_t(s.showmode)),
         Variant(int32_t(s.autoClass)), Variant(int32_t(s.pathForm)), Variant(s.saveFilePath),
         Variant(int32_t(s.autoRename)), Variant(int32_t(s.isNowTime)), Variant(int32_t(s.allHits)),
         Variant(int32_t(s.star)), Variant(s.removeCode), Variant(s.remoteListUrl), Variant(s.paginalList),
         Variant(int32_t(s.isPagination)), Variant(int32_t(s.startid)), Variant(int32_t(s.lastid)),
         Variant(s.findListCode), Variant(s.findInfoCode), Variant(int32_t(s.downpage)),
         s.retuneClass.empty() ? Variant::null() : Variant(s.retuneClass),
         s.namedDemoUrl.empty() ? Variant::null() : Variant(s.namedDemoUrl),
         s.strReplace.empty() ? Variant::null() : Variant(s.strReplace)});
    return toLong(collection->Execute("SELECT MAX(ItemID) FROM QX_FlashItem")->Field(0));
  }

  // One request: a new object set up as the host page does, then page(object).
  std::string flashRequest(const std::string& query, const std::function<void(flash::FlashCollection&)>& page) {
    host.newRequest();
    host.setQuery(query);
    host.run([&] {
      flash::FlashCollection fc;
      fc.ConnString = collectionDb;
      fc.DBConnstr = siteDb;
      fc.ReadFlashConfig();
      fc.ChannelID = fc.requestChannel();
      fc.AdminName = "tester";
      page(fc);
    });
    return host.output();
  }

  // One request of the host page through ShowCollection, with form fields.
  std::string show(const std::string& query, const Fields& form = {}) {
    host.newRequest();
    host.setQuery(query);
    for (const auto& [k, v] : form) host.setFormValue(k, v);
    host.setServerVariable("HTTP_HOST", "admin.example");
    host.setServerVariable("HTTP_REFERER", "http://admin.example/admin/Admin_FlashGather.asp?ChannelID=5");
    host.run([&] {
      flash::FlashCollection fc;
      fc.ConnString = collectionDb;
      fc.DBConnstr = siteDb;
      fc.ReadFlashConfig();
      fc.ShowCollection();
    });
    return host.output();
  }

  std::string beginFlash(int32_t itemId) {
    return flashRequest("action=begin&ChannelID=5&ItemID=" + std::to_string(itemId),
                        [](flash::FlashCollection& fc) { fc.BeginCollection(); });
  }

  // Every capture request after the list stage, following the refresh scripts.
  std::vector<std::string> captureAllFlash(int32_t itemId, int limit = 50) {
    std::vector<std::string> pages;
    std::string query = "action=savenew&ChannelID=5&ItemID=" + std::to_string(itemId);
    while (limit-- > 0) {
      std::string out = flashRequest(query, [](flash::FlashCollection& fc) { fc.CollectNextPage(); });
      pages.push_back(out);
      const std::string marker = "buildRefresh(){window.location.href='Admin_FlashGather.asp?";
      auto at = out.find(marker);
      if (at == std::string::npos) break;
      at += marker.size();
      query = out.substr(at, out.find('\'', at) - at);
    }
    return pages;
  }

  std::string flashListFile(int32_t itemId) {
    std::ifstream in(folder / ("admin/tmpFlashlist" + std::to_string(itemId) + ".dat"), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // Where media files are served: downloads go through a 16-bit port number.
  FixtureServer files{false, true};

  Variant itemValue(int32_t itemId, const std::string& column) {
    return collection->Execute("SELECT " + column + " FROM QX_FlashItem WHERE ItemID=" + std::to_string(itemId))->Field(0);
  }
};

class FlashSiteTest : public ::testing::TestWithParam<db::Engine> {
 protected:
  void SetUp() override {
    if (!site.skipReason.empty()) GTEST_SKIP() << site.skipReason;
  }
  FlashSite site{GetParam()};
  FixtureServer& remote = site.remote;
};

// A GB2312 media list page: each entry a link and, when given, a thumbnail image.
inline std::string mediaListPage(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string html = "<html><body><ul id=\"list\">";
  for (const auto& [link, thumb] : entries) {
    html += "<li>";
    if (!thumb.empty()) html += "<img src=\"" + thumb + "\" />";
    html += "<a href=\"" + link + "\">动画</a></li>";
  }
  html += "</ul></body></html>";
  return *text::encode(html, "GB2312");
}

// A UTF-8 media detail page with a title, an introduction and a download list.
inline std::string mediaPage(const std::string& title, const std::string& intro, const std::string& file,
                             const std::string& extra = "") {
  return "<html><head><meta charset=\"utf-8\"></head><body><h1>" + title + "</h1><div id=\"intro\">" + intro +
         "</div><ul class=\"down\"><li><a href=\"" + file + "\">下载</a></li></ul>" + extra + "</body></html>";
}

}  // namespace tv::test
