// The upload folder scan and removal: the folder is reached from the site root without
// following a symbolic link, so a linked upload or channel folder lists and removes nothing.
#include "maint/upload_scan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "support/temp_folder.h"

namespace tv::maint {
namespace {

namespace fs = std::filesystem;

class UploadScanSite : public testing::Test {
 public:  // the case table's set-up steps build on the fixture's folders
  void SetUp() override {
    root = folder / "root";
    fs::create_directories(root + "/article");
    fs::create_directories(folder / "outside/2024");
    std::ofstream(folder / "outside/out.jpg") << "outside";
    std::ofstream(folder / "outside/2024/deep.jpg") << "outside";
  }
  test::TempFolder folder;
  std::string root;
};

TEST_F(UploadScanSite, LinksOnTheWayFromTheRootAreNotFollowed) {
  struct Case {
    const char* name;
    std::function<void(UploadScanSite&)> make;  // builds /article/UploadPic (or not)
    std::string base;                            // the physical base handed in, below root
    bool linked;
  } cases[] = {
      {"the upload folder links outside",
       [](UploadScanSite& s) { fs::create_directory_symlink(s.folder / "outside", s.root + "/article/UploadPic"); },
       "/article/UploadPic/", true},
      {"the channel folder links outside",
       [](UploadScanSite& s) {
         fs::remove(s.root + "/article");
         fs::create_directory_symlink(s.folder / "outside", s.root + "/article");
       },
       "/article/2024/", true},
      {"the upload folder links to a folder inside the site",
       [](UploadScanSite& s) {
         fs::create_directories(s.root + "/other");
         std::ofstream(s.root + "/other/in.jpg") << "in";
         fs::create_directory_symlink(s.root + "/other", s.root + "/article/UploadPic");
       },
       "/article/UploadPic", true},
      {"a base outside the root", [](UploadScanSite&) {}, "", false},
  };
  for (auto& c : cases) {
    fs::remove_all(root + "/article");
    fs::create_directories(root + "/article");
    c.make(*this);
    const std::string base = c.base.empty() ? folder / "outside" : root + c.base;
    UploadScan scan = ScanUploadFolder(root, base);
    EXPECT_EQ(scan.linked, c.linked) << c.name;
    EXPECT_FALSE(scan.exists) << c.name;
    EXPECT_TRUE(scan.files.empty()) << c.name;
    std::vector<UploadFile> files{{"", "out.jpg", 0}, {"2024", "deep.jpg", 0}, {"", "in.jpg", 0}};
    SizeUploadFiles(root, base, files);
    for (const auto& f : files) EXPECT_EQ(f.size, 0u) << c.name << " " << f.name;
    UploadRemoval removal = RemoveUploadFiles(root, base, files);
    EXPECT_EQ(removal.removed, 0u) << c.name;
    EXPECT_EQ(removal.failed.size(), files.size()) << c.name;
    EXPECT_TRUE(fs::exists(folder / "outside/out.jpg")) << c.name;
    EXPECT_TRUE(fs::exists(folder / "outside/2024/deep.jpg")) << c.name;
  }
  EXPECT_TRUE(fs::exists(root + "/other/in.jpg"));
}

TEST_F(UploadScanSite, ARootReachedThroughALinkStillWorks) {
  // The site root is the site's own choice (a folder on another disk, say); only what lies
  // below it must be a real folder.
  fs::create_directories(root + "/article/UploadPic/2024");
  std::ofstream(root + "/article/UploadPic/a.jpg") << "a";
  std::ofstream(root + "/article/UploadPic/2024/b.jpg") << "bb";
  const std::string linkedRoot = folder / "linked-root";
  fs::create_directory_symlink(root, linkedRoot);
  UploadScan scan = ScanUploadFolder(linkedRoot + "/", linkedRoot + "/article/UploadPic/");
  EXPECT_TRUE(scan.exists);
  EXPECT_FALSE(scan.linked);
  ASSERT_EQ(scan.files.size(), 2u);
  SizeUploadFiles(linkedRoot, linkedRoot + "/article/UploadPic", scan.files);
  EXPECT_EQ(scan.files[0].size + scan.files[1].size, 3u);
  UploadRemoval removal = RemoveUploadFiles(linkedRoot, linkedRoot + "/article/UploadPic", scan.files);
  EXPECT_EQ(removal.removed, 2u);
  EXPECT_FALSE(fs::exists(root + "/article/UploadPic/2024/b.jpg"));
}

}  // namespace
}  // namespace tv::maint
