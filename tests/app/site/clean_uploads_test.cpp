// tolvamer clean-uploads on a new site folder: the dry run lists and keeps, the real run
// removes and counts, wrong arguments are refused before anything is read, and a linked
// upload folder is not followed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/commands.h"
#include "app/site/site_folder.h"
#include "platform/db/db.h"
#include "platform/web/config.h"
#include "support/temp_folder.h"

namespace tv::app {
namespace {

namespace fs = std::filesystem;

// Exit status of one command run, with everything it printed to standard output and standard
// error.
struct Ran {
  int status;
  std::string out, err;
};
// Points cout and cerr at string streams for the length of the run, then restores the saved
// buffers so later tests print normally.
Ran clean(const CommandArgs& args) {
  std::ostringstream out, err;
  std::streambuf* savedOut = std::cout.rdbuf(out.rdbuf());
  std::streambuf* savedErr = std::cerr.rdbuf(err.rdbuf());
  int status = runCleanUploads(args);
  std::cout.rdbuf(savedOut);
  std::cerr.rdbuf(savedErr);
  return {status, out.str(), err.str()};
}

class CleanUploads : public testing::Test {
 protected:
  void SetUp() override {
    dir = tmp / "site";
    // A new site folder, one channel-1 article that references UploadPic/2024-05/kept.jpg, and
    // three 5-byte files, of which two are referenced by nothing.
    createSiteFolder(dir, "admin", "password-1");
    auto config = web::loadConfig(dir);
    auto site = db::connect(config.siteDb);
    site->Execute("INSERT INTO QX_Article (ChannelID,title,UploadImage) VALUES (1,'t','UploadPic/2024-05/kept.jpg')");
    site->Close();
    upload = config.siteRoot + "/article/UploadPic";
    fs::create_directories(upload + "/2024-05");
    // Each file is 5 bytes, so the two unreferenced files add up to the 10 bytes in the dry-run
    // summary.
    for (const char* f : {"/orphan.gif", "/2024-05/kept.jpg", "/2024-05/orphan2.png"}) std::ofstream(upload + f) << "12345";
  }
  web::SiteConfig config() const { return web::loadConfig(dir); }
  test::TempFolder tmp;
  std::string dir, upload;
};

TEST_F(CleanUploads, TheDryRunListsAndKeepsTheRealRunRemoves) {
  Ran dry = clean({dir, "--channel", "1", "--module", "1", "--dry-run"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  // The count of files looked at includes the referenced one; only the two orphans are listed.
  EXPECT_EQ(dry.out,
            "would remove /article/UploadPic/orphan.gif\n"
            "would remove /article/UploadPic/2024-05/orphan2.png\n"
            "2 files (10 bytes) would be removed; 3 files looked at\n");
  EXPECT_TRUE(fs::exists(upload + "/orphan.gif"));
  EXPECT_TRUE(fs::exists(upload + "/2024-05/orphan2.png"));

  // Naming the upload folder as UploadPic/ is accepted, unlike ../ in the next test.
  Ran real = clean({dir, "--channel", "1", "--module", "1", "--upload-dir", "UploadPic/"});
  EXPECT_EQ(real.status, 0) << real.err;
  EXPECT_NE(real.out.find("removed /article/UploadPic/orphan.gif\n"), std::string::npos) << real.out;
  EXPECT_NE(real.out.find("2 of 2 unreferenced files removed"), std::string::npos) << real.out;
  EXPECT_FALSE(fs::exists(upload + "/orphan.gif"));
  EXPECT_FALSE(fs::exists(upload + "/2024-05/orphan2.png"));
  EXPECT_TRUE(fs::exists(upload + "/2024-05/kept.jpg"));
}

TEST_F(CleanUploads, WrongArgumentsAndFailingReferencesRemoveNothing) {
  struct Case {
    const char* name;
    CommandArgs args;
    int status;
  } cases[] = {
      {"no channel", {dir, "--module", "1"}, 2},
      {"channel not a number", {dir, "--channel", "1x", "--module", "1"}, 2},
      {"other upload folder", {dir, "--channel", "1", "--module", "1", "--upload-dir", "../"}, 2},
      {"channel path climbing", {dir, "--channel", "1", "--module", "1", "--channel-path", "/a/../../"}, 2},
      {"no site folder", {tmp / "nowhere", "--channel", "1", "--module", "1"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clean(c.args).status, c.status);
    EXPECT_TRUE(fs::exists(upload + "/orphan.gif"));
  }
  // Dropping the article table makes the reference lookup fail. The command must then exit with 1
  // and say that nothing was removed.
  auto site = db::connect(web::loadConfig(dir).siteDb);
  site->Execute("DROP TABLE QX_Article");
  site->Close();
  Ran failed = clean({dir, "--channel", "1", "--module", "1"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.err.find("nothing was removed"), std::string::npos) << failed.err;
  EXPECT_TRUE(fs::exists(upload + "/orphan.gif"));
}

TEST_F(CleanUploads, ALinkedUploadFolderIsNotFollowed) {
  // The dry run that once listed a file outside the site, and the real run after it.
  const std::string outside = tmp / "outside";
  fs::create_directories(outside);
  std::ofstream(outside + "/elsewhere.gif") << "12345";
  // Channel 2's upload folder is made a symbolic link to a folder outside the site root.
  fs::create_directory_symlink(outside, config().siteRoot + "/soft/UploadPic");
  for (const char* mode : {"--dry-run", ""}) {
    SCOPED_TRACE(mode);
    CommandArgs args{dir, "--channel", "2", "--module", "2"};
    // An empty mode string stands for the real run, so nothing is appended.
    if (*mode) args.push_back(mode);
    Ran r = clean(args);
    // Both modes refuse with status 1 and print nothing to standard output, so not even the dry
    // run lists a file behind the link.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("/soft/UploadPic/ is a symbolic link"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(outside + "/elsewhere.gif"));
  }
}

}  // namespace
}  // namespace tv::app
