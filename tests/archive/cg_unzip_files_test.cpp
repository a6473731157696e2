// CGUnzipFiles: its options on real zip archives, the library's codes, messages that belong
// to one object's last call, the listing columns, and paths kept inside the site.
#include "archive/cg_unzip_files.h"

#include <gtest/gtest.h>

#include "archive/unzip_listing.h"
#include "archive/zip_maker.h"
#include "platform/automation/convert.h"
#include "platform/automation/registry.h"
#include "platform/fs/fs.h"
#include "platform/text/strings.h"
#include "toolkit/temp_site.h"
#include "toolkit/vbprocess.h"

namespace tv::archive {
namespace {

// Each test gets a new temporary site holding in/a.zip: a folder entry, a file with spaces inside
// it, and a top-level file. The object is preset with site paths, so a call to Unzip() with no
// arguments reads /in/a.zip and extracts to /out/.
class Unzip : public testing::Test {
 protected:
  void SetUp() override {
    fs::createDirectory(site.physical("in"));
    ASSERT_TRUE(test::makeZip(site.physical("in/a.zip"), {{"my dir/"}, {"my dir/a b.txt", "new"}, {"top.txt", "top"}}));
    unzip.ZipFileName = "/in/a.zip";
    unzip.ExtractDir = "/out/";
  }
  // Maps a path relative to the extraction folder to its physical place in the site.
  std::string out(const std::string& rel) const { return site.physical("out/" + rel); }
  test::TempSite site;
  CGUnzipFiles unzip;
};

TEST_F(Unzip, DefaultsExtractQuietlyWithFolders) {
  EXPECT_EQ(unzip.Unzip(), unzipcode::Ok);
  EXPECT_EQ(fs::readFile(out("my dir/a b.txt")).value_or(""), "new");
  EXPECT_EQ(unzip.GetLastMessage(), "");
}

TEST_F(Unzip, Options) {
  struct Case {
    const char* name;
    std::function<void(CGUnzipFiles&)> set;
    std::vector<std::string> present, absent;
  };
  std::vector<Case> cases{
      {"SpaceToUnderScore", [](CGUnzipFiles& u) { u.SpaceToUnderScore = 1; }, {"my_dir/a_b.txt"}, {"my dir/a b.txt"}},
      {"NoDirectories", [](CGUnzipFiles& u) { u.HonorDirectories = 0; }, {"a b.txt", "top.txt"}, {"my dir/a b.txt"}},
      {"TestOnly", [](CGUnzipFiles& u) { u.TestZip = 1; }, {}, {"top.txt"}},
      {"ListOnly", [](CGUnzipFiles& u) { u.ExtractList = ListContents; }, {}, {"top.txt"}},
  };
  // The out folder is removed and a new object is made for each case, so no file or option from an
  // earlier case counts. TestOnly and ListOnly both return Ok but must write nothing.
  for (const auto& c : cases) {
    fs::removeTree(site.physical("out"));
    CGUnzipFiles u;
    c.set(u);
    EXPECT_EQ(u.Unzip("/in/a.zip", "/out/"), unzipcode::Ok) << c.name << u.GetLastMessage();
    for (const auto& p : c.present) EXPECT_TRUE(fs::exists(out(p))) << c.name << " " << p;
    for (const auto& p : c.absent) EXPECT_FALSE(fs::exists(out(p))) << c.name << " " << p;
  }
}

TEST_F(Unzip, ExistingFilesFollowTheOverwriteOption) {
  fs::createDirectories(out(""));
  site.folder.write("out/top.txt", "old");
  // With OverWriteFiles at 0 the existing "old" stays. Set to 1, the archive's "top" replaces it.
  unzip.OverWriteFiles = 0;
  unzip.PromptOverwrite = 1;  // nobody is asked: the option decides
  EXPECT_EQ(unzip.Unzip(), unzipcode::Ok);
  EXPECT_EQ(fs::readFile(out("top.txt")).value_or(""), "old");
  unzip.OverWriteFiles = 1;
  EXPECT_EQ(unzip.Unzip(), unzipcode::Ok);
  EXPECT_EQ(fs::readFile(out("top.txt")).value_or(""), "top");
}

TEST_F(Unzip, Codes) {
  site.folder.write("in/text.zip", "not a zip");
  ASSERT_TRUE(test::makeZip(site.physical("in/evil.zip"), {{"../x.txt", "x"}, {"ok.txt", "y"}}));
  // A file that is not an archive and a missing file both give NotZip.
  EXPECT_EQ(unzip.Unzip("/in/text.zip"), unzipcode::NotZip);
  EXPECT_EQ(unzip.Unzip("/in/missing.zip"), unzipcode::NotZip);
  // The entry climbing out with "../" makes the call return Warning, and nothing lands at the site
  // root.
  EXPECT_EQ(unzip.Unzip("/in/evil.zip"), unzipcode::Warning);
  EXPECT_FALSE(fs::exists(site.physical("x.txt")));
  unzip.limits.maxBytes = 1 << 20;
  // With a 1 MiB cap, the fixture read at its physical path outside the site gives NotZip. The
  // same bytes copied inside the site get past that and stop at the cap with OverCap.
  EXPECT_EQ(unzip.Unzip(std::string(TV_FIXTURES) + "/archive/zeros-1g.zip"), unzipcode::NotZip);  // outside the site
  fs::copyFile(std::string(TV_FIXTURES) + "/archive/zeros-1g.zip", site.physical("in/bomb.zip"));
  EXPECT_EQ(unzip.Unzip("/in/bomb.zip"), unzipcode::OverCap);
  EXPECT_EQ(unzip.Unzip("/in/a.zip", "/../../escape/"), unzipcode::BadFolder);
}

TEST_F(Unzip, MessagesBelongToEachObject) {
  CGUnzipFiles other;
  other.MessageLevel = All;
  EXPECT_EQ(other.Unzip("/in/a.zip", "/out2/"), unzipcode::Ok);
  // The other object logs with MessageLevel All. This one, called after it at the default level,
  // must still have an empty message, so messages are kept per object.
  EXPECT_EQ(unzip.Unzip(), unzipcode::Ok);
  EXPECT_EQ(unzip.GetLastMessage(), "");
  EXPECT_NE(other.GetLastMessage().find("extracting: top.txt\r\n"), std::string::npos);
}

TEST_F(Unzip, ListingHasTheFixedColumns) {
  unzip.ExtractList = ListContents;
  ASSERT_EQ(unzip.Unzip(), unzipcode::Ok);
  std::string heading = unzipListHeading();
  ASSERT_EQ(heading.size(), 80u);
  EXPECT_EQ(heading.find("Filename:"), 0u);
  EXPECT_EQ(heading.find("Size"), 52u);
  EXPECT_EQ(heading.find("Date"), 61u);
  EXPECT_EQ(heading.find("Time"), 70u);
  EXPECT_EQ(unzip.GetLastListing().find(heading + "\r\n"), 0u);
  // A 60-character name still yields an 80-character line. The size is right-aligned in columns 50
  // to 56, with the date's slashes at 61 and 64 and the time's colon at 71. Measured with
  // text::Len, a line with a non-ASCII name also comes to 80.
  std::string line = unzipListLine(std::string(60, 'n'), 1234, 0);
  ASSERT_EQ(line.size(), 80u);
  EXPECT_EQ(line.substr(50, 7), "   1234");
  EXPECT_EQ(line[61], '/');
  EXPECT_EQ(line[64], '/');
  EXPECT_EQ(line[71], ':');
  EXPECT_EQ(text::Len(unzipListLine("中文名.txt", 1, 0)), 80);
}

TEST_F(Unzip, ByName) {
  auto obj = std::make_shared<CGUnzipFiles>();
  // An int16 of -1 set by name is stored as 1. Read by name, MessageLevel defaults to 2, and Unzip
  // called by name returns 0.
  obj->let("HonorDirectories", Variant(int16_t{-1}));
  EXPECT_EQ(obj->HonorDirectories, 1);
  EXPECT_TRUE(toBool(obj->get("HonorDirectories")));
  EXPECT_EQ(toLong(obj->get("MessageLevel")), 2);
  EXPECT_EQ(toLong(obj->call("Unzip", {Variant("/in/a.zip"), Variant("/out/")})), 0);
  EXPECT_TRUE(fs::exists(out("top.txt")));
}

// As a host page uses it: created by ProgID inside the request, with no other object having
// filled this thread's page slots, and still mapping through its page after another object
// of the page came and went (emptying the shared Server slot).
TEST(UnzipInAHostPage, ExtractsInsideTheSiteOnly) {
  // Marks the cases where any code other than Ok passes.
  constexpr int32_t kAnyFailure = -1;
  registerCGUnzipFiles();
  // Clears this thread's page slots, so no earlier object has filled them; the reset at the end
  // keeps later tests from inheriting this test's state.
  host::resetThreadState();
  test::TempFolder site, outside;
  fs::createDirectory(site / "in");
  ASSERT_TRUE(test::makeZip(site / "in/a.zip", {{"top.txt", "top"}}));
  ASSERT_TRUE(test::makeZip(outside / "b.zip", {{"top.txt", "outside"}}));
  page::MemoryHost host;
  host.setSiteRoot(site.path());
  struct Case {
    const char* name;
    std::string zip, dir;
    int32_t code;         // kAnyFailure: any code but Ok
    std::string written;  // the file the call must have written ("" none)
  };
  for (const Case& c : {Case{"site paths", "/in/a.zip", "/out1/", unzipcode::Ok, site / "out1/top.txt"},
                        Case{"physical paths inside the site", site / "in/a.zip", site / "out2", unzipcode::Ok,
                             site / "out2/top.txt"},
                        Case{"an archive outside the site", outside / "b.zip", "/out3/", unzipcode::NotZip, ""},
                        // Read as a site path below the root, which holds no such folder.
                        Case{"a physical folder outside the site", "/in/a.zip", outside / "x/", kAnyFailure, ""},
                        Case{"a folder climbing out", "/in/a.zip", "/../x/", unzipcode::BadFolder, ""}}) {
    int32_t code = -1;
    // Each case runs in a fresh request, so each object is created in its own request.
    host.newRequest();
    host.run([&] {
      auto unzip = CreateObject("Tolvamer.CGUnzipFiles");
      { toolkit::VBProcess other; }
      code = toLong(unzip->call("Unzip", {Variant(c.zip), Variant(c.dir)}));
    });
    if (c.code == kAnyFailure) {
      EXPECT_NE(code, unzipcode::Ok) << c.name;
    } else {
      EXPECT_EQ(code, c.code) << c.name;
    }
    if (!c.written.empty()) {
      EXPECT_EQ(fs::readFile(c.written).value_or(""), "top") << c.name;
    }
  }
  // Besides the returned codes, nothing may appear outside the site, and the outside archive's
  // case must not even create out3.
  EXPECT_FALSE(fs::exists(site / "out3"));
  EXPECT_FALSE(fs::exists(outside / "x"));
  EXPECT_FALSE(fs::exists(outside / "top.txt"));
  host::resetThreadState();
}

}  // namespace
}  // namespace tv::archive
