// A throw-away site for the tests of any content kind: a temporary site folder, both
// databases (SQLite files in the folder, or fresh databases of the test binary's PostgreSQL
// server, with the schemas and demo data from sql/), the in-memory host on the kind's host
// page and a loopback remote site. Each kind's test site adds its items, settings and
// requests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// A rule string with the given positions set and every other one "0" (36 positions unless
// count says otherwise, as the article wizard stores it).
inline std::string infoCode(const std::map<int, std::string>& set, int count = 36) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i) out += "$$$";
    auto it = set.find(i);
    out += it == set.end() ? "0" : it->second;
  }
  return out;
}

// The list rule that finds the links of listPage.
inline constexpr std::string_view kListPageRule =
    "<ul id=\"list\">$$$</ul>$$$<a href=\"$$$\">$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0";

class ContentSite {
 public:
  // Without a PostgreSQL server installed a PostgreSQL site stays empty and says why in
  // skipReason, for the fixture to skip the case. keepAlive: the remote site keeps its
  // connections open between answers.
  ContentSite(db::Engine engine, const std::string& hostPagePath, bool keepAlive = false)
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
    host.setPagePath(hostPagePath);
  }
  ~ContentSite() { host::resetThreadState(); }
  ContentSite(const ContentSite&) = delete;
  ContentSite& operator=(const ContentSite&) = delete;

  // Forgets every cached copy of items and settings.
  void clearCache() {
    for (const auto& k : host.application().Keys()) host.application().Remove(k);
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

inline auto bothEngines() { return ::testing::Values(db::Engine::SQLite, db::Engine::PostgreSQL); }
inline std::string engineName(const ::testing::TestParamInfo<db::Engine>& info) {
  return info.param == db::Engine::SQLite ? "SQLite" : "PostgreSQL";
}

// A GB2312 list page holding the links in a <ul id="list"> (kListPageRule finds them).
inline std::string listPage(const std::vector<std::string>& links) {
  std::string html = "<html><head><title>列表</title></head><body><ul id=\"list\">";
  for (const auto& l : links) html += "<li><a href=\"" + l + "\">文章</a></li>";
  html += "</ul></body></html>";
  return *text::encode(html, "GB2312");
}
inline void serveList(FixtureServer& s, const std::string& path, const std::vector<std::string>& links) {
  s.page(path, "text/html", listPage(links));
}

}  // namespace tv::test
