// Which files are served: types, folders, private names, symbolic links out of the root.
#include "platform/web/static_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace tv::web {
namespace {

namespace fs = std::filesystem;

// Builds a throwaway site under the temp folder, a root holding an admin folder and a data folder
// beside it, so paths that climb or link out of the root have a real file to reach; the process id
// keeps separate test processes apart.
class StaticResolve : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tv_static_" + std::to_string(::getpid()));
    // Clears a folder left by an earlier run that stopped before TearDown, since create_symlink
    // fails when the link already exists.
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "site/admin");
    fs::create_directories(dir_ / "data");
    std::ofstream(dir_ / "site/admin/index.html") << "i";
    std::ofstream(dir_ / "site/admin/Admin_ArticleGather.asp") << "x";
    std::ofstream(dir_ / "data/site.db") << "d";
    // The link has an ordinary page name and sits inside the root but points at the database
    // outside it, so only where it really leads can refuse it.
    fs::create_symlink(dir_ / "data/site.db", dir_ / "site/admin/link.html");
    // Only the root and data folder are set; the other SiteConfig fields keep their defaults
    // unless a test changes them.
    config_.siteRoot = (dir_ / "site").string();
    config_.dataFolder = (dir_ / "data").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  SiteConfig config_;
};

TEST_F(StaticResolve, FolderGivesIndexOrAsksForSlash) {
  // A folder named with its trailing slash resolves to its index.html, while the same folder
  // without the slash asks the caller to redirect.
  EXPECT_EQ(resolveStatic(config_, "/admin/").kind, StaticTarget::File);
  EXPECT_EQ(resolveStatic(config_, "/admin").kind, StaticTarget::AddSlash);
  EXPECT_EQ(resolveStatic(config_, "/").kind, StaticTarget::NotFound);  // no index at the root
}

// Three ways out of the root are expected to fail, but not alike: the link and the .asp page are
// Forbidden, while the climb through ".." comes out NotFound.
TEST_F(StaticResolve, LinksOutOfTheRootAndServerPagesAreRefused) {
  EXPECT_EQ(resolveStatic(config_, "/admin/link.html").kind, StaticTarget::Forbidden);
  EXPECT_EQ(resolveStatic(config_, "/admin/Admin_ArticleGather.asp").kind, StaticTarget::Forbidden);
  EXPECT_EQ(resolveStatic(config_, "/admin/../../data/site.db").kind, StaticTarget::NotFound);
}

TEST_F(StaticResolve, FilesOfUntrustedFoldersAreMarked) {
  fs::create_directories(dir_ / "site/soft/UploadFile/2024");
  fs::create_directories(dir_ / "site/soft/UploadFileX");
  std::ofstream(dir_ / "site/soft/UploadFile/2024/a.html") << "a";
  std::ofstream(dir_ / "site/soft/UploadFileX/b.html") << "b";
  fs::create_symlink(dir_ / "site/soft/UploadFile/2024/a.html", dir_ / "site/admin/a-link.html");
  // Only the first entry names a real folder; if "", "/" or "/../" were taken as prefixes they
  // would match every path, and index.html staying unmarked shows they match nothing.
  config_.untrustedFolders = {"/soft/UploadFile/", "", "/", "/../"};
  struct Case {
    const char* path;
    bool untrusted;
  } cases[] = {{"/soft/UploadFile/2024/a.html", true},
               {"/admin/a-link.html", true},         // its real place counts
               {"/soft/UploadFileX/b.html", false},  // a folder whose name only begins alike
               {"/admin/index.html", false}};        // "/" and a climb name no folder of their own
  for (const auto& c : cases) {
    StaticTarget t = resolveStatic(config_, c.path);
    // ASSERT ends the loop at the first case that is not a File, so untrusted is never compared on
    // a refused target; streaming c.path names the failing case.
    ASSERT_EQ(t.kind, StaticTarget::File) << c.path;
    EXPECT_EQ(t.untrusted, c.untrusted) << c.path;
  }
}

