// Site path resolution: what lies inside the site root is taken or mapped, nothing resolves
// outside it.
#include "toolkit/sitepath.h"

#include <gtest/gtest.h>

#include "temp_site.h"

namespace tv::toolkit {
namespace {

// Each test makes a fresh temporary root, so the root cannot be written into the parameter table;
// the "@" placeholder is filled in per test instead.
struct PathCase {
  const char* name;
  std::string path;      // "@" stands for the site root
  std::string expected;  // "@" stands for the site root; "" means refused
};

// Replaces only the first "@", which is enough because no row uses two. A string without "@" comes
// back unchanged, which keeps the refused result "" as "".
std::string withRoot(std::string s, const std::string& root) {
  if (size_t at = s.find('@'); at != std::string::npos) s.replace(at, 1, root);
  return s;
}

class ResolveSitePath : public testing::TestWithParam<PathCase> {};

// TempSite must live for the whole call, because it sets the root and enters the page context that
// resolveSitePath reads. The current page sits in the admin folder that TempSite creates, so bare
// names and relative paths resolve against @/admin.
TEST_P(ResolveSitePath, Resolves) {
  test::TempSite site;
  const std::string root = site.physical();
  EXPECT_EQ(resolveSitePath(withRoot(GetParam().path, root)), withRoot(GetParam().expected, root));
}

// Traced example: "../UploadPic/2005-8/" starts in the page folder admin and climbs one level to
// the root, giving @/UploadPic/2005-8/. "/etc/passwd" is not a physical path inside the root, so
// it is taken as a site path and mapped below the root. The last argument names each instance
// after its row.
INSTANTIATE_TEST_SUITE_P(
    Toolkit, ResolveSitePath,
    testing::Values(PathCase{"SitePathKeepsTrailingSlash", "/article/UploadPic/", "@/article/UploadPic/"},
                    PathCase{"RelativeToPageFolder", "../UploadPic/2005-8/", "@/UploadPic/2005-8/"},
                    PathCase{"BareNameInPageFolder", "tmpNewslist3.dat", "@/admin/tmpNewslist3.dat"},
                    PathCase{"BackslashIsSlash", "\\article\\a.jpg", "@/article/a.jpg"},
                    PathCase{"PhysicalInsideRootNormalised", "@/a//b/../c", "@/a/c"},
                    PathCase{"PhysicalRootItself", "@", "@"},
                    PathCase{"PhysicalClimbingOutRefused", "@/a/../../etc", ""},
                    PathCase{"SitePathClimbingOutRefused", "../../etc/passwd", ""},
                    PathCase{"OtherAbsolutePathIsASitePath", "/etc/passwd", "@/etc/passwd"}),
    [](const auto& info) { return std::string(info.param.name); });

// site.physical() + "x/f" shares the root's text as a prefix but is not below it. Checking with
// rfind(..., 0) == 0 that the result starts with the root plus "/" proves it was mapped rather
// than accepted as physical.
TEST(SitePath, SiblingOfRootStaysBelowRoot) {
  test::TempSite site;
  // "<root>x/f" is no physical path of this site: it is mapped, so it lands below the root.
  std::string r = resolveSitePath(site.physical() + "x/f");
  EXPECT_EQ(r.rfind(site.physical() + "/", 0), 0u) << r;
}

// No TempSite exists here, so there is no page context: there is no root to resolve against, and
// every call gives "".
TEST(SitePath, WithoutPageContextNothingResolves) {
  EXPECT_EQ(siteRoot(), "");
  EXPECT_EQ(resolveSitePath("/article/"), "");
  EXPECT_EQ(resolveSitePattern("/article/*.jpg"), "");
}

TEST(SitePath, PatternResolvesFolderAndKeepsWildcards) {
  test::TempSite site;
  EXPECT_EQ(resolveSitePattern("/pic/*.jpg"), site.physical("pic/*.jpg"));
  EXPECT_EQ(resolveSitePattern("a?.txt"), site.physical("admin/a?.txt"));
  EXPECT_EQ(resolveSitePattern("../../*"), "");
}

// Paths here may name places in the site, in the work folder, or in neither, so two placeholders
// are needed.
struct WorkCase {
  const char* name;
  std::string path;      // "@" stands for the site root, "%" for the work folder
  std::string expected;  // "%" stands for the work folder; "" means refused
};

class WorkPathOf : public testing::TestWithParam<WorkCase> {};

TEST_P(WorkPathOf, PlacesTheCounterpartBelowTheWorkFolder) {
  test::TempSite site;
  test::TempWorkFolder work;
  // Substitutes "@" with the site root and "%" with the work folder, each at most once, for both
  // the input path and the expected result.
  auto fill = [&](std::string s) {
    s = withRoot(s, site.physical());
    if (size_t at = s.find('%'); at != std::string::npos) s.replace(at, 1, work.physical());
    return s;
  };
  EXPECT_EQ(workPathOf(fill(GetParam().path)), fill(GetParam().expected));
}

// The work folder mirrors the site's layout. For example, "UpzipFile/temp1" is relative to the
// page folder admin, so its counterpart is %/admin/UpzipFile/temp1. The site root "/" maps to the
// work folder itself with no trailing slash. A physical path already inside the work folder is
// only normalised, and any result that would leave the site or the work folder is refused.
INSTANTIATE_TEST_SUITE_P(
    Toolkit, WorkPathOf,
    testing::Values(WorkCase{"RelativeToPageFolder", "UpzipFile/temp1", "%/admin/UpzipFile/temp1"},
                    WorkCase{"SitePathKeepsTrailingSlash", "/UpzipFile/temp2/", "%/UpzipFile/temp2/"},
                    WorkCase{"BackslashIsSlash", "UpzipFile\\temp3_7", "%/admin/UpzipFile/temp3_7"},
                    WorkCase{"PhysicalInsideSiteMoved", "@/admin/UpzipFile/temp1/", "%/admin/UpzipFile/temp1/"},
                    WorkCase{"SiteRootIsTheWorkFolder", "/", "%"},
                    WorkCase{"InsideWorkFolderStays", "%/x/../y/", "%/y/"},
                    WorkCase{"ClimbingOutOfSiteRefused", "../../tmp/", ""},
                    WorkCase{"ClimbingOutOfWorkFolderRefused", "%/../x", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Only physical paths inside the work folder are taken as given, after normalising "a//b/" to
// "a/b/". Anything else, even an absolute path like /etc/passwd, is treated as a site path and
// mapped below the site root.
TEST(SitePath, SiteOrWorkPathTakesTheWorkFolderOnly) {
  test::TempSite site;
  test::TempWorkFolder work;
  EXPECT_EQ(resolveSiteOrWorkPath(work.physical("a//b/")), work.physical("a/b/"));
  EXPECT_EQ(resolveSiteOrWorkPath(work.physical("../etc")), "");
  EXPECT_EQ(resolveSiteOrWorkPath("/pic/"), site.physical("pic/"));
  EXPECT_EQ(resolveSiteOrWorkPath("/etc/passwd"), site.physical("etc/passwd"));
}

// Without a TempWorkFolder, workFolder() has to make a folder itself. The test checks that the
// folder does not start with the site root, that it exists on disk, and that a second call returns
// the same folder.
TEST(SitePath, WithoutAConfiguredWorkFolderAPrivateOneIsMade) {
  test::TempSite site;
  const std::string made = workFolder();
  ASSERT_NE(made, "");
  EXPECT_NE(made.rfind(site.physical(), 0), 0u) << "never inside the site";
  EXPECT_TRUE(fs::isDirectory(made));
  EXPECT_EQ(workFolder(), made);
}

}  // namespace
}  // namespace tv::toolkit
