// tolvamer init's site folder: complete, private where it must be, never overwriting, and
// servable: the shipped admin pages and scripts come up behind the sign-in.
#include "app/site/site_folder.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "app/classes.h"
#include "app/kinds.h"
#include "platform/automation/registry.h"
#include "platform/automation/convert.h"
#include "platform/db/db.h"
#include "platform/web/accounts.h"
#include "platform/web/config.h"
#include "platform/web/server.h"
#include "support/pg_server.h"

namespace tv::app {
namespace {

namespace fs = std::filesystem;

// The folder includes the process id and is removed first, because `createSiteFolder` refuses a
// folder that already exists.
fs::path tempFolder(const std::string& name) {
  fs::path p = fs::temp_directory_path() / ("tv_site_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(p);
  return p;
}

// Only the permission bits are kept; 0 when stat fails, so a missing path fails the mode check
// instead of matching it.
unsigned modeOf(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

TEST(SiteFolder, InitCreatesConfigurationDatabasesSiteAndAHashedPassword) {
  fs::path dir = tempFolder("init");
  createSiteFolder(dir.string(), "admin", "first-password");

  web::SiteConfig config = web::loadConfig(dir.string());
  EXPECT_EQ(config.siteRoot, (dir / "site").string());
  EXPECT_TRUE(fs::exists(dir / "site/admin/index.html"));
  EXPECT_TRUE(fs::exists(dir / "site/admin/include/showpage.js"));
  EXPECT_TRUE(fs::exists(dir / "site/admin/include/Tolvamer.js"));
  EXPECT_TRUE(fs::exists(dir / "site/admin/images/plus.gif"));
  // The data folder is owner-only, and the password file readable and writable only by its owner.
  EXPECT_EQ(modeOf(dir / "data"), 0700u);
  EXPECT_EQ(modeOf(config.passwordFile), 0600u);
  EXPECT_TRUE(web::AccountFile::load(config.passwordFile).check("admin", "first-password"));

  // Both databases hold their schema, the site one its demo data.
  auto site = db::connect(config.siteDb);
  EXPECT_GT(toLong(site->Execute("SELECT COUNT(*) FROM QX_Classify")->Field(0)), 0);
  auto collection = db::connect(config.collectionDb);
  // A new collection database holds exactly one QX_NewsConfig row.
  EXPECT_EQ(toLong(collection->Execute("SELECT COUNT(*) FROM QX_NewsConfig")->Field(0)), 1);
  fs::remove_all(dir);
}

TEST(SiteFolder, TheSoftwareHostPageReadsItsSettingsWithArchiveHandlingOn) {
  fs::path dir = tempFolder("softpage");
  createSiteFolder(dir.string(), "admin", "first-password");
  web::SiteConfig config = web::loadConfig(dir.string());
  const web::HostPage* page = config.findPage("/admin/admin_SoftGather.asp");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->progid, "Tolvamer.SoftCollection");
  EXPECT_EQ(page->methods, (std::vector<std::string>{"ReadSoftConfig", "ShowCollection"}));
  std::map<std::string, std::string> props;
  // Values are turned into text so that settings of any stored type compare as strings.
  for (const auto& [name, value] : page->properties) props[name] = toTextOrEmpty(value);
  EXPECT_EQ(props["ScriptFileName"], "admin_SoftGather.asp");
  EXPECT_EQ(props["ZipSwitch"], "True");
  // Only the presence of the two connection settings is checked; their values depend on where the
  // databases live.
  EXPECT_EQ(props.count("ConnString"), 1u);
  EXPECT_EQ(props.count("DBConnstr"), 1u);
  fs::remove_all(dir);
}

// A kind is one record: from it the class is registered and a new site gets its host page;
// the shipped admin index must link that page in the kind's channel.
TEST(SiteFolder, EveryKindHasItsClassItsHostPageAndAPanelOfTheAdminIndex) {
  // Needed before `isRegisteredProgID` can find the kinds' classes.
  registerAllClasses();
  fs::path dir = tempFolder("kinds");
  createSiteFolder(dir.string(), "admin", "first-password");
  web::SiteConfig config = web::loadConfig(dir.string());
  std::ifstream in(dir / "site/admin/index.html");
  std::stringstream index;
  index << in.rdbuf();
  for (const collect::ContentKind* kind : contentKinds()) {
    SCOPED_TRACE(kind->commandName);
    EXPECT_TRUE(isRegisteredProgID(kind->progId));
    const web::HostPage* page = config.findPage(kind->hostPagePath);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->progid, kind->progId);
    EXPECT_EQ(page->title, kind->hostPageTitle);
    // The three texts the index must hold per kind, e.g. for a script "X.asp" with default channel
    // 1 the last one is "X.asp?ChannelID=1\"".
    for (const std::string& text : {"data-page=\"" + kind->hostPagePath + "\"", "<h2>" + kind->hostPageTitle + "</h2>",
                                    kind->scriptFileName + "?ChannelID=" + std::to_string(kind->defaultChannelID) + "\""})
      EXPECT_NE(index.str().find(text), std::string::npos) << text;
  }
  fs::remove_all(dir);
}

TEST(SiteFolder, AStartSweepsOnlyStaleTemporaryFilesOfTheProgramsFolders) {
  fs::path dir = tempFolder("sweep"), outside = tempFolder("sweep_outside");
  fs::create_directories(outside);
  // The configuration is parsed without creating a site; the folders exist only as far as `put`
  // creates them.
  web::SiteConfig config = web::parseConfig(web::defaultConfigText({}), dir.string());
  const auto old = fs::file_time_type::clock::now() - std::chrono::seconds(kStaleTempSeconds + 3600);
  // Thirty minutes old stands for a file a running process still writes; the cases marked not
  // stale get this time and must stay.
  const auto recent = fs::file_time_type::clock::now() - std::chrono::minutes(30);
  auto put = [](const fs::path& p, fs::file_time_type written) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
    fs::last_write_time(p, written);
    return p;
  };
  // `stale` is both the age a case's file gets and whether the sweep must remove it.
  struct Case {
    const char* name;
    fs::path file;
    bool stale;
  } cases[] = {
      {"SoftwareDownloadOfAKilledRun", dir / "site/soft/UploadFile/.~tool.zip.a1B2c3", true},
      {"MediaDownloadOfAKilledRun", dir / "site/flash/UploadFile/.~clip.swf.Zz9Yy8", true},
      {"PictureOfAKilledRun", dir / "site/soft/UploadPic/.~2024.jpg.Qq1Ww2", true},
      {"ArchiveBeingPackedWhenKilled", dir / "site/soft/UploadFile/.tvz.R4t5Y6", true},
      {"FileBeingUnpackedWhenKilled", dir / "work/admin/UpzipFile/temp3/.tvx.U7i8O9", true},
      {"DataFolderWrite", dir / "data/.~admins.P0o9I8", true},
      {"TransferOfAnotherProcess", dir / "site/soft/UploadFile/.~live.zip.L1k2J3", false},
      {"PackingOfAnotherProcess", dir / "work/.tvz.M4n5B6", false},
  };
  for (const auto& c : cases) put(c.file, c.stale ? old : recent);
  // An old file without a temporary-file prefix must stay, so age alone never causes removal.
  const fs::path keep = put(dir / "site/soft/UploadFile/tool.zip", old);
  // Outside the site folder: reached through a linked folder, a linked file, or not at all.
  const fs::path far = put(outside / ".tvz.F1a2R3", old);
  fs::create_directory_symlink(outside, dir / "site/soft/linked");
  fs::create_symlink(far, dir / "site/soft/UploadFile/.tvz.S7y8M9");

