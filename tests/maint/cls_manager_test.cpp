// clsManager on both engines: the edge cases of the cleanup as a table (which files go,
// which stay, what FilesCount says), and the runs that must delete nothing: a failing
// reference query, a site connection that cannot be opened, links out of the folder, an
// upload folder that is itself a link.
#include "maint/cls_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <vector>
#include <sstream>

#include "host/context.h"
#include "platform/automation/convert.h"
#include "platform/automation/registry.h"
#include "platform/db/db.h"
#include "platform/pagehost/memory_host.h"
#include "support/pg_server.h"
#include "support/temp_folder.h"

namespace tv::maint {
namespace {

namespace fs = std::filesystem;

// Reads a schema or data script from the source tree's folder for the engine, in binary mode so
// the bytes reach runScript unchanged.
std::string readSql(const std::string& name, db::Engine engine) {
  std::ifstream in(std::string(TV_SOURCE_DIR) + (engine == db::Engine::SQLite ? "/sql/sqlite/" : "/sql/postgresql/") + name,
                   std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A site root with the site database (schema and demo data) and the in-memory host.
class CleanupSite : public testing::TestWithParam<db::Engine> {
 protected:
  // Registering makes CreateObject find Tolvamer.clsManager. SQLite uses a file in the temp
  // folder, while PostgreSQL is skipped when its server programs are absent. The schema is loaded
  // before the demo data, then a site root with an admin folder is made and the page path is set
  // to the cleanup page.
  void SetUp() override {
    registerClsManager();
    if (GetParam() == db::Engine::SQLite) {
      siteDb = "sqlite:" + folder / "site.db";
    } else {
      if (!test::PgServer::available()) GTEST_SKIP() << "the PostgreSQL server programs are not installed";
      siteDb = test::PgServer::shared().createDatabase("site");
    }
    site = db::connect(siteDb, true);
    db::runScript(*site, readSql("site.sql", GetParam()));
    db::runScript(*site, readSql("demo.sql", GetParam()));
    root = folder / "root";
    fs::create_directories(root + "/admin");
    host.setSiteRoot(root);
    host.setPagePath("/admin/Admin_UploadClean.asp");
  }
  void TearDown() override {
    if (site) site->Close();
    host::resetThreadState();
  }

  // Creates any parent folders, then writes the file with its own relative path as content.
  void write(const std::string& rel) {
    fs::create_directories(fs::path(root + "/" + rel).parent_path());
    std::ofstream(root + "/" + rel) << rel;
  }
  // filesCount starts at -1; run sets it to -2 just before the call, so -2 afterwards means the
  // page ended inside DelUselessFile.
  struct Run {
    int32_t filesCount = -1;
    std::string page;
    bool ended = false;
  };
  // Each run starts a new request. uploadDir goes both to the UploadDir query value and, with a
  // trailing slash, to UploadPath. An empty connection means the fixture's site database.
  Run run(int moduleId, int32_t channel, const std::string& channelPath, const std::string& uploadDir,
          const std::string& connection = "") {
    host.newRequest();
    host.setQueryValue("UploadDir", uploadDir);
    Run r;
    host.run([&] {
      auto m = CreateObject("Tolvamer.clsManager");
      m->let("DBConnstr", Variant(connection.empty() ? siteDb : connection));
      m->let("SqlDataBase", Variant(int16_t(0)));
      m->let("ModuleID", Variant(int16_t(moduleId)));
      m->let("Channel", Variant(channel));
      m->let("ChannelPath", Variant(channelPath));
      m->let("UploadPath", Variant(uploadDir + "/"));
      // If DelUselessFile ends the page, the lambda stops here, so the next line never runs and -2
      // stays.
      r.filesCount = -2;  // the page ended before FilesCount could be read
      m->call("DelUselessFile");
      r.filesCount = toLong(m->get("FilesCount"));
    });
    r.page = host.output();
    r.ended = host.ended();
    return r;
  }

  test::TempFolder folder;
  std::string root, siteDb;
  std::shared_ptr<db::Connection> site;
  page::MemoryHost host;
};

TEST_P(CleanupSite, RemovesWhatNoRowMentions) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;  // statements run before the cleanup
    int moduleId;
    int32_t channel;
    std::string channelPath, uploadDir;
    std::vector<std::string> files;  // below the root
    std::set<std::string> gone;      // the files the run must remove
    int32_t filesCount;
  } cases[] = {
      {"no rows for the channel: every file of the folder and its subfolders, never deeper",
       {"INSERT INTO QX_Article (ChannelID,title,UploadImage) VALUES (2,'other channel','a.jpg')"},
       1, 1, "/article/", "UploadPic",
       {"article/UploadPic/a.jpg", "article/UploadPic/2024-05/b.png", "article/UploadPic/2024-05/deep/c.gif",
        "article/UploadFile/d.zip"},
       {"article/UploadPic/a.jpg", "article/UploadPic/2024-05/b.png"}, 2},
      {"1.jpg stays while a row mentions 11.jpg; letter case does not matter",
       {"INSERT INTO QX_Article (ChannelID,title,UploadImage) VALUES (1,'t1','UploadPic/2024-05/11.jpg')",
        "INSERT INTO QX_Article (ChannelID,title,UploadImage) VALUES (1,'t2','UploadPic/Photo.JPG')"},
       1, 1, "/article/", "UploadPic",
       {"article/UploadPic/1.jpg", "article/UploadPic/2024-05/11.jpg", "article/UploadPic/photo.jpg",
        "article/UploadPic/2024-05/2.jpg"},
       {"article/UploadPic/2024-05/2.jpg"}, 1},
      {"a name mentioned in another folder keeps the file",
       {"INSERT INTO QX_Article (ChannelID,title,UploadImage) VALUES (1,'t','UploadPic/2023-01/x.png')"},
       1, 1, "/article/", "UploadPic",
       {"article/UploadPic/2024-05/x.png", "article/UploadPic/y.png"},
       {"article/UploadPic/y.png"}, 1},
      {"module 4 reads the advertisements, whatever the channel",
       {"INSERT INTO QX_Adlist (title,Picurl) VALUES ('ad','/UploadPic/banner.gif')"},
       4, 77, "/", "UploadPic",
       {"UploadPic/banner.gif", "UploadPic/old.gif"},
       {"UploadPic/old.gif"}, 1},
      {"module 0 reads the advertisements too",
       {"INSERT INTO QX_Adlist (title,Picurl) VALUES ('ad','/UploadPic/banner.gif')"},
       0, 1, "/", "UploadPic",
       {"UploadPic/banner.gif", "UploadPic/old.gif"},
       {"UploadPic/old.gif"}, 1},
      {"software files named in DownAddress or DownFileName stay",
       {"INSERT INTO QX_SoftList (ChannelID,SoftName,DownAddress,SoftImage) VALUES (2,'s','UploadFile/2024-05/tool.zip','pic.gif')",
        "INSERT INTO QX_DownAddress (ChannelID,softid,downid,DownFileName) VALUES (2,1,1,'setup.exe')"},
       2, 2, "/soft/", "UploadFile",
       {"soft/UploadFile/2024-05/tool.zip", "soft/UploadFile/2024-05/setup.exe", "soft/UploadFile/2024-05/pic.gif",
        "soft/UploadFile/old.rar"},
       {"soft/UploadFile/2024-05/pic.gif", "soft/UploadFile/old.rar"}, 2},
      {"software pictures are judged by SoftImage only",
       {"INSERT INTO QX_SoftList (ChannelID,SoftName,DownAddress,SoftImage) VALUES (2,'s','tool.zip','UploadPic/pic.gif')"},
       2, 2, "/soft/", "UploadPic",
       {"soft/UploadPic/pic.gif", "soft/UploadPic/tool.zip"},
       {"soft/UploadPic/tool.zip"}, 1},
      {"media files: showurl for UploadFile, miniature for UploadPic",
       {"INSERT INTO QX_FlashList (ChannelID,title,showurl,miniature) VALUES (5,'f','UploadFile/a.swf','UploadPic/a.jpg')"},
       5, 5, "/flash/", "UploadFile",
       {"flash/UploadFile/a.swf", "flash/UploadFile/a.jpg"},
       {"flash/UploadFile/a.jpg"}, 1},
      {"a folder that does not exist: nothing found",
       {}, 1, 1, "/article/", "UploadPic", {"article/other/a.jpg"}, {}, 0},
  };
  // Each case starts from empty reference tables and a rebuilt root, so rows and files from an
  // earlier case cannot keep or add files.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    site->Execute("DELETE FROM QX_Article");
    site->Execute("DELETE FROM QX_SoftList");
    site->Execute("DELETE FROM QX_DownAddress");
    site->Execute("DELETE FROM QX_FlashList");
    site->Execute("DELETE FROM QX_Adlist");
    for (const auto& sql : c.rows) site->Execute(sql);
    fs::remove_all(root);
    fs::create_directories(root + "/admin");
    for (const auto& f : c.files) write(f);
    Run r = run(c.moduleId, c.channel, c.channelPath, c.uploadDir);
    // The page output is attached so a failed count shows what the run wrote.
    EXPECT_EQ(r.filesCount, c.filesCount) << r.page;
    EXPECT_EQ(r.page, "");  // a successful run writes nothing
    // A file must exist exactly when its case does not list it as gone.
    for (const auto& f : c.files) EXPECT_EQ(fs::exists(root + "/" + f), !c.gone.count(f)) << f;
  }
}

// Dropping QX_ShopList makes the module 3 reference query fail. The run must then report count 0
// and a page naming the table, and keep both files, including the one in a subfolder.
TEST_P(CleanupSite, AFailingReferenceQueryDeletesNothing) {
  site->Execute("DROP TABLE QX_ShopList");
  write("shop/UploadPic/a.jpg");
  write("shop/UploadPic/2024/b.jpg");
  Run r = run(3, 3, "/shop/", "UploadPic");
  EXPECT_EQ(r.filesCount, 0);
  EXPECT_NE(r.page.find("没有删除任何文件"), std::string::npos) << r.page;
  EXPECT_NE(r.page.find("QX_ShopList"), std::string::npos) << r.page;
  EXPECT_TRUE(fs::exists(root + "/shop/UploadPic/a.jpg"));
  EXPECT_TRUE(fs::exists(root + "/shop/UploadPic/2024/b.jpg"));
}

// The wrong string is a missing SQLite file, or the PostgreSQL string with dbname pointed at a
// database that does not exist. The open ends the page, so filesCount stays -2 and the file stays.
TEST_P(CleanupSite, ASiteConnectionThatFailsDeletesNothing) {
  write("article/UploadPic/a.jpg");
  const std::string wrong = GetParam() == db::Engine::SQLite ? "sqlite:" + folder / "missing.db"
                                                             : siteDb + " dbname=no_such_database";
  Run r = run(1, 1, "/article/", "UploadPic", wrong);
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.filesCount, -2);
  EXPECT_NE(r.page.find("数据库连接出错"), std::string::npos) << r.page;
  EXPECT_TRUE(fs::exists(root + "/article/UploadPic/a.jpg"));
}

