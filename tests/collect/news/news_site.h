// A throw-away article site for the collection tests: a temporary site folder, both databases
// (SQLite files in the folder, or fresh databases of the test binary's PostgreSQL server, with
// the schemas and demo data from sql/), the in-memory host, a loopback remote site, and
// helpers to add items and play a whole run request by request.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "collect/news/news_collection.h"
#include "host/context.h"
#include "platform/automation/convert.h"
#include "platform/db/db.h"
#include "platform/pagehost/memory_host.h"
#include "platform/text/charset.h"
#include "support/fixture_server.h"
#include "support/pg_server.h"
#include "support/sql_files.h"
#include "support/temp_folder.h"

namespace tv::test {

// A page rule string with the given positions set and every other one "0" (36 positions,
// as the wizard stores it).
inline std::string infoCode(const std::map<int, std::string>& set, int count = 36) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i) out += "$$$";
    auto it = set.find(i);
    out += it == set.end() ? "0" : it->second;
  }
  return out;
}

// What a test item differs in; everything else as a new item of channel 1.
struct ItemSpec {
  std::string name = "测试项目";
  std::string remoteListUrl;
  std::string paginalList;
  int isPagination = 0, startid = 1, lastid = 2;
  std::string findListCode = "<ul id=\"list\">$$$</ul>$$$<a href=\"$$$\">$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0";
  std::string findInfoCode =
      infoCode({{0, "<h1>"}, {1, "</h1>"}, {2, "<div id=\"body\">"}, {3, "</div>"}});
  int classId = 4;  // 国际新闻: a leaf of channel 1 in the demo tree
  int autoClass = 0, isDown = 0, isNextPage = 0, stopItem = 0, star = 3, allHits = 0, isNowTime = 0;
  std::string encoding = "GB2312";
  std::string removeCode = "1|1|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0";
  std::string retuneClass, strReplace, namedDemoUrl;
};

class NewsSite {
 public:
  // Without a PostgreSQL server installed a PostgreSQL site stays empty and says why in
  // skipReason, for the fixture to skip the case. keepAlive: the remote site keeps its
  // connections open between answers.
  explicit NewsSite(db::Engine engine = db::Engine::SQLite, bool keepAlive = false)
      : engine(engine), remote(keepAlive) {
    std::filesystem::create_directories(folder / "admin");
    if (engine == db::Engine::SQLite) {
      collectionDb = folder / "collection.db";
      siteDb = folder / "site.db";
    } else if (!PgServer::available()) {
      skipReason = "the PostgreSQL server programs are not installed (scripts/deps installs them)";
      return;
    } else {
      collectionDb = PgServer::shared().createDatabase("collection");
      siteDb = PgServer::shared().createDatabase("site");
    }
    collection = db::connect(collectionDb, true);
    db::runScript(*collection, readSqlFile("collection.sql", engine));
    db::runScript(*collection, readSqlFile("run_history.sql", engine));
    site = db::connect(siteDb, true);
    db::runScript(*site, readSqlFile("site.sql", engine));
    db::runScript(*site, readSqlFile("demo.sql", engine));
    db::runScript(*site, readSqlFile("link_history.sql", engine));
    host.setSiteRoot(folder.path());
    host.setPagePath("/admin/Admin_ArticleGather.asp");
    setConfig(0, 0);
  }
  ~NewsSite() { host::resetThreadState(); }

  // Stores the settings row and forgets every cached copy.
  void setConfig(int stopGather, int repeatDeal, int maxPicSize = 0, std::string allowPicExt = "gif|jpg|png|bmp",
                 int interval = 500) {
    collection->ExecuteParams(
        "UPDATE QX_NewsConfig SET stopGather=?,RepeatDeal=?,MaxPicSize=?,AllowPicExt=?,setInterval=? WHERE id=1",
        {Variant(int32_t(stopGather)), Variant(int32_t(repeatDeal)), Variant(int32_t(maxPicSize)),
         Variant(allowPicExt), Variant(int32_t(interval))});
    clearCache();
  }
  void clearCache() {
    for (const auto& k : host.application().Keys()) host.application().Remove(k);
  }

  int32_t addItem(const ItemSpec& s) {
    collection->ExecuteParams(
        "INSERT INTO QX_NewsItem (ItemName,SiteUrl,ChannelID,ClassID,SpecialID,StopItem,Encoding,IsDown,AutoClass,"
        "PathForm,IsNowTime,AllHits,star,RemoveCode,RemoteListUrl,PaginalList,IsPagination,startid,lastid,"
        "FindListCode,FindInfoCode,RetuneClass,IsNextPage,NamedDemourl,strReplace) "
        "VALUES (?,?,1,?,0,?,?,?,?,1,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
        {Variant(s.name), Variant(std::string("http://127.0.0.1/")), Variant(int32_t(s.classId)),
         Variant(int32_t(s.stopItem)), Variant(s.encoding), Variant(int32_t(s.isDown)), Variant(int32_t(s.autoClass)),
         Variant(int32_t(s.isNowTime)), Variant(int32_t(s.allHits)), Variant(int32_t(s.star)), Variant(s.removeCode),
         Variant(s.remoteListUrl), Variant(s.paginalList), Variant(int32_t(s.isPagination)),
         Variant(int32_t(s.startid)), Variant(int32_t(s.lastid)), Variant(s.findListCode), Variant(s.findInfoCode),
         s.retuneClass.empty() ? Variant::null() : Variant(s.retuneClass), Variant(int32_t(s.isNextPage)),
         s.namedDemoUrl.empty() ? Variant::null() : Variant(s.namedDemoUrl),
         s.strReplace.empty() ? Variant::null() : Variant(s.strReplace)});
    return toLong(collection->Execute("SELECT MAX(ItemID) FROM QX_NewsItem")->Field(0));
  }