  const auto lines = sweepStaleTempFiles(config);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(c.file), !c.stale) << c.name;
  EXPECT_TRUE(fs::exists(keep));
  EXPECT_TRUE(fs::exists(far));
  // The link itself stays too: the sweep neither removes the link nor reaches the outside file
  // through it.
  EXPECT_TRUE(fs::is_symlink(dir / "site/soft/UploadFile/.tvz.S7y8M9"));
  EXPECT_EQ(lines.size(), 3u) << "one line for each of the three folders";
  fs::remove_all(dir);
  fs::remove_all(outside);
}

TEST(SiteFolder, AnExistingFolderIsNeverOverwritten) {
  fs::path dir = tempFolder("exists");
  fs::create_directories(dir);
  std::ofstream(dir / "keep.txt") << "mine";
  // The folder holds a file, so init must throw before writing anything, as the next two checks
  // confirm.
  EXPECT_THROW(createSiteFolder(dir.string(), "admin", "pw-pw-pw-pw"), std::runtime_error);
  EXPECT_TRUE(fs::exists(dir / "keep.txt"));
  EXPECT_FALSE(fs::exists(dir / web::kConfigFileName));
  fs::remove_all(dir);
}

TEST(SiteFolder, AFailedInitLeavesNothingBehind) {
  fs::path dir = tempFolder("fail"), share = tempFolder("share");
  fs::create_directories(share / "site/admin");
  fs::create_directories(share / "sql/sqlite");
  std::ofstream(share / "sql/sqlite/collection.sql") << "CREATE TABLE broken (;\n";
  // The shipped share path is read before the override so it can be restored for later tests in
  // this process.
  const std::string shipped = shareFolder();
  ::setenv("TOLVAMER_SHARE", share.c_str(), 1);
  EXPECT_THROW(createSiteFolder(dir.string(), "admin", "pw-pw-pw-pw"), std::runtime_error);
  ::setenv("TOLVAMER_SHARE", shipped.c_str(), 1);
  // Everything init made before the failure, including the folder itself, must be removed.
  EXPECT_FALSE(fs::exists(dir));
  fs::remove_all(share);
}

