// Paths and file operations of VBProcess: mapping with and without the trailing separator,
// folder chains, deletions by wildcard, moves that never overwrite, sizes, and the site root
// as the limit of every operation.
#include <gtest/gtest.h>

#include "platform/automation/convert.h"
#include "platform/fs/fs.h"
#include "temp_site.h"
#include "toolkit/vbprocess.h"

namespace tv::toolkit {
namespace {

// Each test gets a fresh temporary site and VBProcess; root() is the physical site root and at()
// maps a site-relative path into it.
class Files : public testing::Test {
 protected:
  std::string root() const { return site.physical(); }
  std::string at(const std::string& rel) const { return site.physical(rel); }
  void file(const std::string& rel, const std::string& bytes = "x") { site.folder.write(rel, bytes); }
  void folder(const std::string& rel) { fs::createDirectories(at(rel)); }

  test::TempSite site;
  VBProcess vb;
};

struct MapCase {
  const char* name;
  std::string path;  // a leading "@" stands for the site root
  bool lastSeparator;
  std::string expected;  // a leading "@" stands for the site root; "" means refused
};

class CheckMapPath : public Files, public testing::WithParamInterface<MapCase> {};

TEST_P(CheckMapPath, Maps) {
  // Only a leading "@" is replaced by the root, so an empty expected string stays empty and stands
  // for a refused path.
  auto expand = [&](std::string s) { return !s.empty() && s[0] == '@' ? root() + s.substr(1) : s; };
  EXPECT_EQ(vb.CheckMapPath(expand(GetParam().path), GetParam().lastSeparator), expand(GetParam().expected));
}

// Doubled and backslash separators collapse to one "/" and outer spaces are trimmed. Relative
// paths resolve from the page folder "@/admin/", so "../UploadPic" lands under the root. A path
// reaching above the root is refused with "" whatever the separator flag.
INSTANTIATE_TEST_SUITE_P(
    Toolkit, CheckMapPath,
    testing::Values(MapCase{"PhysicalWithSeparator", "@/web//pic", true, "@/web/pic/"},
                    MapCase{"PhysicalWithoutSeparator", "@/web//pic", false, "@/web/pic"},
                    MapCase{"PhysicalEndingInSeparatorWithout", "@/web/pic/", false, "@/web/pic"},
                    MapCase{"SitePathWithSeparator", " /article/UploadPic/2005-8 ", true, "@/article/UploadPic/2005-8/"},
                    MapCase{"SitePathWithoutSeparator", "/article/UploadPic/", false, "@/article/UploadPic"},
                    MapCase{"BackslashesAndDoubles", "\\article\\\\pic\\", true, "@/article/pic/"},
                    MapCase{"EmptyIsPageFolder", "", true, "@/admin/"},
                    MapCase{"FileName", "../UploadPic/a.jpg", false, "@/UploadPic/a.jpg"},
                    MapCase{"RefusedWithSeparatorIsEmpty", "../../../x", true, ""},
                    MapCase{"RefusedWithoutSeparatorIsEmpty", "../../../x", false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Files, CheckMapPathByNameDefaultsToTrailingSeparator) {
  // When called by name without the flag, the trailing separator is added.
  EXPECT_EQ(toText(vb.call("CheckMapPath", {Variant("/a")})), at("a/"));
  EXPECT_EQ(toText(vb.call("checkmappath", {Variant("/a"), Variant(false)})), at("a"));
}

// CheckPath trims, returns "" for blank input and adds "/" only when the path does not already end
// in one.
TEST_F(Files, CheckPathAddsOneSeparator) {
  EXPECT_EQ(vb.CheckPath(""), "");
  EXPECT_EQ(vb.CheckPath("   "), "");
  EXPECT_EQ(vb.CheckPath(" /a/b "), "/a/b/");
  EXPECT_EQ(vb.CheckPath("/a/b/"), "/a/b/");
}

TEST_F(Files, FolderExistsForFoldersAndFiles) {
  folder("pic");
  file("pic/a.jpg");
  EXPECT_TRUE(vb.FolderExists("/pic"));
  EXPECT_TRUE(vb.FolderExists(at("pic")));
  // A file counts as existing here too, while an empty path and one leaving the root do not.
  EXPECT_TRUE(vb.FolderExists("/pic/a.jpg"));
  EXPECT_FALSE(vb.FolderExists("/nothere"));
  EXPECT_FALSE(vb.FolderExists(""));
  EXPECT_FALSE(vb.FolderExists("../../../../tmp"));
}

TEST_F(Files, CreatedPathExMakesTheWholeChain) {
  EXPECT_TRUE(vb.CreatedPathEx("/article/UploadPic/2005-8/"));
  EXPECT_TRUE(fs::isDirectory(at("article/UploadPic/2005-8")));
  EXPECT_TRUE(vb.CreatedPathEx(at("article/UploadPic/2005-8")));  // already there
  // A physical path with doubled backslashes is normalised before the chain is created.
  EXPECT_TRUE(vb.CreatedPathEx(at("soft\\\\UploadFile\\x")));
  EXPECT_TRUE(fs::isDirectory(at("soft/UploadFile/x")));
  EXPECT_TRUE(vb.CreatedPathEx("ab"));  // too short to be a folder chain
}

TEST_F(Files, CreatedPathExFailsWhereNoFolderCanBe) {
  file("plain");
  // A file standing where a folder of the chain must go makes the call fail, as do paths outside
  // the root and blank input.
  EXPECT_FALSE(vb.CreatedPathEx("/plain/sub/"));
  EXPECT_FALSE(vb.CreatedPathEx("../../../../tvx-outside/"));
  EXPECT_FALSE(vb.vbCreatPathEx("   "));
}

TEST_F(Files, VbCreatPathExHandsBackTheMappedPath) {
  Args args{Variant("/a\\\\b/c")};
  // Passing Args lets the method write back its first argument: after the call args[0] holds the
  // mapped physical path.
  EXPECT_TRUE(toBool(vb.invoke("vbCreatPathEx", CallKind::Method, args)));
  EXPECT_EQ(toText(args[0]), at("a/b/c"));
  EXPECT_TRUE(fs::isDirectory(at("a/b/c")));
}

TEST_F(Files, DeleteFilesTakesOnlyMatchingFiles) {
  folder("pic/sub.jpg");
  file("pic/a.jpg");
  file("pic/B.JPG");
  file("pic/c.gif");
  file("pic/d;rm -rf $(x).jpg");
  // The wildcard matches names in any letter case, shell characters in a name are deleted as
  // ordinary text, and a folder whose name matches is left alone; the result is false once nothing
  // matches.
  EXPECT_TRUE(vb.DeleteFiles("/pic/*.jpg"));
  EXPECT_FALSE(fs::exists(at("pic/a.jpg")));
  EXPECT_FALSE(fs::exists(at("pic/B.JPG")));
  EXPECT_FALSE(fs::exists(at("pic/d;rm -rf $(x).jpg")));
  EXPECT_TRUE(fs::exists(at("pic/c.gif")));
  EXPECT_TRUE(fs::isDirectory(at("pic/sub.jpg")));
  EXPECT_FALSE(vb.DeleteFiles("/pic/*.jpg"));  // nothing left to match
}

TEST_F(Files, DeleteFilesWithoutWildcardAndWithoutForce) {
  file("admin/tmpNewslist3.dat");
  // A bare file name is resolved beside the page, which is in the admin folder.
  EXPECT_TRUE(vb.DeleteFiles("tmpNewslist3.dat"));  // beside the page
  EXPECT_FALSE(fs::exists(at("admin/tmpNewslist3.dat")));
  file("ro.txt");
  ::chmod(at("ro.txt").c_str(), 0444);
  // With force set to false the read-only file is kept and the call fails; with force omitted it
  // is deleted.
  EXPECT_FALSE(vb.DeleteFiles(at("ro.txt"), false));
  EXPECT_TRUE(fs::exists(at("ro.txt")));
  EXPECT_TRUE(vb.DeleteFiles(at("ro.txt")));
}

TEST_F(Files, DeleteFoldersEmptiesAWorkingFolderButNeverTheRoot) {
  folder("tmp/unzip/a/b");
  folder("tmp/unzip/c");
  file("tmp/unzip/a/b/f.txt");
  file("tmp/unzip/top.txt");
  EXPECT_TRUE(vb.DeleteFolders("/tmp/unzip/*"));
  EXPECT_TRUE(vb.DeleteFiles("/tmp/unzip/*"));
  EXPECT_TRUE(fs::list(at("tmp/unzip")).empty());
  // The root is refused however it is spelled, including as the page folder's parent and through a
  // wildcard above it.
  EXPECT_FALSE(vb.DeleteFolders("/"));
  EXPECT_FALSE(vb.DeleteFolders(root()));
  EXPECT_FALSE(vb.DeleteFolders(".."));  // the page folder's parent is the root
  EXPECT_FALSE(vb.DeleteFolders("../../*"));
  EXPECT_TRUE(fs::isDirectory(at("tmp")));
}

TEST_F(Files, MoveFoldersOntoAnExistingFolderMovesNothing) {
  folder("from/inner");
  file("from/inner/f.txt", "f");
  folder("to");
  // A move onto an existing folder fails and leaves both folders as they were; renaming to a new
  // name succeeds.
  EXPECT_FALSE(vb.MoveFolders(at("from"), at("to")));
  EXPECT_EQ(fs::readFile(at("from/inner/f.txt")), "f");
  EXPECT_TRUE(fs::list(at("to")).empty());
  EXPECT_TRUE(vb.MoveFolders(at("from"), at("renamed")));
  EXPECT_EQ(fs::readFile(at("renamed/inner/f.txt")), "f");
  EXPECT_FALSE(fs::exists(at("from")));
  EXPECT_FALSE(vb.MoveFolders(at("missing"), at("other")));
  // A missing source fails, and so does the site root as a source.
  EXPECT_FALSE(vb.MoveFolders(root(), at("other")));
}

TEST_F(Files, MoveFilesNeverOverwritesAndReportsAFailedMove) {
  file("a.txt", "a");
  file("b.txt", "b");
  // An existing target is never overwritten; a missing source or a missing target folder also
  // fails, and the source then stays where it was.
  EXPECT_FALSE(vb.MoveFiles(at("a.txt"), at("b.txt")));
  EXPECT_EQ(fs::readFile(at("b.txt")), "b");
  EXPECT_TRUE(vb.MoveFiles(at("a.txt"), at("c.txt")));
  EXPECT_EQ(fs::readFile(at("c.txt")), "a");
  EXPECT_FALSE(vb.MoveFiles(at("missing.txt"), at("d.txt")));
  EXPECT_FALSE(vb.MoveFiles(at("c.txt"), at("nofolder/d.txt")));
  EXPECT_TRUE(fs::exists(at("c.txt")));
}

TEST_F(Files, FindFileSizeOfFirstMatch) {
  folder("dl");
  file("dl/a.zip", std::string(1536, 'z'));
  file("dl/b.zip", "bb");
  EXPECT_EQ(vb.FindFileSize(" /dl/a.zip "), 1536);
  // With a wildcard the size of the first match is returned, which the test expects to be a.zip;
  // the path is trimmed and an absent or outside file gives 0.
  EXPECT_EQ(vb.FindFileSize(at("dl/*.zip")), 1536);
  EXPECT_EQ(vb.FindFileSize(at("dl/b*")), 2);
  EXPECT_EQ(vb.FindFileSize(at("dl/missing.zip")), 0);
  EXPECT_EQ(vb.FindFileSize("../../../../etc/passwd"), 0);
}

TEST_F(Files, PathFileNameAndAllFileNameByName) {
  // Properties are set and read by name: PathFileName and AllFileName show the same value, and
  // MaxSize sets maxSizeKB.
  vb.let("PathFileName", Variant("|a.jpg"));
  EXPECT_EQ(toText(vb.get("AllFileName")), "|a.jpg");
  vb.let("MaxSize", Variant(int32_t{50}));
  EXPECT_EQ(vb.maxSizeKB, 50);
}

}  // namespace
}  // namespace tv::toolkit