// The upload folder holds a folder link and a file link leading outside it. Only orphan.jpg is
// counted and removed, both targets survive, and link.jpg remains a link.
TEST_P(CleanupSite, LinksOutOfTheFolderAreNotFollowed) {
  // A folder and a file outside the upload folder, reached through links inside it.
  fs::create_directories(folder / "outside/sub");
  std::ofstream(folder / "outside/keep.jpg") << "x";
  std::ofstream(folder / "outside/sub/keep2.jpg") << "x";
  write("article/UploadPic/orphan.jpg");
  fs::create_directory_symlink(folder / "outside", root + "/article/UploadPic/linked");
  fs::create_symlink(folder / "outside/keep.jpg", root + "/article/UploadPic/link.jpg");
  Run r = run(1, 1, "/article/", "UploadPic");
  EXPECT_EQ(r.filesCount, 1);
  EXPECT_FALSE(fs::exists(root + "/article/UploadPic/orphan.jpg"));
  EXPECT_TRUE(fs::exists(folder / "outside/keep.jpg"));
  EXPECT_TRUE(fs::exists(folder / "outside/sub/keep2.jpg"));
  EXPECT_TRUE(fs::is_symlink(root + "/article/UploadPic/link.jpg"));
}

// Either the upload folder itself or the channel folder above it is a link out of the site. The
// run must count 0, write LinkedBaseText for that channel path plus "UploadPic/", and leave every
// outside file.
TEST_P(CleanupSite, AnUploadFolderReachedThroughALinkIsNotFollowed) {
  // Files outside the site that a linked upload (or channel) folder would lead to.
  fs::create_directories(folder / "outside/UploadPic/2024");
  for (const char* f : {"outside/a.jpg", "outside/UploadPic/b.jpg", "outside/UploadPic/2024/c.jpg"})
    std::ofstream(folder / f) << "x";
  struct Case {
    const char* name;
    std::string link, target;  // the link below the root and where it points
    std::string channelPath;
  } cases[] = {
      {"the upload folder is a link", "article/UploadPic", folder / "outside", "/article/"},
      {"the channel folder is a link", "flash", folder / "outside", "/flash/"},
  };
  // article is made beforehand so the article/UploadPic link has a parent; the flash link sits
  // directly under the root.
  fs::create_directories(root + "/article");
  for (const auto& c : cases) {
    fs::create_directory_symlink(c.target, root + "/" + c.link);
    // /flash/ runs as module 5 and the other case as module 1, matching the modules used for those
    // folders above.
    Run r = run(c.channelPath == "/flash/" ? 5 : 1, 1, c.channelPath, "UploadPic");
    EXPECT_EQ(r.filesCount, 0) << c.name;
    EXPECT_NE(r.page.find(LinkedBaseText(c.channelPath + "UploadPic/")), std::string::npos) << c.name << r.page;
    for (const char* f : {"outside/a.jpg", "outside/UploadPic/b.jpg", "outside/UploadPic/2024/c.jpg"})
      EXPECT_TRUE(fs::exists(folder / f)) << c.name << " " << f;
    // The link is removed after each case so the next case starts without it.
    fs::remove(root + "/" + c.link);
  }
}

TEST_P(CleanupSite, ReadOnlyFilesGoTooAndEveryCandidateCounts) {
  write("article/UploadPic/ro.jpg");
  // Only owner read permission is left, yet the file must still be removed and counted.
  fs::permissions(root + "/article/UploadPic/ro.jpg", fs::perms::owner_read);
  Run r = run(1, 1, "/article/", "UploadPic");
  EXPECT_EQ(r.filesCount, 1);
  EXPECT_FALSE(fs::exists(root + "/article/UploadPic/ro.jpg"));
}

// Every CleanupSite test runs on both engines, named SQLite and PostgreSQL in the test names.
INSTANTIATE_TEST_SUITE_P(Engines, CleanupSite, testing::Values(db::Engine::SQLite, db::Engine::PostgreSQL),
                         [](const testing::TestParamInfo<db::Engine>& i) {
                           return i.param == db::Engine::SQLite ? "SQLite" : "PostgreSQL";
                         });

}  // namespace
}  // namespace tv::maint