TEST(SiteFolder, InitPutsTheDatabasesOnPostgreSQLWhenAsked) {
  if (!test::PgServer::available()) GTEST_SKIP() << "the PostgreSQL server programs are not installed (scripts/deps installs them)";
  auto& pg = test::PgServer::shared();
  // Fields go in the order collection, site, which the later comparisons against the config rely
  // on.
  SiteDatabases databases{pg.createDatabase("collection"), pg.createDatabase("site")};
  fs::path dir = tempFolder("pg");
  createSiteFolder(dir.string(), "admin", "pg-password", databases);

  web::SiteConfig config = web::loadConfig(dir.string());
  EXPECT_EQ(config.collectionDb, databases.collection);
  EXPECT_EQ(config.siteDb, databases.site);
  EXPECT_GT(toLong(db::connect(config.siteDb)->Execute("SELECT COUNT(*) FROM QX_Classify")->Field(0)), 0);
  EXPECT_EQ(toLong(db::connect(config.collectionDb)->Execute("SELECT COUNT(*) FROM QX_NewsConfig")->Field(0)), 1);
  // With PostgreSQL chosen, no SQLite files may be created in the data folder.
  EXPECT_FALSE(fs::exists(dir / "data/collection.db"));
  EXPECT_FALSE(fs::exists(dir / "data/site.db"));
  EXPECT_TRUE(web::AccountFile::load(config.passwordFile).check("admin", "pg-password"));
  fs::remove_all(dir);
}