TEST(StaticTypes, UntrustedFileHeaders) {
  // The extension is matched regardless of case, since ".HTML" still gets the active-document
  // headers checked below.
  const std::string page = untrustedFileHeaders("/site/soft/UploadFile/a.HTML");
  EXPECT_NE(page.find("Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'; sandbox\r\n"), std::string::npos)
      << page;
  EXPECT_NE(page.find("X-Content-Type-Options: nosniff\r\n"), std::string::npos) << page;
  EXPECT_NE(page.find("Content-Disposition: attachment\r\n"), std::string::npos) << page;
  // The site's own looser policy must be absent, so the untrusted policy replaces it rather than
  // being added beside it.
  EXPECT_EQ(page.find("unsafe-eval"), std::string::npos) << "the site's own policy is replaced: " << page;
  for (const char* active : {"a.svg", "a.xml", "a.xhtml", "a.htm", "a.shtml", "a.mht"})
    EXPECT_TRUE(isActiveDocument(active)) << active;
  // Only the last extension counts, so "a.html.zip" is passive and gets no attachment header.
  for (const char* passive : {"a.jpg", "a.zip", "a.swf", "a.txt", "a", "a.html.zip"}) {
    EXPECT_FALSE(isActiveDocument(passive)) << passive;
    EXPECT_EQ(untrustedFileHeaders(passive).find("Content-Disposition"), std::string::npos) << passive;
  }
}

TEST(StaticTypes, ByExtension) {
  // Types come from the extension regardless of case, with application/octet-stream when there is
  // none.
  EXPECT_EQ(mimeTypeOf("a/b.GIF"), "image/gif");
  EXPECT_EQ(mimeTypeOf("x.html"), "text/html; charset=utf-8");
  EXPECT_EQ(mimeTypeOf("x"), "application/octet-stream");
  for (const char* name : {"tmpSoftlist12.dat", "tolvamer.toml", "site.db", "c.sqlite", "site.db-wal", ".env", "admins"})
    EXPECT_TRUE(isPrivateFile(name)) << name;
  for (const char* name : {"style.css", "plus.gif", "index.html", "data.json"})
    EXPECT_FALSE(isPrivateFile(name)) << name;
}

// What a Range header asks of a file of 1000 bytes (or of an empty one).
struct RangeCase {
  const char* header;
  std::uint64_t size;
  ByteRange::Kind kind;
  // Inclusive byte offsets, compared only for Part results.
  std::uint64_t first, last;
};

// Worked example: "bytes=-100" of 1000 bytes asks for the last 100, so first is 1000 - 100 = 900
// and last is 999; a start at or past the size, or any range of an empty file, is Unsatisfiable,
// and anything malformed, reversed, overflowing or multiple falls back to the whole file.
TEST(StaticRanges, OneRangeOfBytesIsServedOthersAreIgnored) {
  const RangeCase cases[] = {
      {"bytes=0-99", 1000, ByteRange::Part, 0, 99},
      {"bytes=100-", 1000, ByteRange::Part, 100, 999},
      {"bytes=999-999", 1000, ByteRange::Part, 999, 999},
      {"bytes=900-5000", 1000, ByteRange::Part, 900, 999},  // an end past the file is cut
      {"bytes=-100", 1000, ByteRange::Part, 900, 999},
      {"bytes=-5000", 1000, ByteRange::Part, 0, 999},  // a suffix longer than the file
      {" Bytes = 10 - 19 ", 1000, ByteRange::Part, 10, 19},
      {"bytes=1000-", 1000, ByteRange::Unsatisfiable, 0, 0},
      {"bytes=1000-1999", 1000, ByteRange::Unsatisfiable, 0, 0},
      {"bytes=-0", 1000, ByteRange::Unsatisfiable, 0, 0},
      {"bytes=0-", 0, ByteRange::Unsatisfiable, 0, 0},
      {"bytes=-10", 0, ByteRange::Unsatisfiable, 0, 0},
      {"bytes=0-1,5-6", 1000, ByteRange::Whole, 0, 0},  // several ranges: the whole file
      {"bytes=20-10", 1000, ByteRange::Whole, 0, 0},
      {"bytes=x-10", 1000, ByteRange::Whole, 0, 0},
      {"bytes=10", 1000, ByteRange::Whole, 0, 0},
      {"bytes=-", 1000, ByteRange::Whole, 0, 0},
      {"bytes=99999999999999999999-", 1000, ByteRange::Whole, 0, 0},
      {"items=0-9", 1000, ByteRange::Whole, 0, 0},
      {"", 1000, ByteRange::Whole, 0, 0},
  };
  for (const auto& c : cases) {
    ByteRange r = byteRangeOf(c.header, c.size);
    EXPECT_EQ(r.kind, c.kind) << c.header << " of " << c.size;
    // Whole and Unsatisfiable carry no bounds, so first and last are only checked for Part.
    if (c.kind == ByteRange::Part) {
      EXPECT_EQ(r.first, c.first) << c.header;
      EXPECT_EQ(r.last, c.last) << c.header;
    }
  }
}

}  // namespace
}  // namespace tv::web
