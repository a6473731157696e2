// Server.MapPath's rule: site paths, bare names, the root, and paths that climb out.
#include "platform/pagehost/site_path.h"

#include <gtest/gtest.h>

namespace tv::page {
namespace {

struct MapCase {
  const char* name;
  const char* path;
  const char* expected;
};

class MapPathTest : public ::testing::TestWithParam<MapCase> {};

TEST_P(MapPathTest, MapsBelowTheRoot) {
  const auto& c = GetParam();
  EXPECT_EQ(mapSitePath("/srv/site", "/admin/Admin_ArticleGather.asp", c.path), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MapPathTest,
    ::testing::Values(
        MapCase{"Root", "/", "/srv/site"},
        MapCase{"SitePath", "/article/UploadPic/", "/srv/site/article/UploadPic/"},
        MapCase{"BareNameInPageFolder", "tmpNewslist3.dat", "/srv/site/admin/tmpNewslist3.dat"},
        MapCase{"RelativeUpOneLevel", "../article/x.gif", "/srv/site/article/x.gif"},
        MapCase{"BackslashReadAsSlash", "\\article\\a.txt", "/srv/site/article/a.txt"},
        MapCase{"DoubledSlashes", "//article//a.txt", "/srv/site/article/a.txt"},
        MapCase{"ClimbsAboveRootFromPage", "../../etc/passwd", ""},
        MapCase{"ClimbsAboveRootFromRoot", "/../site2/x", ""},
        MapCase{"ClimbsWithBackslashes", "..\\..\\x", ""},
        MapCase{"ClimbsAfterDescending", "/a/../../x", ""},
        MapCase{"DotSegmentsStayInside", "/a/./b/../c", "/srv/site/a/c"},
        MapCase{"EmptyIsPageFolder", "", "/srv/site/admin"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MapPath, NulByteIsRefused) {
  using namespace std::string_literals;
  EXPECT_EQ(mapSitePath("/srv/site", "/a.asp", "x\0y"s), "");
}

TEST(MapPath, PageAtRootPutsBareNamesAtRoot) {
  EXPECT_EQ(mapSitePath("/srv/site/", "/index.asp", "a.dat"), "/srv/site/a.dat");
}

}  // namespace
}  // namespace tv::page