TEST(SiteFolder, InitRefusesADatabaseItCannotUseAndMakesNothing) {
  if (!test::PgServer::available()) GTEST_SKIP() << "the PostgreSQL server programs are not installed (scripts/deps installs them)";
  auto& pg = test::PgServer::shared();
  std::string loaded = pg.createDatabase("loaded");
  // The `loaded` database gets a table init would create, so init must refuse it rather than mix
  // schemas.
  db::runScript(*db::connect(loaded), "CREATE TABLE QX_NewsItem (ItemID integer)");
  struct Case {
    const char* name;
    SiteDatabases databases;
    std::string message;
  } cases[] = {
      {"sqlite", {"sqlite:/tmp/collection.db", ""}, "the collection database must be a PostgreSQL one"},
      {"no such database", {"", pg.connectionString("missing")}, "cannot open the site database"},
      {"already holds the tables", {loaded, ""}, "collection.sql"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path dir = tempFolder("pg_refused");
    try {
      createSiteFolder(dir.string(), "admin", "pw-pw-pw-pw", c.databases);
      // Reached only when init did not throw.
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    // Whatever the failure, no site folder may be left behind.
    EXPECT_FALSE(fs::exists(dir));
  }
}

// ---- the new site served -----------------------------------------------------------------

size_t collect(char* p, size_t, size_t n, void* out) {
  // libcurl passes `size` as 1, so `n` is the byte count; returning anything other than `n` would
  // abort the transfer.
  static_cast<std::string*>(out)->append(p, n);
  return n;
}

struct Got {
  long status = 0;
  std::string body, type;
};

// One handle is reused for every call so its cookie engine carries the session; HTTPGET resets the
// method after an earlier POST on the same handle.
Got fetch(CURL* c, const std::string& url, const char* post = nullptr) {
  Got g;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &g.body);
  if (post) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, post);
  } else {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }
  // EXPECT rather than ASSERT, so a failed transfer still returns a Got and the test goes on.
  EXPECT_EQ(curl_easy_perform(c), CURLE_OK);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &g.status);
  char* type = nullptr;
  curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type);
  // The content type is null when the answer has no Content-Type header, and becomes "" here.
  g.type = type ? type : "";
  return g;
}

TEST(SiteFolder, NewSiteServesTheAdminBehindSignIn) {
  registerAllClasses();
  fs::path dir = tempFolder("serve");
  createSiteFolder(dir.string(), "admin", "serve-password");
  // Listen on a free loopback port, and add a host page of the toolkit class.
  std::string config;
  {
    std::ifstream in(dir / web::kConfigFileName);
    std::stringstream ss;
    ss << in.rdbuf();
    config = ss.str();
  }
  size_t at = config.find("127.0.0.1:8080");
  ASSERT_NE(at, std::string::npos);
  config.replace(at, 14, "127.0.0.1:0");
  config += "\n[[page]]\npath = \"/admin/toolkit.asp\"\nprogid = \"Tolvamer.VBProcess\"\n"
            "methods = [\"ReloadConfig\"]\n[page.properties]\nConnectstr = \"${site}\"\n";
  // The edited text replaces the whole file before the host loads it.
  std::ofstream(dir / web::kConfigFileName, std::ios::trunc) << config;

  web::WebHost host(web::loadConfig(dir.string()), std::make_shared<page::ApplicationStore>());
  host.start();
  std::string base = "http://127.0.0.1:" + std::to_string(host.port());
  CURL* c = curl_easy_init();
  // An empty cookie file name turns on libcurl's cookie engine without loading any file.
  curl_easy_setopt(c, CURLOPT_COOKIEFILE, "");

  // Before sign-in the admin redirects with 302; the login answers 303, and from then on the
  // session cookie makes the index answer 200.
  EXPECT_EQ(fetch(c, base + "/admin/").status, 302);
  EXPECT_EQ(fetch(c, base + "/admin/login", "name=admin&password=serve-password").status, 303);
  Got index = fetch(c, base + "/admin/");
  EXPECT_EQ(index.status, 200);
  EXPECT_NE(index.body.find("Admin_ArticleGather.asp?action=add&amp;ChannelID=1"), std::string::npos);
  EXPECT_EQ(fetch(c, base + "/admin/include/Tolvamer.js").type, "text/javascript; charset=utf-8");
  EXPECT_EQ(fetch(c, base + "/admin/style.css").type, "text/css; charset=utf-8");
  Got toolkit = fetch(c, base + "/admin/toolkit.asp");
  EXPECT_EQ(toolkit.status, 200) << toolkit.body;
  for (const char* path : {"/tolvamer.toml", "/data/site.db", "/../data/site.db", "/../tolvamer.toml"})
    EXPECT_GE(fetch(c, base + path).status, 403) << path;

  curl_easy_cleanup(c);
  // The host is stopped before the folder it serves is removed.
  host.stop();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tv::app
