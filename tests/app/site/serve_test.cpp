// tolvamer serve's start: the temporary files that killed processes left in the program's
// folders are swept before the site is served; live ones and anything outside stay.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/classes.h"
#include "app/site/site_folder.h"
#include "platform/web/config.h"
#include "support/serve_process.h"
#include "support/temp_folder.h"

namespace tv::app {
namespace {

namespace fs = std::filesystem;

TEST(Serve, AStartSweepsTheStaleTemporaryFilesOfKilledRuns) {
  registerAllClasses();
  test::TempFolder tmp, outside;
  const std::string dir = tmp / "site";
  createSiteFolder(dir, "admin", "serve-test-password");
  const web::SiteConfig config = web::loadConfig(dir);
  const auto old = fs::file_time_type::clock::now() - std::chrono::seconds(kStaleTempSeconds + 60);
  auto put = [](const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
    return p;
  };
  const fs::path download = put(config.siteRoot + "/flash/UploadFile/.~clip.swf.Zz9Yy8");
  const fs::path unpacking = put(config.workFolder + "/admin/UpzipFile/temp2/.tvx.U7i8O9");
  const fs::path live = put(config.siteRoot + "/soft/UploadFile/.~live.zip.L1k2J3");
  const fs::path far = put(outside / ".tvz.F1a2R3");
  for (const auto& f : {download, unpacking, far}) fs::last_write_time(f, old);
  fs::create_directory_symlink(outside.path(), config.siteRoot + "/soft/linked");

  test::ServeProcess serve(TOLVAMER_EXE, dir, tmp / "serve.log", {"--listen", "127.0.0.1:0"});
  ASSERT_NE(serve.base(), "") << serve.log();
  EXPECT_FALSE(fs::exists(download));
  EXPECT_FALSE(fs::exists(unpacking));
  EXPECT_TRUE(fs::exists(live));
  EXPECT_TRUE(fs::exists(far));
  EXPECT_NE(serve.log().find("removed 1 unfinished temporary file(s) below " + config.workFolder), std::string::npos)
      << serve.log();
}

}  // namespace
}  // namespace tv::app
