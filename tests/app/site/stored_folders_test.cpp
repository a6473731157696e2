// The folders of remote files a served site sandboxes: the kinds' own, and those its items
// and settings name.
#include "app/site/stored_folders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "app/kinds.h"
#include "app/site/site_folder.h"
#include "platform/db/db.h"
#include "platform/web/config.h"

namespace tv::app {
namespace {

namespace fs = std::filesystem;

TEST(StoredFolders, TheKindsFoldersAndThoseTheDatabaseNames) {
  // The process id keeps the folder apart from other runs of this test; it is removed first so
  // that a folder left by an earlier run with the same id does not carry into this one.
  const fs::path dir = fs::temp_directory_path() / ("tv_stored_folders_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  createSiteFolder(dir.string(), "admin", "a-password");
  web::SiteConfig config = web::loadConfig(dir.string());
  {
    auto collection = db::connect(config.collectionDb);
    // Each row names its folder in a different form. '/down/files/' is rooted and is expected as
    // it stands. '../../etc/' climbs, so the check below forbids ".." in every result.
    // 'media\2024' is relative with a backslash and is expected as '/flash/media/2024/'.
    // 'tmpdown/' in QX_SoftConfig is expected as '/admin/tmpdown/'.
    collection->Execute("INSERT INTO QX_SoftItem (ItemName,SaveFilePath) VALUES ('a','/down/files/')");
    collection->Execute("INSERT INTO QX_SoftItem (ItemName,SaveFilePath) VALUES ('b','../../etc/')");
    collection->Execute("INSERT INTO QX_FlashItem (ItemName,SaveFilePath) VALUES ('c','media\\2024')");
    collection->Execute("UPDATE QX_SoftConfig SET DownFilePath='tmpdown/'");
  }
  const std::vector<std::string> got = storedFolders(config, contentKinds());
  auto has = [&](const std::string& f) { return std::find(got.begin(), got.end(), f) != got.end(); };
  for (const char* expected : {"/article/UploadPic/", "/soft/UploadPic/", "/soft/UploadFile/", "/admin/DownFile/",
                               "/admin/UpzipFile/", "/flash/UploadPic/", "/flash/UploadFile/", "/down/files/",
                               "/flash/media/2024/", "/admin/tmpdown/"})
    EXPECT_TRUE(has(expected)) << expected;
  for (const std::string& f : got) {
    EXPECT_EQ(f.find(".."), std::string::npos) << f;
    // Every folder must be rooted and end in a slash, and the size check rules out "/" on its own.
    EXPECT_TRUE(f.size() > 1 && f.front() == '/' && f.back() == '/') << f;
  }
  EXPECT_EQ(std::count(got.begin(), got.end(), "/soft/UploadFile/"), 1) << "each folder once";

  // Without a collection database the kinds' own folders still count.
  config.collectionDb = "sqlite:" + (dir / "data/missing.db").string();
  // The configuration now names a database file that does not exist. The call still returns the
  // kinds' own folders, but no longer any of the folders the rows name.
  const std::vector<std::string> bare = storedFolders(config, contentKinds());
  EXPECT_NE(std::find(bare.begin(), bare.end(), "/soft/UploadFile/"), bare.end());
  EXPECT_EQ(std::find(bare.begin(), bare.end(), "/down/files/"), bare.end());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tv::app