  // One request: a new object set up as the host page does, then page(object).
  std::string request(const std::string& query, const std::function<void(news::NewsCollection&)>& page) {
    host.newRequest();
    host.setQuery(query);
    host.run([&] {
      news::NewsCollection nc;
      nc.ConnString = collectionDb;
      nc.DBConnstr = siteDb;
      nc.ReadNewsConfig();
      nc.ChannelID = nc.requestChannel();
      nc.AdminName = "tester";
      page(nc);
    });
    return host.output();
  }

  // The list stage of a run.
  std::string begin(int32_t itemId) {
    return request("action=begin&ChannelID=1&ItemID=" + std::to_string(itemId),
                   [](news::NewsCollection& nc) { nc.BeginCollection(); });
  }

  // Every capture request of a run after its list stage, following the pages' refresh
  // scripts until the closing refresh; returns the outputs in order.
  std::vector<std::string> captureAll(int32_t itemId, int limit = 50) {
    std::vector<std::string> pages;
    std::string query = "action=savenew&ChannelID=1&ItemID=" + std::to_string(itemId);
    while (limit-- > 0) {
      std::string out = request(query, [](news::NewsCollection& nc) { nc.CollectNextPage(); });
      pages.push_back(out);
      const std::string marker = "buildRefresh(){window.location.href='Admin_ArticleGather.asp?";
      auto at = out.find(marker);
      if (at == std::string::npos) break;
      at += marker.size();
      query = out.substr(at, out.find('\'', at) - at);
    }
    return pages;
  }

  // The list file of an item as bytes.
  std::string listFileBytes(int32_t itemId) {
    std::ifstream in(folder / ("admin/tmpNewslist" + std::to_string(itemId) + ".dat"), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  int64_t count(const std::string& sql) { return toLong(site->Execute(sql)->Field(0)); }
  Variant value(const std::string& sql) { return site->Execute(sql)->Field(0); }

  db::Engine engine;
  std::string skipReason;  // why this site cannot be built here; "" when it is ready
  TempFolder folder;
  std::string collectionDb, siteDb;
  std::shared_ptr<db::Connection> collection, site;
  page::MemoryHost host;
  FixtureServer remote;
};

// Suites that run on both engines: the engine is the test's parameter and its name's suffix.
class NewsSiteTest : public ::testing::TestWithParam<db::Engine> {
 protected:
  void SetUp() override {
    if (!site.skipReason.empty()) GTEST_SKIP() << site.skipReason;
  }
  NewsSite site{GetParam()};
  FixtureServer& remote = site.remote;
};

inline auto bothEngines() { return ::testing::Values(db::Engine::SQLite, db::Engine::PostgreSQL); }
inline std::string engineName(const ::testing::TestParamInfo<db::Engine>& info) {
  return info.param == db::Engine::SQLite ? "SQLite" : "PostgreSQL";
}

// A GB2312 list page holding the links in a <ul id="list">.
inline std::string listPage(const std::vector<std::string>& links) {
  std::string html = "<html><head><title>列表</title></head><body><ul id=\"list\">";
  for (const auto& l : links) html += "<li><a href=\"" + l + "\">文章</a></li>";
  html += "</ul></body></html>";
  return *text::encode(html, "GB2312");
}

// A UTF-8 article page.
inline std::string articlePage(const std::string& title, const std::string& body, const std::string& extra = "") {
  return "<html><head><meta charset=\"utf-8\"></head><body><h1>" + title + "</h1><div id=\"body\">" + body +
         "</div>" + extra + "</body></html>";
}

// An article whose author, source and body carry script, with every filter of the item off.
inline constexpr std::string_view kHostileBody =
    "<p>正文<img src=x onerror=document.title=1337><svg onload=alert(2)>s</svg>"
    "<details open ontoggle=alert(3)>d</details><a href=\"javascript:alert(4)\">link</a></p>";
inline void serveHostileArticle(FixtureServer& s, const std::string& path) {
  s.page(path, "text/html; charset=utf-8",
         articlePage("标题<img src=x onerror=alert(5)//", std::string(kHostileBody),
                     "<span class=\"author\"><img src=x onerror=document.title=1337//</span>"
                     "<span class=\"from\">来源<svg/onload=alert(6)//</span>"));
}
inline ItemSpec hostileItem() {
  ItemSpec s;
  s.removeCode = "0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0";
  s.findInfoCode = infoCode({{0, "<h1>"}, {1, "</h1>"}, {2, "<div id=\"body\">"}, {3, "</div>"},
                             {8, "<span class=\"author\">"}, {9, "</span>"}, {10, "<span class=\"from\">"}, {11, "</span>"}});
  return s;
}
// True when html holds something of the hostile article that would run.
inline bool runsHostileScript(const std::string& html) {
  for (const char* bad : {"onerror", "onload", "ontoggle", "<svg", "javascript:alert", "alert("})
    if (html.find(bad) != std::string::npos) return true;
  return false;
}

inline void serveList(FixtureServer& s, const std::string& path, const std::vector<std::string>& links) {
  s.page(path, "text/html", listPage(links));
}
inline void serveArticle(FixtureServer& s, const std::string& path, const std::string& title, const std::string& body,
                         const std::string& extra = "") {
  s.page(path, "text/html; charset=utf-8", articlePage(title, body, extra));
}

}  // namespace tv::test
