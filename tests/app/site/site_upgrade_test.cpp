// Bringing an older site folder up to date: a folder as the first release made it serves and
// collects after one start, a dry run only tells, the administrator's values stay, and a
// folder of a newer format is refused.
#include "app/site/site_upgrade.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/classes.h"
#include "app/collect/collect_command.h"
#include "app/commands.h"
#include "app/site/site_folder.h"
#include "platform/automation/convert.h"
#include "platform/db/db.h"
#include "platform/text/strings.h"
#include "platform/web/accounts.h"
#include "platform/web/config.h"
#include "support/free_port.h"
#include "support/pg_server.h"
#include "support/serve_process.h"
#include "support/sql_files.h"
#include "support/temp_folder.h"

namespace tv::app {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

const fs::path kFixture = fs::path(TV_FIXTURES) / "site_first_release";

// The two databases of a test site, on the engine a case names.
struct Databases {
  std::string collection, site;
};
Databases databasesOn(db::Engine engine, const fs::path& dir) {
  if (engine == db::Engine::SQLite)
    return {"sqlite:" + (dir / "data/collection.db").string(), "sqlite:" + (dir / "data/site.db").string()};
  auto& pg = test::PgServer::shared();
  return {pg.createDatabase("collection"), pg.createDatabase("site")};
}

void runSql(const std::string& connectionString, const std::string& script) {
  db::Connection c;
  c.Open(connectionString, true);
  db::runScript(c, script);
  c.Close();
}

// tolvamer.toml with its database lines pointed at the test's databases.
std::string pointedAt(std::string config, const Databases& d) {
  config = text::Replace(config, "collection = \"sqlite:data/collection.db\"", "collection = \"" + d.collection + "\"");
  return text::Replace(config, "site = \"sqlite:data/site.db\"", "site = \"" + d.site + "\"");
}

// A site folder as the first release's `tolvamer init` made it: its configuration, its
// databases with the demo item, the host site of that time (the admin pages and the demo
// news site) and an administrator. It serves at `port`, where its demo item collects.
Databases makeFirstReleaseSite(db::Engine engine, const fs::path& dir, int port) {
  fs::create_directories(dir / "data");
  const Databases d = databasesOn(engine, dir);
  const std::string dialect = engine == db::Engine::SQLite ? "sqlite" : "postgresql";
  runSql(d.collection, readFile(kFixture / dialect / "collection.sql"));
  runSql(d.site, readFile(kFixture / dialect / "site.sql"));
  const std::string at = "127.0.0.1:" + std::to_string(port);
  db::connect(d.collection)
      ->Execute("UPDATE QX_NewsItem SET SiteUrl=REPLACE(SiteUrl,'127.0.0.1:8080','" + at +
                "'), RemoteListUrl=REPLACE(RemoteListUrl,'127.0.0.1:8080','" + at +
                "'), PaginalList=REPLACE(PaginalList,'127.0.0.1:8080','" + at + "')");
  std::string config = pointedAt(readFile(kFixture / "tolvamer.toml"), d);
  writeFile(dir / "tolvamer.toml", text::Replace(config, "listen = \"127.0.0.1:8080\"", "listen = \"" + at + "\""));
  const fs::path shipped = fs::path(TV_SOURCE_DIR) / "site";
  for (const char* part : {"admin", "demo/news"}) {
    fs::create_directories(dir / "site" / part);
    fs::copy(shipped / part, dir / "site" / part, fs::copy_options::recursive);
  }
  // The admin index and styles of that time (the other files it shipped are unchanged).
  fs::copy(kFixture / "site", dir / "site", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  web::AccountFile accounts;
  accounts.setPassword("admin", "an old password");
  accounts.save((dir / "data/admins").string());
  return d;
}

struct Engine {
  const char* name;
  db::Engine engine;
};
const Engine kEngines[] = {{"SQLite", db::Engine::SQLite}, {"PostgreSQL", db::Engine::PostgreSQL}};

bool skipEngine(const Engine& e) { return e.engine == db::Engine::PostgreSQL && !test::PgServer::available(); }

int64_t count(const std::string& connectionString, const std::string& sql) {
  return toLong(db::connect(connectionString)->Execute(sql)->Field(0));
}

// One start of `tolvamer serve` brings the first release's folder up to date: the run
// history table and the title index are made, the new host pages and the software page's
// archive switch are added, the format is recorded; the demo item then collects through it
// and its run is recorded, with nothing copied by hand.
TEST(SiteUpgrade, AFirstReleaseSiteServesAndCollectsAfterOneStart) {
  registerAllClasses();
  for (const Engine& e : kEngines) {
    SCOPED_TRACE(e.name);
    if (skipEngine(e)) continue;
    test::TempFolder tmp;
    const fs::path dir = tmp / "site";
    const int port = test::freeLoopbackPort();
    const Databases d = makeFirstReleaseSite(e.engine, dir, port);
    {
      test::ServeProcess serve(TOLVAMER_EXE, dir.string(), tmp / "serve.log");
      ASSERT_EQ(serve.base(), "http://127.0.0.1:" + std::to_string(port)) << serve.log();
      std::ostringstream out, err;
      CollectIo io;
      io.out = &out;
      io.err = &err;
      io.sleepMs = [](int) {};
      EXPECT_EQ(runCollectWith({dir.string(), "--item", "1"}, io), 0) << err.str();
      EXPECT_NE(out.str().find("8 of 8 pages handled, 8 collected"), std::string::npos) << out.str();
      EXPECT_EQ(out.str().find("up to date"), std::string::npos) << "serve had left work for collect: " << out.str();
    }
    const web::SiteConfig config = web::loadConfig(dir.string());
    EXPECT_EQ(config.format, web::kSiteFormat);
    for (const char* path : {"/admin/Admin_UploadClean.asp", "/admin/admin_Servered.asp", "/admin/Admin_CollectRuns.asp"})
      EXPECT_NE(config.findPage(path), nullptr) << path;
    EXPECT_FALSE(config.fetch.obeyRobots) << "an existing site keeps fetching every link";
    const web::HostPage* soft = config.findPage("/admin/admin_SoftGather.asp");
    ASSERT_NE(soft, nullptr);
    EXPECT_EQ(soft->properties.back().first, "ZipSwitch");
    EXPECT_EQ(config.threads, 8) << "the folder's own value";
    EXPECT_EQ(count(d.collection, "SELECT COUNT(*) FROM QX_CollectRun WHERE Outcome='finished'"), 1);
    EXPECT_EQ(count(d.site, "SELECT COUNT(*) FROM QX_Article"), 8);
    EXPECT_EQ(readFile(dir / "site/admin/index.html"), readFile(fs::path(TV_SOURCE_DIR) / "site/admin/index.html"))
        << "the first release's admin index, never edited, links the new pages now";
    EXPECT_TRUE(fs::exists(dir / "site/favicon.ico"));
    EXPECT_TRUE(fs::exists(dir / "site/soft/readme/site-readme.txt"));
    EXPECT_TRUE(fs::exists(dir / "site/demo/soft/list.shtml"));
  }
}

// A dry run names every change and makes none; the upgrade then makes exactly those, and a
// second one finds nothing to do.
TEST(SiteUpgrade, ADryRunTellsWhatTheUpgradeThenDoes) {
  const std::vector<std::string> expected{
      "collection database: add the table QX_CollectRun",
      "collection database: add the index ix_QX_CollectRun_0 on QX_CollectRun",
      "site database: add the table QX_CollectLink",
      "site database: add the table QX_CollectListPage",
      "site database: add the index ix_QX_Article_1 on QX_Article",
      "site database: add the index ix_QX_CollectLink_0 on QX_CollectLink",
      "site database: add the index ix_QX_CollectListPage_0 on QX_CollectListPage",
      "site database: the download server 本地下载 points at /soft/UploadFile/, where downloaded files are saved, instead "
      "of /soft/download/",
      "tolvamer.toml: add the page /admin/Admin_UploadClean.asp (清理无用上传文件, Tolvamer.UploadCleanPage)",
      "tolvamer.toml: add the page /admin/admin_Servered.asp (下载服务器管理, Tolvamer.DownServerPage)",
      "tolvamer.toml: add the page /admin/Admin_CollectRuns.asp (采集运行记录, Tolvamer.CollectRunsPage)",
      "tolvamer.toml: the page /admin/admin_SoftGather.asp gets ZipSwitch = \"True\"",
      "tolvamer.toml: [fetch] gets robots = \"ignore\": runs fetch every link as before; \"obey\" makes them follow "
      "each host's robots.txt",
      "tolvamer.toml: format 1 becomes 3",
  };
  for (const Engine& e : kEngines) {
    SCOPED_TRACE(e.name);
    if (skipEngine(e)) continue;
    test::TempFolder tmp;
    const fs::path dir = tmp / "site";
    const Databases d = makeFirstReleaseSite(e.engine, dir, 8080);
    const std::string before = readFile(dir / "tolvamer.toml");

    SiteUpgrade dry = upgradeSiteFolder(dir.string(), true);
    std::vector<std::string> notFiles;
    for (const std::string& c : dry.changes)
      if (c.rfind("site: ", 0) != 0) notFiles.push_back(c);
    EXPECT_EQ(notFiles, expected);
    EXPECT_EQ(readFile(dir / "tolvamer.toml"), before);
    EXPECT_EQ(count(d.collection, e.engine == db::Engine::SQLite
                                      ? "SELECT COUNT(*) FROM sqlite_master WHERE name='QX_CollectRun'"
                                      : "SELECT COUNT(*) FROM information_schema.tables WHERE table_name='qx_collectrun'"),
              0);
    EXPECT_FALSE(fs::exists(dir / "site/favicon.ico"));
    EXPECT_EQ(dry.formatAfter, 1);

    SiteUpgrade done = upgradeSiteFolder(dir.string());
    EXPECT_EQ(done.changes, dry.changes);
    EXPECT_EQ(done.formatAfter, web::kSiteFormat);
    // Every line the administrator's file had is still there, in its order.
    const std::string after = readFile(dir / "tolvamer.toml");
    size_t at = 0;
    for (const std::string& line : text::Split(before, "\n")) {
      at = after.find(line, at);
      ASSERT_NE(at, std::string::npos) << line;
    }
    EXPECT_TRUE(upgradeSiteFolder(dir.string()).changes.empty());
  }
}

// The download server earlier builds shipped, pointing where no file is saved, is corrected
// only while it is exactly as shipped: a server the administrator changed, or a folder they
// made for it, is theirs.
TEST(SiteUpgrade, TheShippedDownloadServerIsCorrectedOnlyWhenUntouched) {
  struct Case {
    const char* name;
    const char* change;  // SQL on the site database before the upgrade; "" none
    bool makeFolder;     // site/soft/download/ exists
    const char* path;    // DownloadPath of server 1 afterwards
  } cases[] = {
      {"as shipped", "", false, "/soft/UploadFile/"},
      {"another path", "UPDATE QX_DownServer SET DownloadPath='http://dl.example.com/' WHERE downid=1", false,
       "http://dl.example.com/"},
      {"renamed", "UPDATE QX_DownServer SET DownloadName='本站下载' WHERE downid=1", false, "/soft/download/"},
      {"its folder made", "", true, "/soft/download/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder tmp;
    const fs::path dir = tmp / "site";
    const Databases d = makeFirstReleaseSite(db::Engine::SQLite, dir, 8080);
    if (*c.change) db::connect(d.site)->Execute(c.change);
    if (c.makeFolder) fs::create_directories(dir / "site/soft/download");
    upgradeSiteFolder(dir.string());
    EXPECT_EQ(toTextOrEmpty(db::connect(d.site)->Execute("SELECT DownloadPath FROM QX_DownServer WHERE downid=1")->Field(0)),
              c.path);
  }
}

// Only what is missing is added: whatever the administrator wrote or left out on purpose
// stays as it is.
TEST(SiteUpgrade, WhatTheAdministratorSetStays) {
  const std::string oldSoftPage =
      "[[page]]\npath = \"/admin/admin_SoftGather.asp\"\nprogid = \"Tolvamer.SoftCollection\"\n"
      "methods = [\"ReadSoftConfig\", \"ShowCollection\"]\n";
  struct Case {
    const char* name;
    std::string config;
    std::string path;      // a page to look at afterwards
    std::string property;  // and one of its properties ("" : the page must be absent)
    std::string value;
  } cases[] = {
      {"a page title of the administrator's",
       "threads = 4\n[[page]]\npath = \"/admin/Admin_CollectRuns.asp\"\nprogid = \"Tolvamer.CollectRunsPage\"\n"
       "title = \"运行\"\nmethods = [\"ShowPage\"]\n[page.properties]\nScriptFileName = \"runs.asp\"\n",
       "/admin/Admin_CollectRuns.asp", "ScriptFileName", "runs.asp"},
      {"another class at a new page's path",
       "[[page]]\npath = \"/admin/admin_servered.asp\"\nprogid = \"Tolvamer.NewsCollection\"\n"
       "methods = [\"ShowCollection\"]\n",
       "/admin/admin_Servered.asp", "", ""},
      {"the archive switch turned off", oldSoftPage + "[page.properties]\nZipSwitch = \"False\"\n",
       "/admin/admin_SoftGather.asp", "ZipSwitch", "False"},
      {"the software page without properties gets the switch", oldSoftPage, "/admin/admin_SoftGather.asp",
       "ZipSwitch", "True"},
      {"the software page's properties get the switch",
       oldSoftPage + "[page.properties]\nScriptFileName = \"soft.asp\"\n[database]\nsql_database = 0\n",
       "/admin/admin_SoftGather.asp", "ZipSwitch", "True"},
      {"a folder of this format keeps a page removed from it", "format = 2\n", "/admin/Admin_CollectRuns.asp", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder tmp;
    const fs::path dir = tmp / "site";
    fs::create_directories(dir / "data");
    const Databases d = databasesOn(db::Engine::SQLite, dir);
    runSql(d.collection, test::readSqlFile("collection.sql"));
    runSql(d.site, test::readSqlFile("site.sql"));
    writeFile(dir / "tolvamer.toml", c.config);
    const web::SiteConfig before = web::loadConfig(dir.string());

    upgradeSiteFolder(dir.string());
    const web::SiteConfig after = web::loadConfig(dir.string());
    EXPECT_EQ(after.format, web::kSiteFormat);
    EXPECT_EQ(after.threads, before.threads);
    for (const web::HostPage& p : before.pages) {
      const web::HostPage* kept = after.findPage(p.path);
      ASSERT_NE(kept, nullptr) << p.path;
      EXPECT_EQ(kept->progid, p.progid);
      EXPECT_EQ(kept->title, p.title);
      EXPECT_EQ(kept->methods, p.methods);
      for (size_t i = 0; i < p.properties.size(); ++i) {
        EXPECT_EQ(kept->properties[i].first, p.properties[i].first);
        EXPECT_EQ(toText(kept->properties[i].second), toText(p.properties[i].second));
      }
    }
    const web::HostPage* page = after.findPage(c.path);
    if (c.property.empty()) {
      const web::HostPage* was = before.findPage(c.path);
      EXPECT_EQ(page == nullptr, was == nullptr);
      if (page) {
        EXPECT_EQ(page->progid, was->progid);
      }
    } else {
      ASSERT_NE(page, nullptr);
      std::string value = "(none)";
      for (const auto& [n, v] : page->properties)
        if (n == c.property) value = toText(v);
      EXPECT_EQ(value, c.value);
    }
  }
}

// A site made before robots.txt was read keeps fetching every link: the upgrade writes
// robots = "ignore" into its [fetch] table, unless the administrator chose already.
TEST(SiteUpgrade, AnEarlierSiteKeepsFetchingEveryLink) {
  struct Case {
    const char* name;
    std::string config;
    bool obeys;
    int retries;
    bool noted;
  } cases[] = {
      {"no [fetch] table", "threads = 4\n", false, 2, false},
      {"a [fetch] table of its own", "[fetch]\nretries = 1\n\n[database]\nsql_database = 0\n", false, 1, false},
      {"robots chosen already", "[fetch]\nrobots = \"obey\"\nretries = 1\n", true, 1, false},
      {"a folder of this format is a new site's", "format = " + std::to_string(web::kSiteFormat) + "\n", true, 2, false},
      {"[fetch] written in one line", "fetch = { retries = 1 }\n", true, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder tmp;
    const fs::path dir = tmp / "site";
    fs::create_directories(dir / "data");
    const Databases d = databasesOn(db::Engine::SQLite, dir);
    runSql(d.collection, test::readSqlFile("collection.sql"));
    runSql(d.site, test::readSqlFile("site.sql"));
    writeFile(dir / "tolvamer.toml", c.config);

    const SiteUpgrade up = upgradeSiteFolder(dir.string());
    const web::SiteConfig after = web::loadConfig(dir.string());
    EXPECT_EQ(after.fetch.obeyRobots, c.obeys);
    EXPECT_EQ(after.fetch.retries, c.retries);
    bool noted = false;
    for (const std::string& n : up.notes) noted = noted || n.find("robots = \"ignore\"") != std::string::npos;
    EXPECT_EQ(noted, c.noted);
    EXPECT_TRUE(upgradeSiteFolder(dir.string()).changes.empty()) << "nothing left to do";
  }
}

// A shipped file the folder lacks is copied; one still as an earlier build shipped it is
// replaced; one the administrator changed, or a link in its place, stays.
TEST(SiteUpgrade, ShippedFilesAreAddedOrReplacedOnlyWhenUntouched) {
  const fs::path shipped = fs::path(TV_SOURCE_DIR) / "site";
  const std::string current = readFile(shipped / "admin/index.html");
  const std::string firstRelease = readFile(kFixture / "site/admin/index.html");
  const std::string edited = text::Replace(firstRelease, "采集管理", "我的采集管理");
  struct Case {
    const char* name;
    const char* file;
    std::string content;  // "" : missing
    bool link;            // a link to a file elsewhere instead
    std::string change;   // the change expected ("" : none)
    bool replaced;
  } cases[] = {
      {"missing", "favicon.ico", "", false, "site: add the shipped file favicon.ico", true},
      {"a missing folder", "soft/readme", "", false, "site: add the shipped folder soft/ (2 files)", false},
      {"an earlier build's", "admin/index.html", firstRelease, false,
       "site: replace admin/index.html, as an earlier build shipped it, by this build's", true},
      {"the administrator's", "admin/index.html", edited, false, "", false},
      {"this build's", "admin/index.html", current, false, "", false},
      {"a link in its place", "admin/index.html", firstRelease, true, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder tmp;
    const fs::path dir = tmp / "site";
    fs::create_directories(dir / "data");
    const Databases d = databasesOn(db::Engine::SQLite, dir);
    runSql(d.collection, test::readSqlFile("collection.sql"));
    runSql(d.site, test::readSqlFile("site.sql"));
    writeFile(dir / "tolvamer.toml", "format = 1\n");
    fs::copy(shipped, dir / "site", fs::copy_options::recursive);
    const fs::path target = dir / "site" / c.file;
    // Without content the file is missing; a folder of it is missing from its first part on.
    fs::remove_all(c.content.empty() ? dir / "site" / *fs::path(c.file).begin() : target);
    if (c.link) {
      writeFile(tmp / "elsewhere.html", c.content);
      fs::create_symlink(tmp / "elsewhere.html", target);
    } else if (!c.content.empty()) {
      writeFile(target, c.content);
    }
    const SiteUpgrade up = upgradeSiteFolder(dir.string());
    std::vector<std::string> files;
    for (const std::string& change : up.changes)
      if (change.rfind("site: ", 0) == 0) files.push_back(change);
    EXPECT_EQ(files, c.change.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.change});
    if (c.replaced) {
      EXPECT_EQ(readFile(target), readFile(shipped / c.file));
    } else if (c.content.empty()) {
      EXPECT_TRUE(fs::exists(target / "site-readme.txt"));
    } else {
      EXPECT_EQ(readFile(c.link ? fs::path(tmp / "elsewhere.html") : target), c.content);
    }
  }
}

// A table that lacks a column of this build gets it after its last one, with its default,
// and keeps its rows; one whose columns differ from this build's order is refused, because
// rows are read by position.
TEST(SiteUpgrade, ColumnsAreAddedAfterTheLastOneOrRefused) {
  struct Case {
    const char* name;
    std::string table;  // QX_NewsConfig as the older database has it
    bool refused;
  } cases[] = {
      {"last column missing",
       "CREATE TABLE QX_NewsConfig (id integer PRIMARY KEY, stopGather integer NOT NULL DEFAULT 0, "
       "RepeatDeal integer NOT NULL DEFAULT 0, MaxPicSize integer NOT NULL DEFAULT 300, "
       "AllowPicExt text DEFAULT 'gif|jpg|jpeg|png|bmp')",
       false},
      {"a column in the middle missing",
       "CREATE TABLE QX_NewsConfig (id integer PRIMARY KEY, stopGather integer NOT NULL DEFAULT 0, "
       "MaxPicSize integer NOT NULL DEFAULT 300, AllowPicExt text DEFAULT 'gif', setInterval integer DEFAULT 1000)",
       true},
  };
  for (const Engine& e : kEngines) {
    if (skipEngine(e)) continue;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(e.name) + ": " + c.name);
      test::TempFolder tmp;
      const fs::path dir = tmp / "site";
      fs::create_directories(dir / "data");
      const Databases d = databasesOn(e.engine, dir);
      std::string collection = test::readSqlFile("collection.sql", e.engine);
      collection = collection.substr(0, collection.find("CREATE TABLE QX_NewsConfig")) +
                   collection.substr(collection.find("CREATE TABLE QX_SoftItem"));
      collection = text::Replace(collection, "INSERT INTO QX_NewsConfig (id) VALUES (1);", "");
      runSql(d.collection, collection + "\n" + c.table + ";\nINSERT INTO QX_NewsConfig (id, stopGather) VALUES (1, 9);\n");
      runSql(d.site, test::readSqlFile("site.sql", e.engine));
      writeFile(dir / "tolvamer.toml", pointedAt("format = 2\n[database]\ncollection = \"sqlite:data/collection.db\"\n"
                                                 "site = \"sqlite:data/site.db\"\n",
                                                 d));
      if (c.refused) {
        try {
          upgradeSiteFolder(dir.string());
          ADD_FAILURE() << "not refused";
        } catch (const std::runtime_error& err) {
          EXPECT_NE(std::string(err.what()).find("read by position"), std::string::npos) << err.what();
        }
        continue;
      }
      const SiteUpgrade up = upgradeSiteFolder(dir.string());
      EXPECT_NE(std::find(up.changes.begin(), up.changes.end(),
                          "collection database: add the column QX_NewsConfig.setInterval"),
                up.changes.end());
      auto rs = db::connect(d.collection)->Execute("SELECT stopGather, setInterval FROM QX_NewsConfig WHERE id=1");
      EXPECT_EQ(toLong(rs->Field(0)), 9);
      EXPECT_EQ(toLong(rs->Field(1)), 1000);
    }
  }
}

// A folder a newer build has upgraded is refused by every command that starts on it, with
// the reason, and left as it is.
TEST(SiteUpgrade, AFolderOfANewerFormatIsRefused) {
  test::TempFolder tmp;
  const fs::path dir = tmp / "site";
  fs::create_directories(dir / "data");
  const std::string text = "format = " + std::to_string(web::kSiteFormat + 1) + "\nnew_setting = 1\n";
  writeFile(dir / "tolvamer.toml", text);
  try {
    upgradeSiteFolder(dir.string());
    ADD_FAILURE() << "not refused";
  } catch (const web::ConfigError& e) {
    EXPECT_NE(std::string(e.what()).find("newer than this program"), std::string::npos) << e.what();
  }
  std::ostringstream out, err;
  CollectIo io;
  io.out = &out;
  io.err = &err;
  EXPECT_EQ(runCollectWith({dir.string(), "--all"}, io), 2);
  EXPECT_NE(err.str().find("newer than this program"), std::string::npos) << err.str();
  test::ServeProcess serve(TOLVAMER_EXE, dir.string(), tmp / "serve.log");
  EXPECT_EQ(serve.base(), "");
  EXPECT_EQ(serve.exitCode(), 1);
  EXPECT_NE(serve.log().find("newer than this program"), std::string::npos) << serve.log();
  EXPECT_EQ(readFile(dir / "tolvamer.toml"), text);
}

// runUpgrade with its standard output and error kept for the test.
struct UpgradeRun {
  int status;
  std::string out, err;
};
UpgradeRun upgradeCommand(const CommandArgs& args) {
  std::ostringstream out, err;
  std::streambuf* savedOut = std::cout.rdbuf(out.rdbuf());
  std::streambuf* savedErr = std::cerr.rdbuf(err.rdbuf());
  int status = runUpgrade(args);
  std::cout.rdbuf(savedOut);
  std::cerr.rdbuf(savedErr);
  return {status, out.str(), err.str()};
}

TEST(SiteUpgrade, TheCommandShowsOrApplies) {
  test::TempFolder tmp;
  const fs::path dir = tmp / "site";
  makeFirstReleaseSite(db::Engine::SQLite, dir, 8080);
  struct Case {
    const char* name;
    CommandArgs args;
    int status;
    std::string out;  // a part of standard output ("" : none expected)
    std::string err;  // a part of standard error
    int formatAfter;
  } cases[] = {
      {"help", {"--help"}, 0, "usage: tolvamer upgrade [DIR] [--dry-run]", "", 1},
      {"unknown option", {dir.string(), "--force"}, 2, "", "unknown option '--force'", 1},
      {"two folders", {dir.string(), dir.string()}, 2, "", "one argument too many", 1},
      {"no site there", {tmp / "none"}, 1, "", "is this a site folder?", 1},
      {"dry run", {dir.string(), "--dry-run"}, 0, "would change:\n  collection database: add the table QX_CollectRun",
       "", 1},
      {"applied", {dir.string()}, 0, "changed:\n  collection database: add the table QX_CollectRun", "",
       web::kSiteFormat},
      {"again", {"--dry-run", dir.string()}, 0, "up to date (format " + std::to_string(web::kSiteFormat) + ")", "",
       web::kSiteFormat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpgradeRun run = upgradeCommand(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (!c.out.empty()) {
      EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    }
    if (!c.err.empty()) {
      EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
    EXPECT_EQ(web::loadConfig(dir.string()).format, c.formatAfter);
  }
}

}  // namespace
}  // namespace tv::app
